#pragma once
// A bare HTTP server on 127.0.0.1 for the cases a real server library will not act out: an
// answer cut off, an answer that never comes, the exact bytes of a request. One thread accepts
// and runs the script for each connection in turn. Header-only: the benchmarks use it too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace testing_servers {

class RawServer {
  public:
    // Runs on the server thread for each accepted connection; `fd` is closed afterwards.
    using Script = std::function<void(RawServer& server, int fd)>;

    explicit RawServer(Script script) : script_(std::move(script)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
            ::listen(listen_, 16) != 0)
            std::abort();
        socklen_t len = sizeof addr;
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { loop(); });
    }
    ~RawServer() {
        stopping_ = true;
        thread_.join();
        ::close(listen_);
    }
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    int port() const { return port_; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    bool stopping() const { return stopping_; }

    // Every request read through readRequest, in arrival order.
    std::vector<std::string> requests() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return requests_;
    }

    // Reads one request (head and Content-Length body). Empty when the peer closed, the
    // server stops, or nothing came for 5 s.
    std::string readRequest(int fd) {
        std::string data;
        size_t headEnd = std::string::npos;
        size_t want = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!stopping_ && std::chrono::steady_clock::now() < deadline) {
            if (headEnd != std::string::npos && data.size() >= want) break;
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[4096];
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) return {};
            data.append(buf, static_cast<size_t>(n));
            if (headEnd == std::string::npos &&
                (headEnd = data.find("\r\n\r\n")) != std::string::npos) {
                want = headEnd + 4 + contentLength(std::string_view(data).substr(0, headEnd));
            }
        }
        if (headEnd == std::string::npos || data.size() < want) return {};
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(data);
        return data;
    }

    static void sendAll(int fd, std::string_view bytes) {
        while (!bytes.empty()) {
            ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (n <= 0) return;
            bytes.remove_prefix(static_cast<size_t>(n));
        }
    }
    static std::string answer(int status, std::string_view body, bool keepAlive = false) {
        return "HTTP/1.1 " + std::to_string(status) +
               " X\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + (keepAlive ? "\r\n" : "\r\nConnection: close\r\n") +
               "\r\n" + std::string(body);
    }
    // Waits (bounded) until the server is told to stop.
    void waitForStop(std::chrono::seconds limit = std::chrono::seconds(20)) const {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!stopping_ && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

  private:
    static size_t contentLength(std::string_view head) {
        for (size_t pos = 0; pos < head.size();) {
            size_t end = head.find("\r\n", pos);
            if (end == std::string_view::npos) end = head.size();
            std::string line(head.substr(pos, end - pos));
            for (auto& c : line) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (line.rfind("content-length:", 0) == 0)
                return std::strtoul(line.c_str() + 15, nullptr, 10);
            pos = end + 2;
        }
        return 0;
    }
    void loop() {
        while (!stopping_) {
            pollfd p{listen_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            int fd = ::accept(listen_, nullptr, nullptr);
            if (fd < 0) continue;
            script_(*this, fd);
            ::close(fd);
        }
    }

    Script script_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stopping_{false};
    std::thread thread_;
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
};

// A port on 127.0.0.1 where nothing listens (bound once, then released).
inline int closedPort() {
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(s);
    return ntohs(addr.sin_port);
}

}  // namespace testing_servers
