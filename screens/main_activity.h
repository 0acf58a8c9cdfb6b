#pragma once
// The class-wide bridge to the Android activity that hosts the game: asks it to start another
// activity for a link, naming the scene object and the operations of it that receive the
// outcome (the screen base's handleAndroidUrl with a sign-in code, handleAndroidError with an
// error text). No screen calls it; the sign-in opens links with the URL opener. A failure of
// the Java side (a host without the method, say) comes back as the bridge's error, uncaught.
#include <cstdint>
#include <string>

#include "platform/android.h"

class MainActivity {
  public:
    // The platform's Java bridge, set by the application; null: every call fails.
    static engine::JavaBridge* bridge;

    static engine::JavaResult startActivityForResult(const std::string& uri, int32_t gameID,
                                                     const std::string& objectName,
                                                     const std::string& callbackName,
                                                     const std::string& errorCallbackName);
    static engine::JavaResult startActivity(const std::string& uri, int32_t gameID,
                                            const std::string& objectName,
                                            const std::string& callbackName,
                                            const std::string& errorCallbackName);
};
