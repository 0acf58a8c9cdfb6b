#pragma once
// The HTTP seam on libcurl's multi interface. Transfers run on the backend's own thread: the
// main thread only queues what a request needs (into records that are reused, so a request
// costs no allocation once the first few have gone) and wakes that thread once a frame, from
// flush() (a Render system: requests begun during a frame leave at its end) and from run() (a
// Poll system). Everything curl does, handle set-up, header lists, name look-ups, connections,
// sending and receiving, happens on the transfer thread, which keeps its easy handles for reuse
// and its connections in the multi handle's pool. run() hands the answers that arrived since
// the last frame over in arrival order, so a waiting routine resumes in the same frame's
// routine step. TLS peer and host verification stay on.
// libcurl is opened at the first request, aside (platform/curl/curl_library.h), by the transfer
// thread: requests wait for it there, and fail as connection errors when it cannot be opened.
// The main thread never calls into libcurl.
#include <memory>

#include "platform/engine.h"
#include "platform/http.h"

namespace engine {

class CurlHttp final : public Http, public System {
  public:
    explicit CurlHttp(HttpTimeouts timeouts = {});
    ~CurlHttp() override;  // transfers still in flight complete as connection errors

    void run(Engine& engine) override;  // hands arrived answers over; flushes too
    void flush();                       // sends what was begun since the last flush

    void setTimeouts(HttpTimeouts timeouts) override { timeouts_ = timeouts; }
    HttpTimeouts timeouts() const override { return timeouts_; }
    size_t activeCount() const override;

  protected:
    void begin(HttpRequest& request) override;
    void abort(HttpRequest& request) override;

  private:
    struct Flusher final : System {
        explicit Flusher(CurlHttp& owner) : owner(owner) {}
        void run(Engine&) override { owner.flush(); }
        CurlHttp& owner;
    };

  public:
    System& flusher() { return flusher_; }

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    HttpTimeouts timeouts_;
    Flusher flusher_;
};

// Creates the backend, makes it the engine's Http service and adds it to the Poll phase and
// its flusher to the Render phase. The engine owns it; call once per engine.
CurlHttp& installCurlHttp(Engine& engine, HttpTimeouts timeouts = {});

}  // namespace engine
