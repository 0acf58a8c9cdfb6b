// Feeds arbitrary bytes to the stand-in service's request handling: the first byte picks a form
// body, a whole number, or a whole request (head through the front's reader, then the real
// routes on a real store). Properties: no crash or sanitizer report; numbers stay in range;
// a head the reader takes has a length within the cap; no request is answered with a 5xx.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "server/ads.h"
#include "server/auth.h"
#include "server/http_front.h"
#include "server/http_util.h"
#include "server/routes.h"
#include "server/store.h"

namespace fs = std::filesystem;
using namespace PelkoServer;

namespace {
struct World {
    fs::path dir = fs::temp_directory_path() / ("pelko-fuzz-server-" + std::to_string(::getpid()));
    std::unique_ptr<Store> store;
    std::unique_ptr<Auth> auth;
    AdsCatalogue ads = AdsCatalogue::defaults();
    std::unique_ptr<Service> service;
    Router router;
    FrontLimits limits;

    World() {
        fs::remove_all(dir);
        store = std::make_unique<Store>((dir / "server.db").string());
        auth = std::make_unique<Auth>(*store, std::nullopt, systemNow);
        service = std::make_unique<Service>(Service{*store, *auth, ads, systemNow, 10, {}});
        installRoutes(router, *service);
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    static World world;
    std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
    switch (data[0] % 3) {
        case 0: {
            Form form;
            parseForm(text, form);
            return 0;
        }
        case 1: {
            auto n = parseInteger(text, -1000, 1000000);
            if (n && (*n < -1000 || *n > 1000000)) __builtin_trap();
            return 0;
        }
        default:
            break;
    }
    std::size_t end = text.find("\r\n\r\n");
    if (end == std::string_view::npos) return 0;
    Head head = parseHead(text.substr(0, end + 2), world.limits);
    if (head.refuse) {
        if (head.refuse < 400 || head.refuse >= 500) __builtin_trap();
        return 0;
    }
    if (head.contentLength > world.limits.maxBodyBytes) __builtin_trap();
    head.request.body = std::string(text.substr(end + 4, head.contentLength));
    head.request.remote_addr = "127.0.0.1";
    httplib::Response res;
    world.router.dispatch(head.request, res);
    if (res.status < 100 || res.status >= 500) __builtin_trap();
    return 0;
}
