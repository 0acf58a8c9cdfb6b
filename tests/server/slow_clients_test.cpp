// Slow, idle and crowding clients cannot take the service from the others: a request has a
// deadline for its whole head and body, idle kept-alive connections hold no worker, and each
// peer and the whole server have a cap on open connections.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

using namespace PelkoServerTest;
using Clock = std::chrono::steady_clock;

namespace {

// A TCP connection to the server from `source` (any 127.x.y.z address is this machine).
int connectFrom(const char* source, int port) {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in from{};
    // The port stays zero, so the system picks a free one and bind fixes only the address. That
    // lets one machine appear to the server as several peers.
    from.sin_family = AF_INET;
    inet_pton(AF_INET, source, &from.sin_addr);
    ::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    // On failure the descriptor is closed here and -1 is returned. Otherwise the caller owns it
    // and has to close it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// What arrives within `limit`, until the server closes.
std::string readFor(int fd, std::chrono::milliseconds limit) {
    std::string out;
    auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        // Waiting in slices of 20 ms brings the loop back to its time check, so a silent server
        // cannot hold it much past the limit.
        if (::poll(&p, 1, 20) <= 0) continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the server closed the connection and a negative value means an error. Both
        // end the reading, and what came before is still returned.
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

std::string source(int i) {
    return "127.0.0." + std::to_string(2 + i % 8);
}

// Connections that send a request one byte at a time, from a thread of their own.
class Tricklers {
  public:
    // All connections are opened before the thread starts, and the list does not change until the
    // thread has ended, so fds_ needs no lock. Connections that fail are left out; open() tells
    // how many were made.
    Tricklers(int port, int count, std::chrono::milliseconds every) {
        for (int i = 0; i < count; ++i) {
            int fd = connectFrom(source(i).c_str(), port);
            if (fd >= 0) fds_.push_back(fd);
        }
        thread_ = std::thread([this, every] {
            const std::string request = "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\n";
            // The text starts over when it runs out and never contains an empty line, so the head
            // of the request is never complete.
            for (std::size_t at = 0; !stop_; at = (at + 1) % request.size()) {
                // MSG_NOSIGNAL turns a send to a closed connection into an error instead of a
                // signal that would end the test program. MSG_DONTWAIT keeps one full socket from
                // stalling the others.
                for (int fd : fds_) ::send(fd, &request[at], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(every);
            }
        });
    }
    // The thread must be finished before the descriptors are closed; otherwise it could send into
    // a number the system has already given to another connection.
    ~Tricklers() {
        stop_ = true;
        thread_.join();
        for (int fd : fds_) ::close(fd);
    }
    std::size_t open() const { return fds_.size(); }

  private:
    std::vector<int> fds_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

// Four workers face 200 unfinished requests. If each of those held a worker, the 40 normal
// requests would run into their two-second read timeout. That timeout is the pass mark; the
// measured times are only printed.
TEST(SlowClients, DoNotHoldUpOtherClients) {
    TestServerOptions options;
    options.threads = 4;
    options.limits.requestDeadline = std::chrono::seconds(20);  // they stay for the whole test
    TestServer server(options);
    auto p = server.newPlayer("patient");
    Tricklers slow(server.port(), 200, std::chrono::milliseconds(200));
    ASSERT_EQ(slow.open(), 200u);
    // Leaves time for the server to take the connections and read their first bytes before the
    // measuring starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    std::vector<double> ms;
    for (int i = 0; i < 40; ++i) {
        // A new client per request makes each one go through connecting and being accepted, which
        // is where crowding would show.
        httplib::Client c("127.0.0.1", server.port());
        c.set_read_timeout(2, 0);
        auto begin = Clock::now();
        auto res = c.Get("/oauth/users/profile", {{"Authorization", p.header()}});
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
        ASSERT_TRUE(res) << "request " << i << ": " << httplib::to_string(res.error());
        EXPECT_EQ(res->status, 200);
    }
    std::sort(ms.begin(), ms.end());
    std::printf("with 200 slow connections: median %.2f ms, worst %.2f ms\n", ms[ms.size() / 2],
                ms.back());
}

// The deadline covers the whole head and the whole body, however steadily the bytes come.
TEST(SlowClients, RequestPastItsDeadlineIsRefusedAndClosed) {
    TestServerOptions options;
    options.limits.requestDeadline = std::chrono::milliseconds(400);
    TestServer server(options);
    // In the first case the head never ends. In the second the head is complete and promises 500
    // bytes of body, which at one byte per 50 ms would take 25 seconds against a deadline of 400
    // ms.
    const std::pair<const char*, std::string> cases[] = {
        {"head", ""},
        {"body",
         "POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: "
         "application/x-www-form-urlencoded\r\nContent-Length: 500\r\n\r\n"},
    };
    for (auto& c : cases) {
        // Named copies: a lambda below uses them, and clang 14 cannot capture a binding.
        const char* name = c.first;
        const std::string& start = c.second;
        int fd = connectFrom("127.0.0.1", server.port());
        ASSERT_GE(fd, 0);
        ::send(fd, start.data(), start.size(), MSG_NOSIGNAL);
        std::atomic<bool> stop{false};
        std::thread drip([&] {
            const std::string bytes = start.empty() ? "GET /oauth/games HTTP/1.1\r\nX-Pad: " : "a";
            for (std::size_t i = 0; !stop; ++i) {
                ::send(fd, &bytes[i % bytes.size()], 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
        auto begin = Clock::now();
        // Returns early only when the server closes the connection. An answer without a close
        // would take the full three seconds and fail the two-second check below.
        std::string answer = readFor(fd, std::chrono::seconds(3));
        auto took = Clock::now() - begin;
        // The thread uses the descriptor and the local variables of this round, so it must be
        // stopped and joined before either goes away.
        stop = true;
        drip.join();
        ::close(fd);
        EXPECT_EQ(answer.rfind("HTTP/1.1 408", 0), 0u) << name << ": " << answer.substr(0, 60);
        EXPECT_LT(took, std::chrono::seconds(2)) << name << ": the connection stayed open";
    }
}

TEST(SlowClients, IdleKeptAliveConnectionsHoldNoWorker) {
    TestServerOptions options;
    options.threads = 2;
    // Long enough that the server does not drop the idle connections during the test, which would
    // free a worker for the wrong reason.
    options.limits.idleTimeout = std::chrono::seconds(20);
    TestServer server(options);
    // Holding the clients in this list keeps their connections open. Eight of them outnumber the
    // two workers.
    std::vector<std::unique_ptr<httplib::Client>> idle;
    for (int i = 0; i < 8; ++i) {
        idle.push_back(std::make_unique<httplib::Client>("127.0.0.1", server.port()));
        idle.back()->set_keep_alive(true);
        auto res = idle.back()->Get("/oauth/games");
        ASSERT_TRUE(res);
    }
    httplib::Client fresh("127.0.0.1", server.port());
    fresh.set_read_timeout(1, 0);
    auto res = fresh.Get("/oauth/games");
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    // The request carries no token, so it is refused; what counts is that an answer came within
    // the one-second timeout.
    EXPECT_NE(res->status, 0);
}

TEST(SlowClients, ConnectionsAreCappedPerPeerAndInTotal) {
    TestServerOptions options;
    options.limits.maxPerPeer = 6;
    options.limits.maxConnections = 10;
    TestServer server(options);
    // Connects without sending anything. A refused connection gets its 503 unasked, while an
    // accepted one stays silent for the 300 ms and gives an empty text, hence false.
    auto busy = [&](const char* from) {
        int fd = connectFrom(from, server.port());
        std::string answer = readFor(fd, std::chrono::milliseconds(300));
        ::close(fd);
        return answer.rfind("HTTP/1.1 503", 0) == 0;
    };
    std::vector<int> held;
    for (int i = 0; i < 6; ++i) held.push_back(connectFrom("127.0.0.2", server.port()));
    // A finished connect does not mean the server has counted the connection yet, so it gets a
    // moment before the probe.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(busy("127.0.0.2"));   // that peer is at its cap
    EXPECT_FALSE(busy("127.0.0.3"));  // another one is not
    // Six and four make the total of 10. The second peer stays under its own cap of 6 and the next
    // probe comes from an address with no connections, so only the total can refuse it.
    for (int i = 0; i < 4; ++i) held.push_back(connectFrom("127.0.0.3", server.port()));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(busy("127.0.0.4"));  // the server is full
    for (int fd : held) ::close(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    httplib::Client c("127.0.0.1", server.port());
    auto res = c.Get("/oauth/games");
    ASSERT_TRUE(res);
}
