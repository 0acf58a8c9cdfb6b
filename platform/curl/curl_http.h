#pragma once
// The HTTP seam on libcurl's multi interface. No threads of its own: run() (a Poll system)
// moves every transfer on without blocking and completes the finished ones, so a waiting
// routine resumes in the same frame's routine step. TLS peer and host verification stay on.
// libcurl is opened at the first request, aside (platform/curl/curl_library.h): requests wait
// for it in their first frames, and fail as connection errors when it cannot be opened.
#include <memory>

#include "platform/engine.h"
#include "platform/http.h"

namespace engine {

class CurlHttp final : public Http, public System {
  public:
    explicit CurlHttp(HttpTimeouts timeouts = {});
    ~CurlHttp() override;  // transfers still in flight complete as connection errors

    void run(Engine& engine) override;

    void setTimeouts(HttpTimeouts timeouts) override { timeouts_ = timeouts; }
    HttpTimeouts timeouts() const override { return timeouts_; }
    size_t activeCount() const override;

  protected:
    void begin(HttpRequest& request) override;
    void abort(HttpRequest& request) override;

  private:
    bool libraryOpen();   // opens libcurl aside unless open; true once requests can go
    void beginWaiting();  // the requests begun before libcurl was open
    struct Impl;
    std::unique_ptr<Impl> impl_;
    HttpTimeouts timeouts_;
};

// Creates the backend, makes it the engine's Http service and adds it to the Poll phase. The
// engine owns it; call once per engine.
CurlHttp& installCurlHttp(Engine& engine, HttpTimeouts timeouts = {});

}  // namespace engine
