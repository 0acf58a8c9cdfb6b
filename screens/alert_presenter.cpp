/*
 * Keeps one dialog alive and replaces it on request. A request is parked in `waiting_` by
 * `present` and turned into an object by `showNow`, at once or from `update` when a scene load has
 * finished. The dialog belongs to the scene, not to the presenter, so the two hold pointers to
 * each other through `AlertInstance`, and whichever goes first clears the other's.
 */
#include "screens/alert_presenter.h"

#include "platform/engine.h"
#include "platform/log.h"

std::array<engine::Template, static_cast<size_t>(AlertKind::Count)> AlertPresenter::templates;

// Rides on a presented dialog and tells the presenter when it goes with its scene.
class AlertInstance : public engine::Behaviour {
  public:
    explicit AlertInstance(AlertPresenter& p) : presenter_(&p) {}
    void onDestroy() override {
        // The comparison lets only the dialog now on show clear the pointers.
        if (presenter_ && presenter_->instance_ == &gameObject()) {
            presenter_->instance_ = nullptr;
            presenter_->current_ = nullptr;
        }
    }
    AlertPresenter* presenter_;
};

void AlertPresenter::present(AlertRequest request) {
    // A waiting request will replace the dialog on show, so when there is one, its urgency alone
    // decides.
    bool urgentAhead = (waiting_ && waiting_->urgent) || (current_ && !waiting_ && shown_.urgent);
    if (urgentAhead && !request.urgent) return;
    waiting_ = std::move(request);
    if (!scenes().loadPending() && scenes().activeScene()) showNow();
}

void AlertPresenter::update() {
    if (waiting_ && !scenes().loadPending() && scenes().activeScene()) showNow();
}

AlertModal::Action AlertPresenter::bound(const AlertModal::Action& action) {
    // Dismissing first matters when the action presents another dialog: the other way round,
    // `dismiss` would remove the new one.
    return [this, action] {
        dismiss();
        if (action) action();
    };
}

void AlertPresenter::dismiss() {
    waiting_.reset();
    if (!instance_) return;
    if (current_) current_->hide();
    // The link is cut before the destroy, so the old dialog's `onDestroy` no longer reaches the
    // presenter.
    if (auto* link = instance_->getComponent<AlertInstance>()) link->presenter_ = nullptr;
    engine().destroy(*instance_);
    instance_ = nullptr;
    current_ = nullptr;
}

void AlertPresenter::showNow() {
    // Moved out first because `dismiss` resets `waiting_`.
    AlertRequest r = std::move(*waiting_);
    dismiss();
    const auto& kindTemplate = templates[static_cast<size_t>(r.kind)];
    // Index 0 is `WithTitle`, the fallback for a kind without a template.
    const auto& t = kindTemplate ? kindTemplate : templates[0];
    if (!t) {
        engine::log::error("AlertPresenter: no dialog template; the alert is not shown");
        return;
    }
    engine::Scene& scene = *scenes().activeScene();
    engine::GameObject& root = scene.instantiate(t, {0, 0, 0});
    auto* modal = root.getComponent<AlertModal>();
    if (!modal) {
        engine::log::error("AlertPresenter: the dialog template carries no AlertModal");
        engine().destroy(root);
        return;
    }
    if (auto* canvas = root.getComponent<engine::Canvas>()) canvas->sortingOrder = kSortingOrder;
    root.addComponent<AlertInstance>(*this);
    instance_ = &root;
    current_ = modal;
    shown_ = r;
    modal->show(r.title, r.description, r.cancel, r.submit, bound(r.onCancel), bound(r.onSubmit),
                bound(r.onClose), r.hideCloseButton, r.hideCancelButton, r.notEnoughtTokens,
                bound(r.onFreePlay), bound(r.onGetTokens));
    // Absent and empty differ: nullopt keeps the button, "" hides it. `showNoSeasonAlert` passes
    // "" as cancel, so only its OK button remains in the panel.
    for (auto [text, path] : {std::pair{&r.cancel, "alertPanel/buttonPanel/cancelBut"},
                              std::pair{&r.submit, "alertPanel/buttonPanel/okBut"}})
        if (*text && (*text)->empty())
            if (auto* o = root.child(path)) o->setActive(false);
    fitTexts(root);
    // The keyboard starts on the confirm button, so Return answers the dialog.
    if (auto* ui = engine::uiInput(engine()))
        if (auto* ok = root.child("alertPanel/buttonPanel/okBut"); ok && ok->activeInHierarchy())
            ui->setFocus(ok->getComponent<engine::Button>());
}

// Texts come from the requests, so each is fitted to its place when shown: a long message
// or a long button label is set smaller instead of running out of its rect.
void AlertPresenter::fitTexts(engine::GameObject& root) {
    for (const char* path :
         {"alertPanel/titleTxt", "alertPanel/descriptionTxt", "alertPanel/buttonPanel/okBut",
          "alertPanel/buttonPanel/cancelBut", "alertPanel/buttonPanel/freePlayBtn",
          "alertPanel/buttonPanel/getTokensBtn"}) {
        auto* o = root.child(path);
        auto* t = o ? o->getComponent<engine::Text>() : nullptr;
        if (!t || t->text.empty()) continue;
        // On a button the label stays on one line, clear of the rounded ends.
        bool button = o->getComponent<engine::Button>() != nullptr;
        t->fontSize =
            engine::fitFontSize(*t, t->fontSize, kMinFont, button ? 40.0f : 0.0f, !button);
    }
}

void AlertPresenter::onDestroy() {
    // The dialog may outlive the presenter, so its link must not keep pointing here.
    if (instance_)
        if (auto* link = instance_->getComponent<AlertInstance>()) link->presenter_ = nullptr;
    instance_ = nullptr;
    current_ = nullptr;
}
