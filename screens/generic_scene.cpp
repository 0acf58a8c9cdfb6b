/*
 * Takes a player from a sign-in link to a loaded game. A token from a link or from the host
 * activity goes to `Auth`, success leads to `getInfo`, and `onReady` runs once both of its
 * requests have succeeded. Failures pass through handlers that choose a dialog, whose Retry or
 * login button leads back into the same chain. The alert helpers only fill an `AlertRequest`; the
 * session's presenter shows it. The loading and error flags are shared by the handlers, so the
 * order in which they are written matters.
 */
#include "screens/generic_scene.h"

#include "platform/android.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "screens/session.h"
#include "service/auth.h"
#include "service/constants.h"
#include "service/game.h"
#include "service/high_scores.h"
#include "service/requester.h"
#include "service/user.h"

using Models::Auth;
using Models::ErrorModel;
using PelkoJump::Constants;

namespace {
constexpr const char* kCheckingLine =
    "pelko_jump: GenericScene[openURL] - checking if app is installed  ";
}  // namespace

// Gaining focus reloads the game information and the profile, so coming back from the companion
// app also refreshes them.
void GenericScene::onApplicationFocus(bool focused) {
    if (focused) getInfo();
}

bool GenericScene::sendMessage(const std::string& method, const std::string& argument) {
    if (method == "handleAndroidUrl") {
        handleAndroidUrl(argument);
        return true;
    }
    if (method == "handleAndroidError") {
        handleAndroidError(argument);
        return true;
    }
    return false;
}

// ---- Companion app ---------------------------------------------------------------------

bool GenericScene::IsPackageInstalled(const std::string& packageName) {
    // Without a bridge, or without an activity to ask, the app cannot be reached: it counts as
    // not installed rather than ending the game.
    auto* bridge = engine().find<engine::JavaBridge>();
    if (!bridge) return false;
    engine::log::info("pelko_jump: GenericScene[openURL] - before packageInfo ");
    engine::JavaResult info = bridge->packageInfo(packageName);
    // A lookup that fails counts as not installed, like a missing bridge.
    if (!info.ok()) return false;
    engine::log::info("pelko_jump: GenericScene[openURL] - packageInfo " + info.value);
    return true;
}

void GenericScene::openURL(const std::string& linkToOpen) {
    engine::log::info("pelko_jump: GenericScene[openURL](" + linkToOpen + ")");
    engine::log::info(kCheckingLine);
    // The second package is asked about only when the first is not found; either one is enough to
    // open the link.
    bool installed = IsPackageInstalled(Constants::ANDROID_APP_ID) ||
                     IsPackageInstalled(Constants::ANDROID_APP_ID_PROD);
    if (installed) {
        engine::log::info(kCheckingLine);
        engine().app().openURL(linkToOpen);
    } else {
        engine::log::info("pelko_jump: GenericScene[openURL] - app is not installed  ");
        onAppNotInstalled();
    }
}

void GenericScene::onAppNotInstalled() {
    showAlertSingleButton("Sorry!", "Tallywick app must be installed.", "Download Tallywick",
                          [this] { openAppStore(); });
}

void GenericScene::openAppStore() {
    engine().app().openURL("market://details?id=" + Constants::ANDROID_APP_ID_PROD);
}

// ---- Sign-in ---------------------------------------------------------------------------

std::string GenericScene::tokenOf(const std::string& url) {
    auto q = url.find('?');
    if (q == std::string::npos) return {};
    auto end = url.find('?', q + 1);
    return url.substr(q + 1, end == std::string::npos ? std::string::npos : end - q - 1);
}

void GenericScene::login() {
    // While a link's token is being exchanged, opening the companion app again would start a
    // second sign-in beside it.
    if (deeplinkActive) return;
    openURL(Constants::TALLYWICK_GAME_PROFILE);
}

void GenericScene::onDeepLinkActivated(const std::string& url) {
    // Outside the loading scene the link is only stored and the scene changed; no sign-in starts
    // on this object, and `deeplinkActive` stays as it was.
    if (scenes().activeSceneIndex() != Constants::LOADING_SCENE) {
        Auth::setDeepLinkUrl(url);
        Auth::setAuthToken("");
        scenes().loadScene(Constants::LOADING_SCENE);
        return;
    }
    // The old token is cleared before the new sign-in starts, so it does not stay behind if that
    // sign-in fails.
    Auth::setAuthToken("");
    deeplinkActive = true;
    // Kept so that `retryLogin` can send the same link again.
    deeplinkURL = url;
    handleUrl(url);
}

void GenericScene::handleUrl(const std::string& url) {
    std::string token = tokenOf(url);
    if (token.empty()) {
        // The flag must drop before the dialog appears: its Retry goes through `onSubmit` to
        // `login`, which returns at once while the flag is set.
        deeplinkActive = false;
        handleError("You have to login into Tallywick first.");
        return;
    }
    startRoutine(Auth::loginApp(
        token, [this](const std::string& t) { onLogin(t); },
        [this](const ErrorModel& e) { onLoginError(e); }));
}

