#pragma once
// Presents the screens' alert requests as real dialogs: one AlertModal at a time, over the
// active screen. A newer request replaces the one showing, except that an urgent dialog (the
// connection is lost, the sign-in is refused) is not replaced by a plain one: a failed
// profile load would otherwise hide, behind "Please try again.", the cause that the failed
// game information of the same reload reported. Every button of the dialog is
// bound so that the press first hides the dialog and then runs the request's action; a
// button given an empty text is left out (there is nothing to read on it). A request made
// while a scene load is pending waits for that scene, so it is not lost with the old one.
// The presenter lives on the session object and so outlives every screen.
#include <array>
#include <functional>
#include <optional>
#include <string>

#include "platform/scene.h"
#include "screens/alert_modal.h"

enum class AlertKind { WithTitle, NoTitle, SingleButton, NotEnoughTokens, Offline, Count };

struct AlertRequest {
    AlertKind kind = AlertKind::WithTitle;
    std::optional<std::string> title;
    std::string description;
    std::optional<std::string> cancel;
    std::optional<std::string> submit;
    AlertModal::Action onCancel, onSubmit, onClose;
    bool hideCloseButton = false;
    bool hideCancelButton = false;
    bool notEnoughtTokens = false;
    AlertModal::Action onFreePlay, onGetTokens;
    bool urgent = false;
};

class AlertPresenter : public engine::Behaviour {
  public:
    // One dialog template per kind (scene data, set by the content layer); a kind without a
    // template uses WithTitle's. Each builds a root that carries an AlertModal.
    static std::array<engine::Template, static_cast<size_t>(AlertKind::Count)> templates;
    // Drawn above every other canvas of a screen.
    static constexpr int kSortingOrder = 100;

    void present(AlertRequest request);
    // The dialog showing now, or null.
    AlertModal* current() const { return current_; }
    const AlertRequest* currentRequest() const { return current_ ? &shown_ : nullptr; }
    // Hides and removes the dialog showing, if any; a waiting request is dropped too.
    void dismiss();

    void update() override;
    void onDestroy() override;

  private:
    friend class AlertInstance;
    void showNow();
    void fitTexts(engine::GameObject& root);
    static constexpr int kMinFont = 16;
    AlertModal::Action bound(const AlertModal::Action& action);

    std::optional<AlertRequest> waiting_;
    AlertRequest shown_;
    AlertModal* current_ = nullptr;
    engine::GameObject* instance_ = nullptr;
};
