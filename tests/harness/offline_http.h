#pragma once
// A device without a network: every request ends at once with a connection error. The
// harness installs it so that screens that talk to the service run in any scene test; a test
// that needs a real service installs the curl backend over it.
#include "platform/http.h"

namespace harness {

class OfflineHttp : public engine::Http {
  public:
    void setTimeouts(engine::HttpTimeouts t) override { timeouts_ = t; }
    engine::HttpTimeouts timeouts() const override { return timeouts_; }
    size_t activeCount() const override { return 0; }
    int started() const { return started_; }

  protected:
    void begin(engine::HttpRequest& request) override {
        ++started_;
        complete(request, engine::HttpResult::ConnectionError, 0, {}, "offline");
    }
    void abort(engine::HttpRequest&) override {}

  private:
    engine::HttpTimeouts timeouts_;
    int started_ = 0;
};

}  // namespace harness
