#pragma once
// The Java bridge on a JVM through JNI: Android's own, or a desktop JVM in the tests. The
// player class holds the current activity in its class-wide field "currentActivity" and
// declares `static native void sendMessage(String objectName, String operation, String arg)`,
// through which the host answers; answers may come on any Java thread and are delivered on
// the engine's main thread (Engine::post, then engine::sendMessage).
#include <jni.h>

#include <memory>
#include <string>

#include "platform/android.h"
#include "platform/engine.h"

namespace engine::jni {

struct BridgeOptions {
    std::string playerClass;                             // JNI form: "org/example/Player"
    std::string activityClass = "android/app/Activity";  // declared type of currentActivity
};

class JniJavaBridge : public JavaBridge {
  public:
    // Finds the player class with the class loader of the calling thread (on Android, the
    // thread that loaded the library) and registers its native sendMessage. One bridge at a
    // time: the native answers go to the newest. Null, with `error`, when that fails.
    static std::unique_ptr<JniJavaBridge> create(JavaVM* vm, Engine& engine,
                                                 const BridgeOptions& options, std::string& error);
    ~JniJavaBridge() override;
    JniJavaBridge(const JniJavaBridge&) = delete;
    JniJavaBridge& operator=(const JniJavaBridge&) = delete;

    // Any thread; attaches it to the JVM for the call if it is not.
    JavaResult callActivity(std::string_view method, const std::string& uri, int32_t gameID,
                            const std::string& objectName, const std::string& callbackName,
                            const std::string& errorCallbackName) override;
    JavaResult packageInfo(const std::string& packageName) override;

    // What the native sendMessage does, on its calling thread: posts the delivery.
    void deliver(std::string objectName, std::string operation, std::string argument);

  private:
    JniJavaBridge(JavaVM* vm, Engine& engine, BridgeOptions options, jclass player);
    JavaVM* vm_;
    Engine& engine_;
    BridgeOptions options_;
    jclass player_;  // global reference
};

}  // namespace engine::jni
