/*
 * Both public operations pass their arguments unchanged to one local helper and differ only in the
 * Java method name they give it. The helper hands the request to the shared bridge and returns its
 * result to the caller.
 */
#include "screens/main_activity.h"

engine::JavaBridge* MainActivity::bridge = nullptr;

namespace {
engine::JavaResult call(const char* method, const std::string& uri, int32_t gameID,
                        const std::string& objectName, const std::string& callbackName,
                        const std::string& errorCallbackName) {
    // The pointer is checked on each call, so the bridge may be set at any time before it; until
    // then callers get a Failed result with this text instead of a null dereference.
    if (!MainActivity::bridge)
        return {engine::JavaResult::Status::Failed, {}, "no Java bridge on this platform"};
    return MainActivity::bridge->callActivity(method, uri, gameID, objectName, callbackName,
                                              errorCallbackName);
}
}  // namespace

engine::JavaResult MainActivity::startActivityForResult(const std::string& uri, int32_t gameID,
                                                        const std::string& objectName,
                                                        const std::string& callbackName,
                                                        const std::string& errorCallbackName) {
    return call("startActivityForResult", uri, gameID, objectName, callbackName, errorCallbackName);
}

engine::JavaResult MainActivity::startActivity(const std::string& uri, int32_t gameID,
                                               const std::string& objectName,
                                               const std::string& callbackName,
                                               const std::string& errorCallbackName) {
    return call("startActivity", uri, gameID, objectName, callbackName, errorCallbackName);
}
