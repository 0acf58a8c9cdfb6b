#pragma once
// The real scenes on the headless harness with the curl backend and the request layer: a
// screen test steps frames (bounded by wall time), presses buttons at their screen rects,
// and reads the dialog that is showing.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/android.h"
#include "platform/curl/curl_http.h"
#include "platform/curl/curl_library.h"
#include "platform/log.h"
#include "platform/ui.h"
#include "screens/generic_scene.h"
#include "screens/session.h"
#include "service/auth.h"
#include "service/config.h"
#include "service/constants.h"
#include "service/game.h"
#include "service/high_scores.h"
#include "service/requester.h"
#include "service/user.h"
#include "tests/harness/game_harness.h"
#include "tests/service/client_state.h"

namespace screens_test {

constexpr const char* kDialog = "AlertDialog/alertPanel";
constexpr const char* kOk = "AlertDialog/alertPanel/buttonPanel/okBut";
constexpr const char* kCancel = "AlertDialog/alertPanel/buttonPanel/cancelBut";
constexpr const char* kClose = "AlertDialog/alertPanel/closeBut";

// A Java bridge whose package manager knows a fixed list of packages.
class Packages : public engine::JavaBridge {
  public:
    explicit Packages(std::vector<std::string> installed) : installed_(std::move(installed)) {}
    engine::JavaResult callActivity(std::string_view, const std::string&, int32_t,
                                    const std::string&, const std::string&,
                                    const std::string&) override {
        return {engine::JavaResult::Status::Failed, "", "no host"};
    }
    engine::JavaResult packageInfo(const std::string& id) override {
        for (auto& p : installed_)
            if (p == id) return {engine::JavaResult::Status::Ok, "PackageInfo{" + id + "}", ""};
        return {engine::JavaResult::Status::Failed, "", "NameNotFoundException"};
    }

  private:
    std::vector<std::string> installed_;
};

class ScreensFixture : public ::testing::Test {
  protected:
    // Held by pointer, so that a test can end the engine (and the connections it keeps open)
    // before a server it started.
    std::unique_ptr<harness::GameHarness> harness_ = std::make_unique<harness::GameHarness>();
    harness::GameHarness& h = *harness_;
    engine::LogCapture log;
    std::vector<std::string> opened;  // URLs handed to the URL opener

    static constexpr engine::HttpTimeouts kTimeouts{std::chrono::milliseconds(3000),
                                                    std::chrono::milliseconds(6000)};

    void SetUp() override {
        engine::installCurlHttp(h.engine(), kTimeouts);
        // The harness runs simulated seconds in wall milliseconds: libcurl is opened before the
        // first frame, as the game's own frames give it time to open aside.
        engine::curl::openNow();
        Models::Requester::install(h.engine());
        resetClassState();
        h.engine().app().setUrlOpener([this](const std::string& url) { opened.push_back(url); });
    }

    static void resetClassState() {
        testing_state::resetServiceClient();
        PelkoJump::Config config;
        config.ANDROID_APP_ID = "com.tallywick.dev";
        config.ANDROID_APP_ID_PROD = "com.tallywick.app";
        // Nothing listens there: the menu's ad configuration never answers in these tests.
        config.GRAPHQL_ENDPOINT = "http://127.0.0.1:9/graphql";
        config.apply();
    }
    // The companion app's builds that count as installed, through the engine's Java bridge.
    void installCompanion(std::vector<std::string> packages) {
        h.engine().provide<engine::JavaBridge>(std::make_unique<Packages>(std::move(packages)));
    }

    void useService(const std::string& url) { PelkoJump::Constants::API_URL = url; }
    std::string storedToken() { return h.settings().getString("API_TOKEN"); }

    void step() {
        h.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    template <class Pred>
    bool runUntil(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(8000)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            step();
        }
        return true;
    }

    AlertPresenter& presenter() { return Session::of(h.engine()).presenter(); }
    const AlertRequest* shown() { return presenter().currentRequest(); }
    bool dialogShowing() { return h.engine().scenes().find(kDialog) != nullptr; }
    std::string textAt(const std::string& path) {
        auto* o = h.engine().scenes().find(path);
        auto* t = o ? o->getComponent<engine::Text>() : nullptr;
        return t ? t->text : "<none>";
    }
    // A click at the centre of the element's screen rect: pressed in one frame, released in
    // the next.
    void press(const std::string& path) {
        h.tapUi(path);
        h.frame(2);
    }
};

}  // namespace screens_test
