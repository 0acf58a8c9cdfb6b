#pragma once
// The screen base of the screens that work with the signed-in player (loading, leaderboard,
// how to play, and the session): sign-in through the companion app by links, the game
// information and the profile loaded side by side with onReady after both, failures mapped
// by their code, the season check, and the alert requests (presented by AlertPresenter).
//
// Link protocol: the game opens "tallywick://game?id=1" (only when the companion app is
// installed) or the store page "market://details?id=" + the release package id; the app
// answers with a link whose query, the text after the first "?" up to the next "?" or the
// end, is the sign-in token. Neither a link nor a token is ever written to the log.
#include <functional>
#include <string>

#include "platform/scene.h"
#include "screens/alert_presenter.h"
#include "service/error_model.h"
#include "service/user_model.h"

class GenericScene : public engine::Behaviour {
  public:
    // A sign-in with the token of an incoming link is under way; login() does nothing then.
    bool deeplinkActive = false;

    void onApplicationFocus(bool focused) override;

    void retryLoginAgain();
    void openURL(const std::string& linkToOpen);
    void onAppNotInstalled();
    void openAppStore();
    void showNoSeasonAlert(bool hasSeason);
    void doNothing() {}

    // Whether a season is running, from a fresh game information request (or the last known
    // one if it fails): onSucess(true) or onFailure(false).
    static engine::Routine hasSeason(std::function<void(bool)> onSucess,
                                     std::function<void(bool)> onFailure);
    static void gameInfoSucess() {}
    static void gameInfoError(const Models::ErrorModel&) {}

    // The token part of a link: after the first "?" up to the next "?" or the end; empty
    // when the link has no "?".
    static std::string tokenOf(const std::string& url);

    // The host activity's calls by method name ("handleAndroidUrl", "handleAndroidError");
    // false for any other name.
    bool sendMessage(const std::string& method, const std::string& argument) override;

  protected:
    // The game information and the profile requested by getInfo have both arrived.
    virtual void onReady() = 0;

    void login();
    void onDeepLinkActivated(const std::string& url);
    void getInfo();
    void onGetUser(const Models::UserModel& user);
    void onGetUserError(const Models::ErrorModel& error);
    void onRequestError(const Models::ErrorModel& error);
    bool showGenericError(const Models::ErrorModel& error);
    void handleError(const std::string& error);

    using Action = std::function<void()>;
    void showAlert(const std::string& title, const std::string& description,
                   const std::string& cancelTxt, const std::string& submitTxt, Action onCancel,
                   Action onSubmit, bool hideCloseButton, bool hideCancelButton);
    void showAlertNoTitle(const std::string& description, const std::string& cancelTxt,
                          const std::string& submitTxt, Action onCancel, Action onSubmit,
                          bool hideCloseButton, bool hideCancelButton);
    void showAlertSingleButton(const std::string& title, const std::string& description,
                               const std::string& submitTxt, Action onSubmit);
    void showNotEnoughtTokensAlert(Action onCancel, Action onGetTokens, Action onFreePlay);

    bool isLoadingGame = false;
    bool isLoadingUser = false;
    bool isGameError = true;
    bool isUserError = true;
    std::string deeplinkURL;

  private:
    void handleUrl(const std::string& url);
    void onLogin(const std::string& token);
    void onLoginError(const Models::ErrorModel& error);
    void retryLogin();
    void handleAndroidUrl(const std::string& token);
    void handleAndroidError(const std::string& error);
    bool IsPackageInstalled(const std::string& packageName);
    void onGameInfo();
    void onGameError(const Models::ErrorModel& error);
    void onRetryGetInfo();
    void showError(const Models::ErrorModel& error);
    void onCancel() {}
    void onInstall() {}
    void onSubmit();
    void present(AlertRequest request);
    void alert(AlertKind kind, const std::string& title, const std::string& description,
               const std::string& cancelTxt, const std::string& submitTxt, Action onCancel,
               Action onSubmit, bool hideCloseButton, bool hideCancelButton, bool urgent = false);
};
