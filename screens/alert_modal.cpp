/*
 * Fills in and shows a dialog whose parts are found by their paths below this object. awake()
 * finds the close button and description and hides the dialog; show() sets the texts, stores the
 * caller's callbacks, connects the buttons and makes it visible. A click goes through a private
 * handler to the stored callback. The handlers don't close the dialog themselves, so a callback
 * that should do so has to call hide().
 */
#include "screens/alert_modal.h"

#include "service/constants.h"

using engine::Button;
using engine::Text;

// Null when either the path or the Button is missing, so callers test the result and a layout
// without that part still works.
Button* AlertModal::buttonAt(const char* path) const {
    auto* o = gameObject().child(path);
    return o ? o->getComponent<Button>() : nullptr;
}

Text* AlertModal::textAt(const char* path) const {
    auto* o = gameObject().child(path);
    return o ? o->getComponent<Text>() : nullptr;
}

void AlertModal::awake() {
    closeButton = buttonAt("alertPanel/closeBut");
    descriptionTxt = textAt("alertPanel/descriptionTxt");
    gameObject().setActive(false);
}

// A missing title, cancel or submit text leaves that part as it was. The callback belonging to a
// missing cancel or submit text is dropped too.
void AlertModal::show(const OptionalText& title, const std::string& description,
                      const OptionalText& cancel, const OptionalText& submit, Action cancelCallback,
                      Action submitCallback, Action closeCallback, bool hideCloseButton,
                      bool hideCancelButton, bool notEnoughtTokens, Action freePlayCallback,
                      Action getTokensCallback) {
    if (title) {
        titleTxt = textAt("alertPanel/titleTxt");
        if (titleTxt) titleTxt->text = *title;
    }
    onCloseCallback = std::move(closeCallback);
    if (descriptionTxt) descriptionTxt->text = description;
    if (cancel) {
        cancelButton = buttonAt("alertPanel/buttonPanel/cancelBut");
        // Same path as the button: the label is a Text on the button's own object.
        cancelTxt = textAt("alertPanel/buttonPanel/cancelBut");
        if (cancelTxt) cancelTxt->text = *cancel;
        // The listener captures this and reads the callback member at the time of the click, so
        // storing the callback after connecting is fine.
        if (cancelButton) cancelButton->onClick.addListener([this] { onCancel(); });
        onCancelCallback = std::move(cancelCallback);
    }
    if (submit) {
        onSubmitCallback = std::move(submitCallback);
        submitButton = buttonAt("alertPanel/buttonPanel/okBut");
        submitTxt = textAt("alertPanel/buttonPanel/okBut");
        if (submitTxt) submitTxt->text = *submit;
        if (submitButton) submitButton->onClick.addListener([this] { onSubmit(); });
    }
    if (hideCloseButton) {
        if (closeButton) closeButton->gameObject().setActive(false);
    } else if (closeButton) {
        closeButton->onClick.addListener([this] { onClose(); });
    }
    if (hideCancelButton) {
        // Shown without a cancel text, a fresh dialog has not found its cancel button yet:
        // it is looked up by its path.
        if (!cancelButton) cancelButton = buttonAt("alertPanel/buttonPanel/cancelBut");
        if (cancelButton) cancelButton->gameObject().setActive(false);
    }
    // Without this flag, the free play and get tokens callbacks are ignored.
    if (notEnoughtTokens) {
        if (auto* b = buttonAt("alertPanel/buttonPanel/freePlayBtn"))
            b->onClick.addListener([this] { onFreePlay(); });
        if (auto* b = buttonAt("alertPanel/buttonPanel/getTokensBtn"))
            b->onClick.addListener([this] { onGetTokens(); });
        onGetTokensCallback = std::move(getTokensCallback);
        onFreePlayCallback = std::move(freePlayCallback);
    }
    // Activated last, once texts and buttons are set.
    gameObject().setActive(true);
}

void AlertModal::hide() {
    gameObject().setActive(false);
}

void AlertModal::PracticeBtn() {
    scenes().loadScene(PelkoJump::Constants::GAME_SCENE);
}

namespace {
// Lets callers leave out callbacks: an empty one makes the click do nothing.
void run(const AlertModal::Action& a) {
    if (a) a();
}
}  // namespace

void AlertModal::onCancel() {
    run(onCancelCallback);
}
void AlertModal::onSubmit() {
    run(onSubmitCallback);
}
void AlertModal::onClose() {
    run(onCloseCallback);
}
void AlertModal::onFreePlay() {
    run(onFreePlayCallback);
}
void AlertModal::onGetTokens() {
    run(onGetTokensCallback);
}
