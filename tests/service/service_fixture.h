#pragma once
// The real frame loop with the curl backend and the request layer installed, one host
// behaviour to start service routines on, and helpers that step frames until something
// happened (bounded by wall time, never asserted on).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "platform/curl/curl_http.h"
#include "platform/engine.h"
#include "service/auth.h"
#include "service/config.h"
#include "service/constants.h"
#include "service/game.h"
#include "service/high_scores.h"
#include "service/requester.h"
#include "service/user.h"
#include "tests/service/client_state.h"

namespace service_test {

class Host : public engine::Behaviour {};

class ServiceFixture : public ::testing::Test {
  protected:
    engine::Engine eng;
    engine::CurlHttp* http = nullptr;
    engine::GameObject* hostObject = nullptr;
    Host* host = nullptr;

    // Generous: these only bound a test that would otherwise hang.
    static constexpr engine::HttpTimeouts kTimeouts{std::chrono::milliseconds(5000),
                                                    std::chrono::milliseconds(8000)};

    void SetUp() override {
        http = &engine::installCurlHttp(eng, kTimeouts);
        eng.scenes().registerScene(0, "service-test", [this](engine::Scene& s) {
            hostObject = &s.createObject("host");
            host = &hostObject->addComponent<Host>();
        });
        eng.scenes().loadScene(0);
        eng.frame(1.0f / 60);
        Models::Requester::install(eng);
        resetClassState();
    }

    static void resetClassState() {
        testing_state::resetServiceClient();
        PelkoJump::Config config;
        config.apply();
    }

    void useService(const std::string& url) { PelkoJump::Constants::API_URL = url; }

    Host& addHost(const std::string& name) {
        return eng.scenes().activeScene()->createObject(name).addComponent<Host>();
    }

    void step() {
        eng.frame(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Steps frames until `done` holds; false if it did not within `limit` of wall time.
    template <class Pred>
    bool runUntil(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            step();
        }
        return true;
    }
    void runFrames(int n) {
        for (int i = 0; i < n; ++i) step();
    }
};

}  // namespace service_test
