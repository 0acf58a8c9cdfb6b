#pragma once
// The Android Java bridge: calls on the host activity, the package manager query, and the way
// the host's answers come back (an operation, by name, of a behaviour on a named scene object).
// A desktop backend stands in where there is no Java host; a JNI backend talks to a real JVM.
#include <cstdint>
#include <string>
#include <string_view>

namespace engine {

class SceneManager;

struct JavaResult {
    enum class Status {
        Ok,
        NoActivity,  // the player class or its current activity could not be had
        Failed,      // the call raised a Java exception, or there is no Java host
    };
    Status status = Status::Failed;
    std::string value;  // Ok: the answer's text form, if the call has one
    std::string error;  // otherwise: one line (the Java exception's text form)
    bool ok() const { return status == Status::Ok; }
};

class JavaBridge {
  public:
    virtual ~JavaBridge() = default;
    // On the current activity (the player class's class-wide field "currentActivity"), calls
    // the void method `method(String, int, String, String, String)` with these values.
    virtual JavaResult callActivity(std::string_view method, const std::string& uri, int32_t gameID,
                                    const std::string& objectName, const std::string& callbackName,
                                    const std::string& errorCallbackName) = 0;
    // The current activity's getPackageManager().getPackageInfo(packageName, GET_META_DATA):
    // Ok with the text form of the answer, Failed when it raises (not installed).
    virtual JavaResult packageInfo(const std::string& packageName) = 0;
};

// Delivers an answer of the host: calls `operation` with `argument` on the behaviours of the
// active object named `objectName`. Main thread. False (and logged, without the argument,
// which may carry a sign-in code) when no behaviour there has that operation.
bool sendMessage(SceneManager& scenes, std::string_view objectName, const std::string& operation,
                 const std::string& argument);

}  // namespace engine
