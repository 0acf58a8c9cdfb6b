/*
 * Starts a JVM when first needed and gives tests short calls that write and read static fields of
 * the Java host classes. The helpers reach Java through env(), which asks jvm() for the calling
 * thread's environment, and through cls(), which finds a class by its slash-separated name. A test
 * sets state with setActivity or setHostString, calls the bridge, then reads what the host
 * recorded with lastMethod and lastArgs. That state is static in Java, so it carries over between
 * tests until it is set again.
 */
#pragma once
// The one JVM of a test process (started on first use, never destroyed: a process cannot start
// a second), on the class path of the compiled host classes, and plain JNI helpers for what a
// test sets up and reads on the Java side.
#include <gtest/gtest.h>
#include <jni.h>

#include <string>
#include <vector>

namespace test_jvm {

inline JavaVM* jvm() {
    // The initialiser runs once, even with several threads calling. A failed start is kept as null
    // and not tried again.
    static JavaVM* vm = [] {
        std::string classPath = std::string("-Djava.class.path=") + PELKO_TEST_JAVA_CLASSES;
        // The options point into classPath, which must stay alive and unchanged until
        // JNI_CreateJavaVM returns. -Xrs makes the JVM use fewer operating system signals.
        JavaVMOption options[] = {{classPath.data(), nullptr},
                                  {const_cast<char*>("-Xrs"), nullptr}};
        JavaVMInitArgs args{};
        args.version = JNI_VERSION_1_8;
        args.nOptions = 2;
        args.options = options;
        JavaVM* created = nullptr;
        JNIEnv* env = nullptr;
        if (JNI_CreateJavaVM(&created, reinterpret_cast<void**>(&env), &args) != JNI_OK)
            return static_cast<JavaVM*>(nullptr);
        return created;
    }();
    return vm;
}

inline JNIEnv* env() {
    JNIEnv* e = nullptr;
    // Leaves e null on a thread that is not attached; the thread that created the JVM is attached
    // already.
    jvm()->GetEnv(reinterpret_cast<void**>(&e), JNI_VERSION_1_8);
    return e;
}

inline jclass cls(const char* name) {
    jclass c = env()->FindClass(name);
    EXPECT_NE(c, nullptr) << name;
    return c;
}

// Player.currentActivity = a new `activityClass` (null: none).
inline void setActivity(const char* activityClass) {
    JNIEnv* e = env();
    jclass player = cls("org/pelko/test/Player");
    jfieldID f = e->GetStaticFieldID(player, "currentActivity", "Landroid/app/Activity;");
    jobject activity = nullptr;
    if (activityClass) {
        jclass c = cls(activityClass);
        activity = e->NewObject(c, e->GetMethodID(c, "<init>", "()V"));
    }
    e->SetStaticObjectField(player, f, activity);
}

inline std::string javaString(jstring s) {
    // An unset Java field reads as an empty string.
    if (!s) return "";
    const char* chars = env()->GetStringUTFChars(s, nullptr);
    std::string out(chars);
    env()->ReleaseStringUTFChars(s, chars);
    return out;
}

inline void setHostString(const char* field, const char* value) {
    jclass host = cls("org/pelko/test/HostActivity");
    env()->SetStaticObjectField(host, env()->GetStaticFieldID(host, field, "Ljava/lang/String;"),
                                value ? env()->NewStringUTF(value) : nullptr);
}

inline std::string lastMethod() {
    jclass host = cls("org/pelko/test/HostActivity");
    return javaString(static_cast<jstring>(env()->GetStaticObjectField(
        host, env()->GetStaticFieldID(host, "lastMethod", "Ljava/lang/String;"))));
}

inline std::vector<std::string> lastArgs() {
    jclass host = cls("org/pelko/test/HostActivity");
    auto arr = static_cast<jobjectArray>(env()->GetStaticObjectField(
        host, env()->GetStaticFieldID(host, "lastArgs", "[Ljava/lang/String;")));
    std::vector<std::string> out;
    // A null array, as before any recorded call, gives an empty list.
    for (jsize i = 0; arr && i < env()->GetArrayLength(arr); ++i)
        out.push_back(javaString(static_cast<jstring>(env()->GetObjectArrayElement(arr, i))));
    return out;
}

}  // namespace test_jvm