// The token argument is not needed here; a successful sign-in simply goes on to load the game
// information and the profile.
void GenericScene::onLogin(const std::string&) {
    deeplinkActive = false;
    getInfo();
}

void GenericScene::onLoginError(const ErrorModel& error) {
    // Cleared first because the dialog for code 401 offers a button that calls `login`.
    deeplinkActive = false;
    if (showGenericError(error)) return;
    // The message that came with the error is preferred; an absent or empty one falls back to the
    // fixed text.
    const auto& message = error.Default.message;
    showAlert(
        "Sorry!", message && !message->empty() ? *message : "Please try again.", "Quit", "Retry",
        [this] { onCancel(); }, [this] { retryLogin(); }, false, false);
}

// With a stored link the token is sent again without leaving the game. Without one, as after a
// sign-in that came only through `handleAndroidUrl`, the companion app is opened for a new link.
void GenericScene::retryLogin() {
    if (!deeplinkURL.empty())
        handleUrl(deeplinkURL);
    else
        openURL(Constants::TALLYWICK_GAME_PROFILE);
}

void GenericScene::retryLoginAgain() {
    startRoutine(Auth::editorLogin([this](const std::string& t) { onLogin(t); },
                                   [this](const ErrorModel& e) { onLoginError(e); }, this));
}

void GenericScene::handleAndroidUrl(const std::string& token) {
    // The host activity passes the bare token, so it does not go through `tokenOf`.
    startRoutine(Auth::login(
        token, [this](const std::string& t) { onLogin(t); },
        [this](const ErrorModel& e) { onLoginError(e); }));
}

void GenericScene::handleAndroidError(const std::string& error) {
    handleError(error);
}

// ---- Game information and profile -----------------------------------------------------

void GenericScene::getInfo() {
    // A score still waiting to be sent is started ahead of the two loads.
    if (Models::HighScores::pendingHighscore)
        startRoutine(Models::HighScores::sendPendingHighScore());
    // Both flags are raised before either request starts, so the first answer finds the other
    // still loading and leaves `onReady` to the second.
    isLoadingGame = true;
    isLoadingUser = true;
    startRoutine(Models::Game::getGameInfo([this] { onGameInfo(); },
                                           [this](const ErrorModel& e) { onGameError(e); }));
    startRoutine(Models::User::getUser([this](const Models::UserModel& u) { onGetUser(u); },
                                       [this](const ErrorModel& e) { onGetUserError(e); }));
}

// If the game answers first, `isLoadingUser` is still true, so only `isLoadingGame` drops;
// `onGetUser` then finds it false and calls `onReady`. In the other order the roles swap.
void GenericScene::onGameInfo() {
    isGameError = false;
    if (!isLoadingUser && !isUserError) onReady();
    isLoadingGame = false;
}

void GenericScene::onGetUser(const Models::UserModel&) {
    isUserError = false;
    if (!isLoadingGame && !isGameError) onReady();
    isLoadingUser = false;
}

void GenericScene::onGameError(const ErrorModel& error) {
    // `isLoadingGame` stays true after a failure, so a profile arriving later does not trigger
    // `onReady`. A retry has to run both requests again.
    isGameError = true;
    if (!showGenericError(error)) showError(error);
}

// Shows the plain dialog whatever the code. If the game request has reported a lost connection or
// a 401, that dialog is urgent and stays; if it reports later, it replaces this one.
void GenericScene::onGetUserError(const ErrorModel& error) {
    isUserError = true;
    showError(error);
}

void GenericScene::onRetryGetInfo() {
    getInfo();
}

// Static, so it needs no live screen. Both callbacks are taken by value and therefore stay valid
// in the coroutine across the `co_await`; a reference could dangle by then.
engine::Routine GenericScene::hasSeason(std::function<void(bool)> onSucess,
                                        std::function<void(bool)> onFailure) {
    // The two handlers are empty because the answer is read from `Models::Game` afterwards,
    // whether the request succeeded or not.
    co_await Models::Game::getGameInfo(&GenericScene::gameInfoSucess, &GenericScene::gameInfoError);
    // The season's end as the last answer left it (a failure keeps the last known season).
    if (Models::Game::seasonEnd() == PelkoJump::TimeSpan{}) {
        if (onFailure) onFailure(false);
    } else if (onSucess) {
        onSucess(true);
    }
}

// ---- Failures and alerts ---------------------------------------------------------------

bool GenericScene::showGenericError(const ErrorModel& error) {
    switch (error.Default.code) {
        case -1:
            // The connection-lost request, in the dialog drawn for being offline.
            alert(
                AlertKind::Offline, "Sorry!",
                "our Internet connection was lost. Please reconnect to continue using Tallywick.",
                "Quit", "Retry", [this] { doNothing(); }, [this] { retryLoginAgain(); }, false,
                false, true);
            return true;
        case 401:
            // The rejected token is deleted before the player is asked to sign in, so later
            // requests do not depend on it.
            Models::Requester::deleteApiToken();
            alert(
                AlertKind::WithTitle, "Sorry!", "You have to login.", "Quit", "login",
                [this] { onCancel(); }, [this] { login(); }, false, false, true);
            return true;
        default:
            return false;
    }
}

