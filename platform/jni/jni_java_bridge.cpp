/*
 * Connects the engine to a Java activity in both directions. Outgoing calls attach the thread if
 * needed, open a local reference frame, look up the current activity afresh and turn Java
 * exceptions into a JavaResult. Answers enter through the registered native function, which finds
 * the live bridge in a mutex-guarded global and has it post the message to the engine. Creation
 * publishes the bridge in that global last, and destruction withdraws it first.
 */
#include "platform/jni/jni_java_bridge.h"

#include <mutex>

#include "platform/log.h"

namespace engine::jni {

namespace {

// Guards gCurrent and is held while an answer is being posted, so a bridge's destructor waits
// until that delivery has left the object.
std::mutex gCurrentMutex;
JniJavaBridge* gCurrent = nullptr;

// The calling thread's JNIEnv, attaching the thread for the scope when it was not attached.
class ThreadEnv {
  public:
    explicit ThreadEnv(JavaVM* vm) : vm_(vm) {
        // Only a detached thread is attached here. On any other failure `env_` stays null, which
        // callers must check.
        if (vm_->GetEnv(reinterpret_cast<void**>(&env_), JNI_VERSION_1_6) == JNI_EDETACHED) {
            if (vm_->AttachCurrentThread(reinterpret_cast<void**>(&env_), nullptr) == JNI_OK)
                attached_ = true;
            else
                env_ = nullptr;
        }
    }
    ~ThreadEnv() {
        // A thread that was already attached stays so: its JNIEnv belongs to code further up the
        // stack.
        if (attached_) vm_->DetachCurrentThread();
    }
    ThreadEnv(const ThreadEnv&) = delete;
    ThreadEnv& operator=(const ThreadEnv&) = delete;
    JNIEnv* get() const { return env_; }

  private:
    JavaVM* vm_;
    JNIEnv* env_ = nullptr;
    bool attached_ = false;
};

// Local references made during one call go with it.
class LocalFrame {
  public:
    // Without a frame, references made on a thread that stays attached would pile up until it
    // returns to Java. Declare this after ThreadEnv, so that the frame is popped before the thread
    // detaches. Results must be copied into C++ strings before it ends.
    explicit LocalFrame(JNIEnv* env) : env_(env) { env_->PushLocalFrame(16); }
    ~LocalFrame() { env_->PopLocalFrame(nullptr); }
    LocalFrame(const LocalFrame&) = delete;
    LocalFrame& operator=(const LocalFrame&) = delete;

