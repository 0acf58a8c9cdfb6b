#pragma once
// A real HTTP server (cpp-httplib) on 127.0.0.1, on its own threads inside the test process.
// It records every request before answering and answers as the test scripts: by default 200
// with "{}". Answers can be held back until the test lets them go.
#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace testing_servers {

struct SeenRequest {
    std::string method;
    std::string target;  // path and query exactly as sent
    std::string body;
    httplib::Headers headers;

    bool has(const std::string& name) const { return headers.count(name) > 0; }
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

class ScriptedServer {
  public:
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

    ScriptedServer() {
        auto serve = [this](const httplib::Request& req, httplib::Response& res) {
            Handler h;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                seen_.push_back({req.method, req.target, req.body, req.headers});
                changed_.notify_all();
                // Bounded: a test that forgets to release still ends.
                changed_.wait_for(lock, std::chrono::seconds(20), [this] { return !holding_; });
                h = handler_;
            }
            if (h)
                h(req, res);
            else
                res.set_content("{}", "application/json");
            // Idle kept-alive connections would hold stop() up for the keep-alive time.
            res.set_header("Connection", "close");
        };
        server_.Get(".*", serve);
        server_.Post(".*", serve);
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        for (int i = 0; i < 400 && !server_.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ~ScriptedServer() {
        release();
        server_.stop();
        thread_.join();
    }
    ScriptedServer(const ScriptedServer&) = delete;
    ScriptedServer& operator=(const ScriptedServer&) = delete;

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

    void setHandler(Handler h) {
        std::lock_guard<std::mutex> lock(mutex_);
        handler_ = std::move(h);
    }
    // Answers with this status and body from now on.
    void answer(int status, std::string body) {
        setHandler([status, body](const httplib::Request&, httplib::Response& res) {
            res.status = status;
            res.set_content(body, "application/json");
        });
    }
    void hold() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = true;
    }
    void release() {
        std::lock_guard<std::mutex> lock(mutex_);
        holding_ = false;
        changed_.notify_all();
    }

    std::vector<SeenRequest> seen() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }
    size_t count() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_.size();
    }

  private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool holding_ = false;
    Handler handler_;
    std::vector<SeenRequest> seen_;
};

}  // namespace testing_servers
