// The Android activity bridge on a real JVM: MainActivity's calls reach the host activity with
// their five arguments, the host's answers reach the screen base by object and operation name,
// handleAndroidUrl signs the player in with the code against the stand-in service on loopback,
// and Java failures come back as the bridge's error.
#include <gtest/gtest.h>

#include "platform/jni/jni_java_bridge.h"
#include "platform/posix/desktop_java_bridge.h"
#include "screens/main_activity.h"
#include "server/auth.h"
#include "tests/platform/jni/test_jvm.h"
#include "tests/screens/screens_fixture.h"
#include "tests/server/test_support.h"

using namespace screens_test;
using namespace test_jvm;
using PelkoJump::Constants;
using Status = engine::JavaResult::Status;

namespace {

class AndroidBridge : public ScreensFixture {
  protected:
    // One service for the suite: it outlives each test's HTTP client, so its stop does not
    // wait out a kept-alive connection.
    static inline std::unique_ptr<PelkoServerTest::TestServer> service;
    static void SetUpTestSuite() { service = std::make_unique<PelkoServerTest::TestServer>(); }
    static void TearDownTestSuite() { service.reset(); }
    PelkoServerTest::TestServer& server = *service;
    std::unique_ptr<engine::jni::JniJavaBridge> bridge;

    void SetUp() override {
        ScreensFixture::SetUp();
        ASSERT_NE(jvm(), nullptr) << "the JVM did not start";
        useService("http://127.0.0.1:" + std::to_string(server.port()) + "/");
        std::string error;
        bridge =
            engine::jni::JniJavaBridge::create(jvm(), h.engine(), {"org/pelko/test/Player"}, error);
        ASSERT_TRUE(bridge) << error;
        MainActivity::bridge = bridge.get();
        setActivity("org/pelko/test/HostActivity");
        // A screen of the loading scene to present dialogs over.
        h.engine().scenes().registerScene(Constants::LOADING_SCENE, "screen",
                                          [](engine::Scene& s) { s.createObject("Main Camera"); });
        h.loadScene(Constants::LOADING_SCENE);
        Session::of(h.engine());
        h.frame();
    }
    void TearDown() override {
        MainActivity::bridge = nullptr;
        setHostString("code", nullptr);
        ScreensFixture::TearDown();
    }
    engine::JavaResult askCompanion(const char* method, const std::string& uri) {
        auto call = std::string(method) == "startActivity" ? &MainActivity::startActivity
                                                           : &MainActivity::startActivityForResult;
        return call(uri, Constants::GAME_ID, "Session", "handleAndroidUrl", "handleAndroidError");
    }
};

TEST_F(AndroidBridge, TheHostsCodeSignsThePlayerIn) {
    auto player = server.newPlayer("alice");
    std::string code = server.issue(PelkoServer::TokenKind::Code, player.id);
    setHostString("code", code.c_str());

    auto r = askCompanion("startActivityForResult", Constants::TALLYWICK_GAME_PROFILE);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(lastMethod(), "startActivityForResult");
    EXPECT_EQ(lastArgs(), (std::vector<std::string>{"tallywick://game?id=1", "1", "Session",
                                                    "handleAndroidUrl", "handleAndroidError"}));

    // The answer comes on a Java thread, reaches Session.handleAndroidUrl on the main thread,
    // and the code sign-in stores a service token the stand-in service knows for alice.
    ASSERT_TRUE(runUntil([&] { return storedToken().size() > 7; })) << log.joined();
    PelkoServer::Auth auth(server.store(), std::nullopt, [&] { return server.now(); });
    EXPECT_EQ(auth.check(storedToken(), PelkoServer::TokenKind::Service), player.id);
    EXPECT_FALSE(log.contains(code)) << "the sign-in code was logged";
}

TEST_F(AndroidBridge, NotInstalledReachesHandleAndroidError) {
    // The host answers "NOT_INSTALL" through the error operation for a link it cannot open.
    ASSERT_TRUE(askCompanion("startActivityForResult", "market://details?id=x").ok());
    ASSERT_TRUE(runUntil([&] { return dialogShowing(); }));
    EXPECT_EQ(textAt(kOk), "Install");
    EXPECT_TRUE(storedToken().empty());
}

TEST_F(AndroidBridge, FailuresComeBackAsTheBridgesError) {
    setActivity("org/pelko/test/BareActivity");
    auto bare = askCompanion("startActivity", Constants::TALLYWICK_GAME_PROFILE);
    EXPECT_EQ(bare.status, Status::Failed);
    EXPECT_NE(bare.error.find("NoSuchMethodError"), std::string::npos) << bare.error;

    engine::posix::DesktopJavaBridge desktop;
    MainActivity::bridge = &desktop;
    auto refused = askCompanion("startActivityForResult", Constants::TALLYWICK_GAME_PROFILE);
    EXPECT_EQ(refused.status, Status::Failed);
    EXPECT_NE(refused.error.find("no Java host activity"), std::string::npos) << refused.error;

    MainActivity::bridge = nullptr;
    EXPECT_EQ(askCompanion("startActivity", Constants::TALLYWICK_GAME_PROFILE).status,
              Status::Failed);
}

}  // namespace
