// The stand-in service's HTTP/1.1 front: one event-loop thread owns every connection and reads
// whole requests (head and body) under a deadline; only a complete request reaches a worker.
// So a slow or idle client costs a file descriptor and a few bytes, never a worker, and the
// per-peer and total connection caps bound even those. Requests and answers are cpp-httplib's
// plain Request and Response records, so the route handlers do not know which server runs them.
#pragma once

#include <httplib.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace PelkoServer {

struct FrontLimits {
    std::size_t workers = 16;
    std::size_t maxConnections = 2000;  // open at once; more are refused with 503
    std::size_t maxPerPeer = 256;       // from one address; more are refused with 503
    std::size_t maxHeadBytes = 16 * 1024;
    std::size_t maxBodyBytes = 16 * 1024;
    // From the first byte of a request to its last; then 408 and the connection closes.
    std::chrono::milliseconds requestDeadline{5000};
    std::chrono::milliseconds idleTimeout{5000};    // a kept-alive connection with no request
    std::chrono::milliseconds writeDeadline{5000};  // to take a whole answer
};

class HttpFront {
  public:
    // Runs on a worker for each complete request. `res` starts as 200 with no body.
    using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;
    // After each answer, on the worker or the loop thread.
    using Logger = std::function<void(const httplib::Request&, const httplib::Response&)>;

    HttpFront(FrontLimits limits, Handler handler);
    ~HttpFront();
    HttpFront(const HttpFront&) = delete;
    HttpFront& operator=(const HttpFront&) = delete;

    void setLogger(Logger logger) { logger_ = std::move(logger); }

    // Binds 127.0.0.1:port (0: a free one); the port, or -1.
    int bind(int port);
    // Serves until stop(); call after bind().
    void run();
    // Safe from any thread, also before run(): run() then returns at once.
    void stop();

  private:
    struct Loop;
    FrontLimits limits_;
    Handler handler_;
    Logger logger_;
    int listen_ = -1;
    int wake_ = -1;  // eventfd: answers ready, or stop
    std::atomic<bool> stopping_{false};
    std::unique_ptr<Loop> loop_;
};

// A request head as read off the wire (the request line and fields up to the blank line, CRLF
// ended): the request and what the connection does with it, or the status that refuses it.
struct Head {
    httplib::Request request;
    std::size_t contentLength = 0;
    bool keepAlive = true;
    bool expectContinue = false;
    int refuse = 0;  // 0: taken
    std::string why;
};
Head parseHead(std::string_view text, const FrontLimits& limits);

// The answer to a request the front refuses itself (a short JSON error), as bytes on the wire.
std::string plainAnswer(int status, const std::string& message);

}  // namespace PelkoServer