void GenericScene::onRequestError(const ErrorModel& error) {
    if (!showGenericError(error)) showError(error);
}

// The error's content is not used. Retry repeats both requests of `getInfo`, even if only one
// failed, because `onReady` needs a fresh pair.
void GenericScene::showError(const ErrorModel&) {
    showAlert(
        "Sorry!", "Please try again.", "Quit", "Retry", [this] { onCancel(); },
        [this] { onRetryGetInfo(); }, false, false);
}

void GenericScene::handleError(const std::string& error) {
    // "NOT_INSTALL" is matched exactly; any other text, including the sentence from `handleUrl`,
    // gives the general dialog, and the text itself is not shown.
    if (error == "NOT_INSTALL")
        showAlert(
            "Sorry!", "You have to install Tallywick first", "Quit", "Install",
            [this] { onCancel(); }, [this] { onInstall(); }, false, false);
    else
        showAlert(
            "Sorry!", "Please try again later.", "Quit", "Retry", [this] { onCancel(); },
            [this] { onSubmit(); }, false, false);
}

void GenericScene::onSubmit() {
    login();
}

// The unused parameter matches the bool that `hasSeason` hands to its callbacks. The empty cancel
// text makes the presenter leave that button out.
void GenericScene::showNoSeasonAlert(bool) {
    showAlert(
        "Sorry!",
        "It's not possible to play in this mode because there is no season active. If you "
        "want to play, go to the Practice mode",
        "", "OK", [this] { onCancel(); }, [this] { onCancel(); }, false, false);
}

void GenericScene::present(AlertRequest request) {
    // Requests from different screens meet in the session's one presenter, which is what lets
    // urgency be compared between them.
    Session::of(engine()).presenter().present(std::move(request));
}

void GenericScene::showAlert(const std::string& title, const std::string& description,
                             const std::string& cancelTxt, const std::string& submitTxt,
                             Action onCancel, Action onSubmit, bool hideCloseButton,
                             bool hideCancelButton) {
    alert(AlertKind::WithTitle, title, description, cancelTxt, submitTxt, std::move(onCancel),
          std::move(onSubmit), hideCloseButton, hideCancelButton);
}

// Title and both labels are set even when empty, so an empty label hides its button instead of
// keeping the template's text. `onClose` is left unset, as in the other requests built here, so
// the close button only dismisses.
void GenericScene::alert(AlertKind kind, const std::string& title, const std::string& description,
                         const std::string& cancelTxt, const std::string& submitTxt,
                         Action onCancel, Action onSubmit, bool hideCloseButton,
                         bool hideCancelButton, bool urgent) {
    AlertRequest r;
    r.urgent = urgent;
    r.kind = kind;
    r.title = title;
    r.description = description;
    r.cancel = cancelTxt;
    r.submit = submitTxt;
    r.onCancel = std::move(onCancel);
    r.onSubmit = std::move(onSubmit);
    r.hideCloseButton = hideCloseButton;
    r.hideCancelButton = hideCancelButton;
    present(std::move(r));
}

void GenericScene::showAlertNoTitle(const std::string& description, const std::string& cancelTxt,
                                    const std::string& submitTxt, Action onCancel, Action onSubmit,
                                    bool hideCloseButton, bool hideCancelButton) {
    // The title stays nullopt, so a title element, if the template has one, is left as it is.
    AlertRequest r;
    r.kind = AlertKind::NoTitle;
    r.description = description;
    r.cancel = cancelTxt;
    r.submit = submitTxt;
    r.onCancel = std::move(onCancel);
    r.onSubmit = std::move(onSubmit);
    r.hideCloseButton = hideCloseButton;
    r.hideCancelButton = hideCancelButton;
    present(std::move(r));
}

void GenericScene::showAlertSingleButton(const std::string& title, const std::string& description,
                                         const std::string& submitTxt, Action onSubmit) {
    AlertRequest r;
    r.kind = AlertKind::SingleButton;
    r.title = title;
    r.description = description;
    r.submit = submitTxt;
    r.onSubmit = std::move(onSubmit);
    // Hiding has to be asked for: the cancel text is absent, not empty, and the presenter removes
    // a button only for an empty one.
    r.hideCancelButton = true;
    present(std::move(r));
}

void GenericScene::showNotEnoughtTokensAlert(Action onCancel, Action onGetTokens,
                                             Action onFreePlay) {
    AlertRequest r;
    r.kind = AlertKind::NotEnoughTokens;
    r.title = "Sorry!";
    r.description = "You do not have enough tokens to play.";
    r.cancel = "Quit";
    r.onCancel = std::move(onCancel);
    // This flag travels with the two extra actions; the confirm text stays absent because the
    // choices here are free play and getting tokens.
    r.notEnoughtTokens = true;
    r.onFreePlay = std::move(onFreePlay);
    r.onGetTokens = std::move(onGetTokens);
    present(std::move(r));
}
