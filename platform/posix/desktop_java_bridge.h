#pragma once
// The Java bridge of a desktop, where no Java host runs: an Android package counts as installed
// when a desktop entry named after its id ("<id>.desktop") is in the applications folder of an
// XDG data directory; calls on the host activity are refused with an error.
#include "platform/android.h"

namespace engine::posix {

class DesktopJavaBridge : public JavaBridge {
  public:
    JavaResult callActivity(std::string_view method, const std::string& uri, int32_t gameID,
                            const std::string& objectName, const std::string& callbackName,
                            const std::string& errorCallbackName) override;
    // Ok with the entry's path. Ids other than letters, digits, "_" and inner "." are refused.
    JavaResult packageInfo(const std::string& packageName) override;
};

}  // namespace engine::posix
