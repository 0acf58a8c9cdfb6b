#include "platform/ui.h"

#include <algorithm>

#include "platform/engine.h"

namespace engine {

namespace {
const Canvas* canvasOf(const GameObject& o) {
    for (const Transform* t = &o.transform; t; t = t->parent())
        if (auto* c = t->gameObject().getComponent<Canvas>()) return c;
    return nullptr;
}

RectTransform& ensureRect(GameObject& o) {
    if (auto* r = o.getComponent<RectTransform>()) return *r;
    return o.addComponent<RectTransform>();
}
}  // namespace

Rect RectTransform::screenRect() const {
    const GameObject& o = gameObject();
    RenderWorld* world = o.engine().find<RenderWorld>();
    Rect screen{0, 0, world ? float(world->screenWidth) : 540.0f,
                world ? float(world->screenHeight) : 960.0f};
    if (o.getComponent<Canvas>()) return screen;
    if (o.getComponent<SafeArea>()) return world ? world->safeArea : screen;
    Rect p = screen;
    for (const Transform* t = o.transform.parent(); t; t = t->parent())
        if (auto* r = t->gameObject().getComponent<RectTransform>()) {
            p = r->screenRect();
            break;
        }
    const Canvas* canvas = canvasOf(o);
    float s = canvas ? canvas->scale() : 1.0f;
    float ax0 = p.x + anchorMin.x * p.width, ax1 = p.x + anchorMax.x * p.width;
    float ay0 = p.y + anchorMin.y * p.height, ay1 = p.y + anchorMax.y * p.height;
    float w = (ax1 - ax0) + size.x * s, h = (ay1 - ay0) + size.y * s;
    float px = ax0 + (ax1 - ax0) * pivot.x + offset.x * s;
    float py = ay0 + (ay1 - ay0) * pivot.y + offset.y * s;
    return {px - pivot.x * w, py - pivot.y * h, w, h};
}

void Canvas::attached() {
    ensureRect(gameObject());
    world_ = &renderWorld(engine());
    world_->canvases_.push_back(this);
}

void Canvas::detaching() {
    if (world_) std::erase(world_->canvases_, this);
    world_ = nullptr;
}

float Canvas::scale() const {
    RenderWorld* w = gameObject().engine().find<RenderWorld>();
    return w && referenceHeight > 0 ? float(w->screenHeight) / referenceHeight : 1.0f;
}

void Text::attached() {
    ensureRect(gameObject());
}
void Image::attached() {
    ensureRect(gameObject());
}
void Button::attached() {
    ensureRect(gameObject());
}

namespace {
// Buttons in draw order: canvases by sorting order, each tree depth first.
void collectButtons(GameObject& o, std::vector<Button*>& out) {
    if (!o.activeSelf()) return;
    if (auto* b = o.getComponent<Button>(); b && b->interactable) out.push_back(b);
    for (auto* c : o.transform.children()) collectButtons(c->gameObject(), out);
}
}  // namespace

bool dispatchUiInput(Engine& engine) {
    Input& in = engine.input();
    bool down = in.getMouseButtonDown(0), up = in.getMouseButtonUp(0);
    if (!down && !up) return false;
    auto* world = engine.find<RenderWorld>();
    if (!world) return false;
    std::vector<Canvas*> canvases;
    for (auto* c : world->canvases())
        if (c->enabled && c->gameObject().activeInHierarchy()) canvases.push_back(c);
    std::stable_sort(canvases.begin(), canvases.end(),
                     [](Canvas* a, Canvas* b) { return a->sortingOrder < b->sortingOrder; });
    std::vector<Button*> buttons;
    for (auto* c : canvases) collectButtons(c->gameObject(), buttons);
    Button* hit = nullptr;
    for (auto* b : buttons)
        if (b->gameObject().getComponent<RectTransform>()->screenRect().contains(
                in.mousePosition()))
            hit = b;  // later ones are drawn on top
    if (down) {
        for (auto* b : buttons) b->armed_ = false;
        if (hit) hit->armed_ = true;
    }
    if (up && hit && hit->armed_ && hit->onClick) {
        hit->armed_ = false;
        auto click = hit->onClick;  // the handler may destroy the button
        click();
    }
    return down && hit != nullptr;
}

}  // namespace engine
