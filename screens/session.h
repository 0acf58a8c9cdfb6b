#pragma once
// The player's session: one object that outlives every scene load ("Session" in the
// persistent scene). Routines whose answers must outlive the screen that asked for them run
// here: the sign-in and the first game information and profile loads that the loading scene
// starts just before it is replaced, with the score resubmission among them. It also carries
// the alert presenter, so a dialog asked for by a screen that is going shows on the next.
#include "platform/engine.h"
#include "screens/alert_presenter.h"
#include "screens/generic_scene.h"

class Session : public GenericScene {
  public:
    // The engine's session, created on first use.
    static Session& of(engine::Engine& engine);
    // Null when none has been created.
    static Session* find(engine::Engine& engine);

    AlertPresenter& presenter() const { return *presenter_; }

    using GenericScene::getInfo;
    using GenericScene::login;
    using GenericScene::onDeepLinkActivated;

    // The screens reload on focus themselves; the session does not.
    void onApplicationFocus(bool) override {}
    // Links that reach the running game go through the session, whatever the screen.
    void awake() override;
    void onDestroy() override;

  protected:
    // The screens show what has arrived; the session has nothing more to do.
    void onReady() override {}

  private:
    AlertPresenter* presenter_ = nullptr;
    int linkListener_ = 0;
};
