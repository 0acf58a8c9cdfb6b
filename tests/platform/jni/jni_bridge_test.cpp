// The JNI bridge against a real JVM started in this process, with the small host classes of
// java/ (compiled by the build): calls with their five arguments, answers through the native
// callback on the main thread, the package query, and Java failures as the bridge's error.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/engine.h"
#include "platform/jni/jni_java_bridge.h"
#include "platform/log.h"
#include "platform/scene.h"
#include "tests/platform/jni/test_jvm.h"

using namespace engine;
using Status = JavaResult::Status;

namespace {

using namespace test_jvm;

// Adds the name to a static Java set, which lives as long as the JVM: a package installed by one
// test stays installed for those that run after it.
void install(const char* packageName) {
    JNIEnv* e = env();
    jclass pm = cls("android/content/pm/PackageManager");
    jobject set =
        e->GetStaticObjectField(pm, e->GetStaticFieldID(pm, "installed", "Ljava/util/Set;"));
    // Looked up on the set's own runtime class. The parameter is Object because Java erases the
    // element type from the signature.
    jmethodID add = e->GetMethodID(e->GetObjectClass(set), "add", "(Ljava/lang/Object;)Z");
    e->CallBooleanMethod(set, add, e->NewStringUTF(packageName));
}

// Reads back the flags that the host's package manager recorded, so that a test can see what the
// bridge asked for.
int lastFlags() {
    jclass pm = cls("android/content/pm/PackageManager");
    return env()->GetStaticIntField(pm, env()->GetStaticFieldID(pm, "lastFlags", "I"));
}

// A scene object's behaviour that takes the host's answers by operation name.
struct Answers : Behaviour {
    std::vector<std::pair<std::string, std::string>> received;
    // Taken when the component is built, which happens inside a frame run by the test thread. That
    // makes the test thread the one that answers must arrive on.
    std::thread::id mainThread = std::this_thread::get_id();
    bool onMainThread = true;
    bool sendMessage(const std::string& operation, const std::string& argument) override {
        // Returning false says that this behaviour does not take the operation, and nothing is
        // recorded.
        if (operation != "handleAndroidUrl" && operation != "handleAndroidError") return false;
        // Once false it stays false, so a single answer on a wrong thread is still visible at the
        // end of the test.
        onMainThread = onMainThread && std::this_thread::get_id() == mainThread;
        received.emplace_back(operation, argument);
        return true;
    }
};

// Each test gets its own engine and bridge, while the JVM and its static fields are shared by the
// whole process. The bridge is declared after the engine it was given and is therefore destroyed
// before it.
struct JniBridge : ::testing::Test {
    Engine eng;
    std::unique_ptr<jni::JniJavaBridge> bridge;
    Answers* answers = nullptr;
    void SetUp() override {
        // A fatal failure here ends SetUp and skips the test body, which could not make any JNI
        // call without a JVM.
        ASSERT_NE(jvm(), nullptr) << "the JVM did not start";
        std::string error;
        bridge = jni::JniJavaBridge::create(jvm(), eng, {"org/pelko/test/Player"}, error);
        ASSERT_TRUE(bridge) << error;
        eng.scenes().registerScene(0, "Loading", [this](Scene& s) {
            answers = &s.createObject("LoadingScript").addComponent<Answers>();
        });
        eng.scenes().loadScene(0);
        // Carries out the queued load. The scene's setup function runs in this frame and fills
        // answers, which is null until then.
        eng.frame(1.0f / 60);
        // Set again for each test because the field is static in Java and an earlier test may have
        // left it null or pointing at another class.
        setActivity("org/pelko/test/HostActivity");
    }
    void TearDown() override { eng.scenes().unloadAll(); }
    // Runs frames while it waits, since an answer is delivered only by a frame. It gives up after
    // 500 rounds of at least 2 ms, about a second, without failing; the caller's check of received
    // shows a missing answer.
    void waitForAnswers(size_t n) {
        for (int i = 0; i < 500 && answers->received.size() < n; ++i) {
            eng.frame(1.0f / 60);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
};

TEST_F(JniBridge, BothCallsReachTheHostWithTheirFiveArguments) {
    for (const char* method : {"startActivityForResult", "startActivity"}) {
        SCOPED_TRACE(method);
        auto r = bridge->callActivity(method, "tallywick://game?id=1", 1, "LoadingScript",
                                      "handleAndroidUrl", "handleAndroidError");
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(lastMethod(), method);
        EXPECT_EQ(lastArgs(),
                  (std::vector<std::string>{"tallywick://game?id=1", "1", "LoadingScript",
                                            "handleAndroidUrl", "handleAndroidError"}));
    }
    // Only startActivityForResult is answered (and the answer must not leak into a later test).
    waitForAnswers(1);
    // Extra frames give a second, unwanted answer the chance to arrive before the list is
    // compared.
    for (int i = 0; i < 20; ++i) eng.frame(1.0f / 60);
    using P = std::pair<std::string, std::string>;
    // The number in the code is the request number passed in the call, here 1, which ties the
    // answer to its request.
    EXPECT_EQ(answers->received, (std::vector<P>{{"handleAndroidUrl", "code-1"}}));
}

TEST_F(JniBridge, TheHostAnswersOnTheMainThreadOfTheNamedObject) {
    // The host answers from a Java thread; the answer waits for the frame's main-thread queue.
    ASSERT_TRUE(bridge
                    ->callActivity("startActivityForResult", "tallywick://game?id=1", 7,
                                   "LoadingScript", "handleAndroidUrl", "handleAndroidError")
                    .ok());
    // The first answer is awaited before the second call is made, so the order in received is
    // fixed although the answers come from another thread.
    waitForAnswers(1);
    ASSERT_TRUE(bridge
                    ->callActivity("startActivityForResult", "market://details?id=x", 7,
                                   "LoadingScript", "handleAndroidUrl", "handleAndroidError")
                    .ok());
    waitForAnswers(2);
    using P = std::pair<std::string, std::string>;
    EXPECT_EQ(answers->received, (std::vector<P>{{"handleAndroidUrl", "code-7"},
                                                 {"handleAndroidError", "NOT_INSTALL"}}));
    EXPECT_TRUE(answers->onMainThread);

    // An answer for an object or an operation that is not there is dropped with a log line.
    LogCapture log;
    // The log capture has to exist before this call, or the line about the missing receiver could
    // be written before anything listens.
    ASSERT_TRUE(bridge
                    ->callActivity("startActivityForResult", "tallywick://game?id=1", 7,
                                   "NoSuchObject", "handleAndroidUrl", "handleAndroidError")
                    .ok());
    // No object receives this answer, so received cannot show its arrival; the log line is polled
    // instead.
    for (int i = 0; i < 200 && !log.contains("no receiver"); ++i) {
        eng.frame(1.0f / 60);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(log.contains("no receiver for NoSuchObject.handleAndroidUrl")) << log.joined();
    // The log line may name the object and the operation, but not the argument, which carries the
    // code.
    EXPECT_FALSE(log.contains("code-7")) << "the sign-in code was logged";
    EXPECT_EQ(answers->received.size(), 2u);
}

TEST_F(JniBridge, JavaFailuresReachTheCallerAsTheBridgesError) {
    struct Case {
        const char* what;
        const char* activity;  // null: no current activity
        const char* uri;
        Status status;
        const char* error;
    } cases[] = {
        {"a host without the method", "org/pelko/test/BareActivity", "tallywick://game?id=1",
         Status::Failed, "java.lang.NoSuchMethodError"},
        {"the host throws", "org/pelko/test/HostActivity", "refuse", Status::Failed,
         "java.lang.IllegalStateException: the host refused refuse"},
        {"no current activity", nullptr, "tallywick://game?id=1", Status::NoActivity,
         "currentActivity is null"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A null class name clears the current activity, which is what the last case needs.
        setActivity(c.activity);
        auto r = bridge->callActivity("startActivity", c.uri, 1, "LoadingScript",
                                      "handleAndroidUrl", "handleAndroidError");
        EXPECT_EQ(r.status, c.status);
        // Only a part of the text is matched, so the bridge may add words around the Java
        // exception's name and message.
        EXPECT_NE(r.error.find(c.error), std::string::npos) << r.error;
        // While an exception is pending, JNI permits only a few calls, so one left behind would
        // break the next use of this thread's environment.
        EXPECT_FALSE(env()->ExceptionCheck()) << "an exception was left pending";
    }
}

TEST_F(JniBridge, PackageQueryAsksWithGetMetaData) {
    install("com.example.companion");
    auto found = bridge->packageInfo("com.example.companion");
    ASSERT_TRUE(found.ok()) << found.error;
    EXPECT_EQ(found.value, "PackageInfo{com.example.companion}");
    // 0x80 is Android's GET_META_DATA flag.
    EXPECT_EQ(lastFlags(), 0x80);

    auto missing = bridge->packageInfo("com.example.other");
    EXPECT_EQ(missing.status, Status::Failed);
    EXPECT_NE(missing.error.find("NameNotFoundException: com.example.other"), std::string::npos)
        << missing.error;

    setActivity(nullptr);
    // The package is still installed, so the status comes from the missing activity and not from
    // the package lookup.
    EXPECT_EQ(bridge->packageInfo("com.example.companion").status, Status::NoActivity);
}

TEST_F(JniBridge, CallsFromAThreadTheJvmDoesNotKnow) {
    JavaResult r;
    std::thread t([&] {
        // A thread made by std::thread is not attached to the JVM and has no JNIEnv of its own, so
        // the bridge has to attach it before it can call Java.
        r = bridge->callActivity("startActivity", "tallywick://game?id=1", 3, "LoadingScript",
                                 "handleAndroidUrl", "handleAndroidError");
    });
    // r is written by the other thread and read only after the join, so it needs no lock.
    t.join();
    EXPECT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(lastArgs().at(1), "3");
}

}  // namespace
