/*
 * Signs the player in behind a menu load that has already been requested, and gives the stored
 * scores their starting values once. The same step runs again whenever the app gains focus, so
 * one-time work in it needs a guard of its own, as the NewGame flag is for the scores.
 */
#include "screens/loading_script.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "screens/session.h"
#include "service/auth.h"
#include "service/constants.h"

using PelkoJump::Constants;

void LoadingScript::start() {
    scenes().loadScene(Constants::HOME_SCENE);
    initApp();
}

void LoadingScript::onApplicationFocus(bool focused) {
    if (focused) initApp();
}

void LoadingScript::initApp() {
    Session& session = Session::of(engine());
    const std::string& link = engine().app().absoluteURL();
    if (!link.empty()) {
        // The link carries a sign-in token: it is never written to the log.
        engine::log::info("handle deeplink! ");
        session.onDeepLinkActivated(link);
    } else if (Models::Auth::isLogin()) {
        engine::log::info("is logged in");
        session.getInfo();
    } else {
        engine::log::info("login");
        session.login();
    }
    // NewGame turns to 1 on the first pass, so later passes, including those on focus, keep the
    // player's scores.
    if (settings().getInt("NewGame") == 0) {
        InitScoreData();
        settings().setInt("NewGame", 1);
    }
}

void LoadingScript::InitScoreData() {
    settings().setInt("BestScore", 0);
    settings().setInt("CoinsInGame", 0);
    settings().setInt("ScoreInGame", 0);
}

void LoadingScript::onReady() {
    startRoutine(transition());
}

engine::Routine LoadingScript::transition() {
    if (animator) animator->setBool("Transition", true);
    // Without an image the wait ends at once; otherwise alpha must equal 1 exactly, so 0.99 keeps
    // it waiting.
    co_await engine::WaitUntil([this] { return !fadeImage || fadeImage->color.a == 1.0f; });
    scenes().loadScene(Constants::HOME_SCENE);
}

void LoadingScript::update() {
    if (input().getKeyDown(engine::Key::Escape)) engine().app().quit();
}
