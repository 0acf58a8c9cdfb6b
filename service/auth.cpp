/*
 * Carries out the sign-ins and keeps the token they yield. A code is exchanged in one request; an
 * app token is exchanged for a code that is then kept as the service token; the test account first
 * gets an app token, then goes through that same exchange on a host behaviour. Replies arrive in
 * static handlers, which find the caller's callbacks in shared slots, so the slots must be claimed
 * before a request is sent. Tokens are checked before they are stored, and a refused one is
 * reported like a failed request.
 */
#include "service/auth.h"

#include "platform/engine.h"
#include "service/api_definition.h"
#include "service/config.h"
#include "service/constants.h"

namespace Models {

using PelkoJump::ApiDefinition;
using PelkoJump::Constants;

Auth::LoggedCallback Auth::loggedCallback;
ErrorCallback Auth::loggedErrorCallback;
engine::Behaviour* Auth::gameObj = nullptr;
uint64_t Auth::slotHolder_ = 0;

namespace {
// The behaviour may have gone with its scene since the sign-in started.
bool alive(const engine::Behaviour* b, engine::Engine& eng) {
    // `b` may point to a destroyed object, so it is only compared by address and never
    // dereferenced.
    if (!b) return false;
    auto holds = [b](const engine::Scene& scene) {
        for (auto& object : scene.objects())
            for (auto& c : object->components())
                if (c.get() == b) return true;
        return false;
    };
    for (auto& scene : eng.scenes().loaded())
        if (holds(*scene)) return true;
    // The persistent scene is looked up apart from the loaded ones and may not exist yet.
    auto* session = eng.scenes().persistentSceneIfAny();
    return session && holds(*session);
}

// A token that a header cannot carry would be stored and then refuse every later request.
bool sendable(const std::string& token) {
    // The explicit length 3 keeps the NUL in the set; without it the literal would end before it.
    return token.find_first_of(std::string_view("\r\n\0", 3)) == std::string::npos;
}

void logRefusedToken(const char* where) {
    engine::log::error(std::string("Auth[") + where +
                       "]: the service's token cannot be sent in a header; not kept");
}
}  // namespace

bool Auth::isLogin() {
    return !Requester::getInstance().settings().getString(Constants::API_TOKEN).empty();
}

void Auth::setAuthToken(const std::string& authToken) {
    // Callers check the token with sendable() first. The requester's copy serves requests, while
    // the stored one is what isLogin() reads.
    std::string value = "Bearer " + authToken;
    Requester::getInstance().setApiToken(value);
    Requester::getInstance().settings().setString(Constants::API_TOKEN, value);
}

void Auth::setDeepLinkUrl(const std::string& deepLinkUrl) {
    Requester::getInstance().settings().setString(Constants::DEEP_LINK_URL, deepLinkUrl);
}

std::string Auth::getDeepLinkUrl() {
    return Requester::getInstance().settings().getString(Constants::DEEP_LINK_URL);
}

SlotClaim Auth::claimSlots(LoggedCallback callback, ErrorCallback errorCallback) {
    loggedCallback = std::move(callback);
    loggedErrorCallback = std::move(errorCallback);
    // The cleanup empties gameObj along with the callbacks, so no pointer to a behaviour outlives
    // the sign-in that supplied it.
    return SlotClaim(slotHolder_, [] {
        loggedCallback = nullptr;
        loggedErrorCallback = nullptr;
        gameObj = nullptr;
    });
}

// Both arguments are taken by value so that the coroutine frame owns the claim for as long as the
// inner request runs.
engine::Routine Auth::guarded(SlotClaim claim, engine::Routine inner) {
    co_await inner;
    claim.finish();
}

engine::Routine Auth::login(std::string code, LoggedCallback callback,
                            ErrorCallback errorCallback) {
    SlotClaim claim = claimSlots(std::move(callback), std::move(errorCallback));
    co_await mobileLogin(std::move(code));
    claim.finish();
}

engine::Routine Auth::mobileLogin(std::string code) {
    engine::HttpForm form;
    form.addField("code", code);
    form.addField("client_id", 1);
    co_await Requester::getInstance().post<TokenModel>(ApiDefinition::LOGIN, std::move(form),
                                                       &Auth::onLogin, &Auth::onLoginError);
}

engine::Routine Auth::loginApp(std::string token, LoggedCallback callback,
                               ErrorCallback errorCallback) {
    // This overload is no coroutine itself, so the claim is made during the call; guarded() then
    // carries it through the request.
    SlotClaim claim = claimSlots(std::move(callback), std::move(errorCallback));
    return guarded(std::move(claim), loginApp(LoginAppToken{std::move(token)}));
}

engine::Routine Auth::loginApp(LoginAppToken token) {
    engine::HttpForm form;
    form.addField("game_id", std::to_string(Constants::GAME_ID));
    // The app token travels in this request's own header; the form holds only the game id.
    Parameters header{{"X-Api-Token", "Bearer " + token.token}};
    co_await Requester::getInstance().post<LoginCode>(ApiDefinition::LOGIN_ACCESS, std::move(form),
                                                      std::move(header), &Auth::onGameLogin,
                                                      &Auth::onLoginError);
}

engine::Routine Auth::editorLogin(LoggedCallback callback, ErrorCallback errorCallback,
                                  engine::Behaviour* gameObj_) {
    // The second step makes no claim of its own and reports through the callbacks placed here.
    SlotClaim claim = claimSlots(std::move(callback), std::move(errorCallback));
    gameObj = gameObj_;
    const auto& config = PelkoJump::Config::current();
    engine::HttpForm form;
    form.addField("identifier", config.EDITOR_LOGIN_IDENTIFIER);
    form.addField("password", config.EDITOR_LOGIN_PASSWORD);
    co_await Requester::getInstance().post<LoginAppToken>(ApiDefinition::LOGIN_APP, std::move(form),
                                                          &Auth::onLoginApp, &Auth::onLoginError);
    claim.finish();
}

void Auth::onLogin(const TokenModel& token) {
    if (!sendable(token.access_token)) {
        logRefusedToken("onLogin");
        // Nothing has been stored at this point, so an earlier token stays in force.
        return onLoginError(ErrorModel{});
    }
    // Stored before the callback runs, so the callback can already send signed-in requests.
    setAuthToken(token.access_token);
    if (loggedCallback) loggedCallback(token.access_token);
}

void Auth::onGameLogin(const LoginCode& token) {
    TokenModel model;
    model.access_token = token.code;
    // Passing the code through onLogin gives it the same check, storage and callback as a token
    // from code sign-in.
    onLogin(model);
}

void Auth::onLoginApp(const LoginAppToken& token) {
    if (!sendable(token.token)) {
        logRefusedToken("onLoginApp");
        return onLoginError(ErrorModel{});
    }
    // Makes isLogin() true before the second step has finished; onGameLogin later replaces this
    // token with the service's own.
    setAuthToken(token.token);
    engine::Behaviour* host = gameObj;
    // A destroyed behaviour cannot be asked anything: look it up among the live objects.
    if (!alive(host, Requester::getInstance().engine())) {
        engine::log::error("Auth[onLoginApp]: the behaviour for the second sign-in step is gone");
        return;
    }
    host->startRoutine(loginApp(token));
}

void Auth::onLoginError(const ErrorModel& error) {
    // A cleared slot is an empty std::function, and calling one would throw.
    if (loggedErrorCallback) loggedErrorCallback(error);
}

}  // namespace Models
