#pragma once
// The modal alert dialog's behaviour. It sits on the dialog's root object, hides it when
// created, and fills and shows it in `show`. Paths below the root:
//   alertPanel/titleTxt                       title text (may be absent)
//   alertPanel/descriptionTxt                 message text
//   alertPanel/closeBut                       close button
//   alertPanel/buttonPanel/cancelBut, okBut   cancel and confirm buttons, text on the same object
//   alertPanel/buttonPanel/freePlayBtn, getTokensBtn
// Click handlers are added by every `show` and never removed, and a press never hides the
// dialog by itself: whoever shows it decides (AlertPresenter hides it on any press).
#include <functional>
#include <optional>
#include <string>

#include "platform/scene.h"
#include "platform/ui.h"

class AlertModal : public engine::Behaviour {
  public:
    using Action = std::function<void()>;
    using OptionalText = std::optional<std::string>;

    void awake() override;

    // An absent text (nullopt) leaves its element as it is; an absent action makes its button
    // do nothing.
    void show(const OptionalText& title, const std::string& description, const OptionalText& cancel,
              const OptionalText& submit, Action cancelCallback, Action submitCallback,
              Action closeCallback, bool hideCloseButton, bool hideCancelButton,
              bool notEnoughtTokens = false, Action freePlayCallback = {},
              Action getTokensCallback = {});
    void hide();
    // Bound to a practice button: starts a run.
    void PracticeBtn();

  private:
    void onCancel();
    void onSubmit();
    void onClose();
    void onFreePlay();
    void onGetTokens();
    engine::Button* buttonAt(const char* path) const;
    engine::Text* textAt(const char* path) const;

    Action onCancelCallback, onSubmitCallback, onCloseCallback, onGetTokensCallback,
        onFreePlayCallback;
    engine::Text* cancelTxt = nullptr;
    engine::Text* submitTxt = nullptr;
    engine::Text* titleTxt = nullptr;
    engine::Text* descriptionTxt = nullptr;
    engine::Button* cancelButton = nullptr;
    engine::Button* submitButton = nullptr;
    engine::Button* closeButton = nullptr;
};
