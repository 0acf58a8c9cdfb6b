#pragma once
// Sign-in to the game service: code sign-in, app-token sign-in and the test-account sign-in.
// Class-wide only. The three slots below are shared by every sign-in: one started while
// another waits takes over the reporting of both.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/scene.h"
#include "service/requester.h"
#include "service/slot_claim.h"
#include "service/token_model.h"

namespace Models {

class Auth {
  public:
    using LoggedCallback = std::function<void(const std::string&)>;  // the token, no prefix

    static LoggedCallback loggedCallback;
    static ErrorCallback loggedErrorCallback;
    // Hosts the second step of the test-account sign-in. Must be the behaviour that runs the
    // editorLogin routine, or one that outlives it.
    static engine::Behaviour* gameObj;

    // True when the stored "API_TOKEN" text is not empty ("Bearer " alone counts).
    static bool isLogin();
    // Stores "Bearer " + authToken as the layer's token and under "API_TOKEN".
    static void setAuthToken(const std::string& authToken);
    static void setDeepLinkUrl(const std::string& deepLinkUrl);
    static std::string getDeepLinkUrl();

    // Exchanges a sign-in code from the companion app for the service token.
    static engine::Routine login(std::string code, LoggedCallback callback,
                                 ErrorCallback errorCallback);
    // Exchanges an app token; the slots are taken when this is called, not when it starts.
    static engine::Routine loginApp(std::string token, LoggedCallback callback,
                                    ErrorCallback errorCallback);
    // Signs in with the configured test account; the exchange of its app token runs on
    // `gameObj`.
    static engine::Routine editorLogin(LoggedCallback callback, ErrorCallback errorCallback,
                                       engine::Behaviour* gameObj);

  private:
    static engine::Routine mobileLogin(std::string code);
    static engine::Routine loginApp(LoginAppToken token);
    static engine::Routine guarded(SlotClaim claim, engine::Routine inner);
    static SlotClaim claimSlots(LoggedCallback callback, ErrorCallback errorCallback);
    static void onLogin(const TokenModel& token);
    static void onGameLogin(const LoginCode& token);
    static void onLoginApp(const LoginAppToken& token);
    static void onLoginError(const ErrorModel& error);

    static uint64_t slotHolder_;
};

}  // namespace Models