  private:
    JNIEnv* env_;
};

// Copies the characters out, so the result outlives the Java string; a null reference becomes the
// text "null".
std::string text(JNIEnv* env, jstring s) {
    if (!s) return "null";
    const char* chars = env->GetStringUTFChars(s, nullptr);
    if (!chars) return {};
    std::string out(chars);
    env->ReleaseStringUTFChars(s, chars);
    return out;
}

// Looks toString up on Object, and the virtual call then runs the object's own override. A failing
// lookup or a throwing toString gives "?" and leaves no exception pending.
std::string textForm(JNIEnv* env, jobject o) {
    if (!o) return "null";
    jclass object = env->FindClass("java/lang/Object");
    jmethodID toString =
        object ? env->GetMethodID(object, "toString", "()Ljava/lang/String;") : nullptr;
    if (!toString) {
        env->ExceptionClear();
        return "?";
    }
    auto s = static_cast<jstring>(env->CallObjectMethod(o, toString));
    if (env->ExceptionCheck()) {
        env->ExceptionClear();
        return "?";
    }
    return text(env, s);
}

// Takes the pending Java exception, if any, as its text form.
bool takeException(JNIEnv* env, std::string& error) {
    jthrowable e = env->ExceptionOccurred();
    if (!e) return false;
    // Must come before textForm: JNI forbids most calls, including its method lookup and call,
    // while an exception is pending.
    env->ExceptionClear();
    error = textForm(env, e);
    return true;
}

JavaResult failure(JavaResult::Status status, std::string error) {
    return {status, {}, std::move(error)};
}

void JNICALL nativeSendMessage(JNIEnv* env, jclass, jstring objectName, jstring operation,
                               jstring argument) {
    // Converted before the lock is taken, so no JNI work happens under it.
    std::string o = text(env, objectName), op = text(env, operation), arg = text(env, argument);
    std::lock_guard lock(gCurrentMutex);
    // With no bridge alive the answer is dropped.
    if (gCurrent) gCurrent->deliver(std::move(o), std::move(op), std::move(arg));
}

}  // namespace

// Each failing step returns null with the Java exception's text as the reason, or a fixed message
// when none is pending.
std::unique_ptr<JniJavaBridge> JniJavaBridge::create(JavaVM* vm, Engine& engine,
                                                     const BridgeOptions& options,
                                                     std::string& error) {
    ThreadEnv t(vm);
    JNIEnv* env = t.get();
    if (!env) {
        error = "cannot attach this thread to the JVM";
        return nullptr;
    }
    jclass local = env->FindClass(options.playerClass.c_str());
    if (!local) {
        if (!takeException(env, error)) error = "no class " + options.playerClass;
        return nullptr;
    }
    // The signature, three strings in and void out, must match both the Java declaration and the
    // parameters of nativeSendMessage.
    JNINativeMethod natives[] = {
        {const_cast<char*>("sendMessage"),
         const_cast<char*>("(Ljava/lang/String;Ljava/lang/String;Ljava/lang/String;)V"),
         reinterpret_cast<void*>(&nativeSendMessage)}};
    if (env->RegisterNatives(local, natives, 1) != JNI_OK) {
        if (!takeException(env, error)) error = "cannot register sendMessage";
        env->DeleteLocalRef(local);
        return nullptr;
    }
    // A local reference is valid only on this thread; the global one lets later calls use the
    // class from other threads.
    auto player = static_cast<jclass>(env->NewGlobalRef(local));
    env->DeleteLocalRef(local);
    std::unique_ptr<JniJavaBridge> bridge(new JniJavaBridge(vm, engine, options, player));
    std::lock_guard lock(gCurrentMutex);
    gCurrent = bridge.get();
    return bridge;
}

JniJavaBridge::JniJavaBridge(JavaVM* vm, Engine& engine, BridgeOptions options, jclass player)
    : vm_(vm), engine_(engine), options_(std::move(options)), player_(player) {}

JniJavaBridge::~JniJavaBridge() {
    {
        std::lock_guard lock(gCurrentMutex);
        // A newer bridge may have taken the slot; an older one being destroyed must not clear it.
        if (gCurrent == this) gCurrent = nullptr;
    }
    ThreadEnv t(vm_);
    if (JNIEnv* env = t.get()) {
        env->UnregisterNatives(player_);
        env->DeleteGlobalRef(player_);
    }
}

void JniJavaBridge::deliver(std::string objectName, std::string operation, std::string argument) {
    // The strings are moved into the closure because it runs after this call has returned.
    engine_.post([this, o = std::move(objectName), op = std::move(operation),
                  arg = std::move(argument)] { sendMessage(engine_.scenes(), o, op, arg); });
}

namespace {

// The player class's current activity, or a NoActivity failure.
jobject currentActivity(JNIEnv* env, jclass player, const std::string& activityClass,
                        JavaResult& failed) {
    // The default activity class gives "Landroid/app/Activity;". A field lookup matches the
    // declared type exactly, so a player declaring a subclass needs that name in the options.
    std::string signature = "L" + activityClass + ";";
    jfieldID field = env->GetStaticFieldID(player, "currentActivity", signature.c_str());
    std::string error;
    if (!field) {
        // Besides supplying the reason, this clears the exception the failed lookup raised, so the
        // thread can go on using JNI.
        takeException(env, error);
        failed = failure(JavaResult::Status::NoActivity, "no currentActivity field: " + error);
        return nullptr;
    }
    jobject activity = env->GetStaticObjectField(player, field);
    if (!activity) failed = failure(JavaResult::Status::NoActivity, "currentActivity is null");
    return activity;
}

}  // namespace

// Calls a void activity method taking a string, an int and three strings. NoActivity means that
// the JVM or the activity could not be reached; Failed means that the method is missing, an
// argument could not be created or the call threw. Ok says only that the call returned, and
// carries no value.
JavaResult JniJavaBridge::callActivity(std::string_view method, const std::string& uri,
                                       int32_t gameID, const std::string& objectName,
                                       const std::string& callbackName,
                                       const std::string& errorCallbackName) {
    ThreadEnv t(vm_);
    JNIEnv* env = t.get();
    if (!env) return failure(JavaResult::Status::NoActivity, "cannot attach to the JVM");
    LocalFrame frame(env);
    JavaResult result;
    jobject activity = currentActivity(env, player_, options_.activityClass, result);
    if (!activity) return result;

    std::string name(method), error;
    jmethodID m = env->GetMethodID(
        env->GetObjectClass(activity), name.c_str(),
        "(Ljava/lang/String;ILjava/lang/String;Ljava/lang/String;Ljava/lang/String;)V");
    if (!m) {
        takeException(env, error);
        return failure(JavaResult::Status::Failed, error);
    }
    jstring a = env->NewStringUTF(uri.c_str());
    jstring b = env->NewStringUTF(objectName.c_str());
    jstring c = env->NewStringUTF(callbackName.c_str());
    jstring d = env->NewStringUTF(errorCallbackName.c_str());
    if (takeException(env, error)) return failure(JavaResult::Status::Failed, error);
    // JNI's variable arguments are unchecked, so their order and types must follow the signature
    // above.
    env->CallVoidMethod(activity, m, a, jint(gameID), b, c, d);
    if (takeException(env, error)) return failure(JavaResult::Status::Failed, error);
    return {JavaResult::Status::Ok, {}, {}};
}

// The status depends on how far the call gets: up to reading GET_META_DATA a failure is
// NoActivity, from the getPackageInfo lookup on it is Failed. An exception thrown by
// getPackageInfo itself therefore arrives as Failed with its text.
JavaResult JniJavaBridge::packageInfo(const std::string& packageName) {
    ThreadEnv t(vm_);
    JNIEnv* env = t.get();
    if (!env) return failure(JavaResult::Status::NoActivity, "cannot attach to the JVM");
    LocalFrame frame(env);
    JavaResult result;
    jobject activity = currentActivity(env, player_, options_.activityClass, result);
    if (!activity) return result;

    // The package manager and its GET_META_DATA: part of taking the activity's services.
    std::string error;
    jmethodID getPm = env->GetMethodID(env->GetObjectClass(activity), "getPackageManager",
                                       "()Landroid/content/pm/PackageManager;");
    jobject pm = getPm ? env->CallObjectMethod(activity, getPm) : nullptr;
    if (takeException(env, error) || !pm)
        return failure(JavaResult::Status::NoActivity, "no package manager: " + error);
    jclass pmClass = env->GetObjectClass(pm);
    jfieldID metaField = env->GetStaticFieldID(pmClass, "GET_META_DATA", "I");
    if (!metaField) {
        takeException(env, error);
        return failure(JavaResult::Status::NoActivity, "no GET_META_DATA: " + error);
    }
    // Read from the Java class at run time, so no copy of the constant is kept here.
    jint flags = env->GetStaticIntField(pmClass, metaField);

    jmethodID getInfo = env->GetMethodID(pmClass, "getPackageInfo",
                                         "(Ljava/lang/String;I)Landroid/content/pm/PackageInfo;");
    if (!getInfo) {
        takeException(env, error);
        return failure(JavaResult::Status::Failed, error);
    }
    jstring name = env->NewStringUTF(packageName.c_str());
    // If the name could not be created the call is skipped, and the check below reports the
    // exception left pending.
    jobject info = name ? env->CallObjectMethod(pm, getInfo, name, flags) : nullptr;
    if (takeException(env, error)) return failure(JavaResult::Status::Failed, error);
    // The text is built while the local frame still holds `info`; a null result without an
    // exception is Ok with the text "null".
    return {JavaResult::Status::Ok, textForm(env, info), {}};
}

}  // namespace engine::jni
