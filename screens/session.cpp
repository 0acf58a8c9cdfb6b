/*
 * Finds or builds the single session object in the persistent scene, and ties its link listener to
 * its own lifetime.
 */
#include "screens/session.h"

namespace {
constexpr const char* kObjectName = "Session";
}

Session* Session::find(engine::Engine& engine) {
    auto* scene = engine.scenes().persistentSceneIfAny();
    if (!scene) return nullptr;
    for (auto& o : scene->objects())
        if (auto* s = o->getComponent<Session>()) return s;
    return nullptr;
}

Session& Session::of(engine::Engine& engine) {
    if (auto* s = find(engine)) return *s;
    engine::GameObject& o = engine.scenes().persistentScene().createObject(kObjectName);
    auto& presenter = o.addComponent<AlertPresenter>();
    auto& session = o.addComponent<Session>();
    // The presenter accessor dereferences this pointer, so a session has to be created here to be
    // usable.
    session.presenter_ = &presenter;
    return session;
}

void Session::awake() {
    linkListener_ = engine().app().addLinkListener(
        [this](const std::string& url) { onDeepLinkActivated(url); });
}

// The listener captures this object, so it must not outlive it.
void Session::onDestroy() {
    if (linkListener_) engine().app().removeLinkListener(linkListener_);
    linkListener_ = 0;
}
