/*
 * Moves a scroll rect's content and works out which of its rows meet the viewport. The content's
 * local position y holds the scroll offset, and applyOffset() copies it into the RectTransform
 * that places the content. lateUpdate() lays the rows out again when their count changed, then
 * turns a drag, wheel, keys, spring or glide into a new offset. layoutNow() records the row tops
 * that visibleRows() searches, and visibleChildren() hands that range to whoever walks the UI.
 * Offsets are in reference pixels, pointer positions in screen pixels, so scale() stands between
 * them.
 */
#include <algorithm>
#include <cmath>

#include "platform/engine.h"
#include "platform/input.h"
#include "platform/ui.h"

namespace engine {

namespace {
// Gives back the object's RectTransform, adding one if it has none; a null object gives null.
RectTransform* rectOf(GameObject* o) {
    if (!o) return nullptr;
    if (auto* r = o->getComponent<RectTransform>()) return r;
    return &o->addComponent<RectTransform>();
}

// Critically damped spring towards `target`, taking about `smoothTime` seconds.
float smoothDamp(float current, float target, float& velocity, float smoothTime, float dt) {
    // An elasticity of 0 would divide by zero in the next step.
    smoothTime = std::max(0.0001f, smoothTime);
    float omega = 2.0f / smoothTime;
    float x = omega * dt;
    // Approximates exp(-x) and stays between 0 and 1 however long the frame. With dt 0 it is 1,
    // and the position comes back unchanged.
    float decay = 1.0f / (1.0f + x + 0.48f * x * x + 0.235f * x * x * x);
    float change = current - target;
    float temp = (velocity + omega * change) * dt;
    velocity = (velocity - omega * temp) * decay;
    return target + (change + temp) * decay;
}
}  // namespace

// Rects that only touch count as not meeting. For example {0, 0, 100, 100} and {50, 20, 100, 50}
// give {50, 20, 50, 50}.
Rect intersect(const Rect& a, const Rect& b) {
    float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
    float x1 = std::min(a.x + a.width, b.x + b.width),
          y1 = std::min(a.y + a.height, b.y + b.height);
    if (x1 <= x0 || y1 <= y0) return {x0, y0, 0, 0};
    return {x0, y0, x1 - x0, y1 - y0};
}

const ScrollRect* viewportOf(const GameObject& o) {
    auto* s = o.getComponent<ScrollRect>();
    return s && s->content ? s : nullptr;
}

ScrollRect::Range visibleChildren(const GameObject& o) {
    const auto& children = o.transform.children();
    if (const Transform* parent = o.transform.parent())
        if (const ScrollRect* s = viewportOf(parent->gameObject()); s && s->content == &o) {
            ScrollRect::Range r = s->visibleRows();
            // The range comes from the last layout, so rows removed since then could leave it
            // reaching past the children.
            r.last = std::min(r.last, children.size());
            r.first = std::min(r.first, r.last);
            return r;
        }
    return {0, children.size()};
}

// Takes the nearest Canvas at or above this object; with none, one reference pixel is one screen
// pixel.
float ScrollRect::scale() const {
    for (const Transform* t = &gameObject().transform; t; t = t->parent())
        if (auto* c = t->gameObject().getComponent<Canvas>()) return c->scale();
    return 1.0f;
}

Rect ScrollRect::viewportRect() const {
    auto* r = gameObject().getComponent<RectTransform>();
    return r ? r->screenRect() : Rect{};
}

float ScrollRect::viewportHeight() const {
    return viewportRect().height / scale();
}

float ScrollRect::maxOffset() const {
    return std::max(0.0f, contentHeight_ - viewportHeight());
}

float ScrollRect::scrollOffset() const {
    return content ? content->transform.localPosition().y : 0.0f;
}

void ScrollRect::setScrollOffset(float offset) {
    if (!content) return;
    Vec3 p = content->transform.localPosition();
    content->transform.setLocalPosition({p.x, offset, p.z});
    applyOffset();
}

// Must follow every change of the local position or of the content's rect, or the rows would be
// placed by a stale offset.
void ScrollRect::applyOffset() {
    if (auto* r = rectOf(content)) r->offset = {0, content->transform.localPosition().y};
}

float ScrollRect::verticalNormalizedPosition() const {
    float hidden = contentHeight_ - viewportHeight();
    float offset = scrollOffset();
    if (hidden <= 0) return offset < hidden ? 1.0f : 0.0f;
    return 1.0f - offset / hidden;
}

void ScrollRect::setVerticalNormalizedPosition(float value) {
    // With a maxOffset() of 800, a value of 0.25 becomes offset 600. The velocity is cleared so
    // that an earlier glide doesn't carry the list away from the new position.
    setScrollOffset((1.0f - value) * maxOffset());
    velocity_ = 0;
}

// Walks the rows once, adding up heights. Rows 100 and 50 high with spacing 16 get tops 0 and 116,
// and a content height of 166.
void ScrollRect::layoutNow() {
    if (!content) return;
    const auto& rows = content->transform.children();
    tops_.resize(rows.size());
    float y = 0;
    bool any = false;
    for (size_t i = 0; i < rows.size(); ++i) {
        tops_[i] = y;
        GameObject& row = rows[i]->gameObject();
        auto* r = row.getComponent<RectTransform>();
        // A skipped row still has its entry in tops_, equal to the next row's top, so that indices
        // keep matching sibling order.
        if (!r || !row.activeSelf()) continue;
        r->anchorMin.y = r->anchorMax.y = 1;
        r->pivot.y = 1;
        // Negative because y grows upwards while the rows run down from the content's top edge.
        r->offset.y = -y;
        y += r->size.y + spacing;
        any = true;
    }
    contentHeight_ = any ? y - spacing : 0;
    if (auto* c = rectOf(content)) {
        c->anchorMin = {0, 1};
        c->anchorMax = {1, 1};
        c->pivot = {0.5f, 1};
        // Width 0 is added to the stretched anchors, so the content is exactly as wide as the
        // viewport.
        c->size = {0, contentHeight_};
    }
    applyOffset();
    layoutCount_ = rows.size();
}

// Binary searches over tops_, which needs them in ascending order. With tops 0, 116, 232, 348,
// offset 120 and a viewport 200 high, the range is [1, 3): row 1 is the last to start at or above
// 120, row 3 the first to start at or below 320.
ScrollRect::Range ScrollRect::visibleRows() const {
    if (tops_.empty()) return {};
    float top = scrollOffset(), bottom = top + viewportHeight();
    auto after = std::upper_bound(tops_.begin(), tops_.end(), top);
    size_t first = after == tops_.begin() ? 0 : size_t(after - tops_.begin()) - 1;
    size_t last = size_t(std::lower_bound(tops_.begin(), tops_.end(), bottom) - tops_.begin());
    return {first, std::max(first, last)};
}

// Resistance grows with the pull, and the result never reaches the viewport height: in a view of
// 400, a pull of 400 shows as about 142.
float ScrollRect::rubber(float overStretch) const {
    float view = std::max(1.0f, viewportHeight());
    return (1.0f - 1.0f / (overStretch * 0.55f / view + 1.0f)) * view;
}

float ScrollRect::clampedTarget(float offset) const {
    return std::clamp(offset, 0.0f, maxOffset());
}

void ScrollRect::pointerDown(Vec2 screen) {
    pressed_ = true;
    dragging_ = false;
    moved_ = false;
    pressAt_ = screen;
    // Equal values make the first frame's correction for content moved from outside start from
    // zero.
    pressOffset_ = lastOffset_ = scrollOffset();
    velocity_ = 0;
    springVelocity_ = 0;
}

void ScrollRect::detaching() {
    // The input system keeps a raw pointer to the pressed scroll rect, which must not outlive this
    // component.
    if (auto* ui = engine().find<UiInputSystem>()) ui->forget(this);
}

void ScrollRect::lateUpdate() {
    if (!content) return;
    if (layoutCount_ != content->transform.children().size()) layoutNow();
    Input& in = input();
    float dt = time().unscaledDeltaTime;
    float offset = scrollOffset();
    // A screen that moved the content itself during a drag moves the drag's origin along.
    if (pressed_) pressOffset_ += offset - lastOffset_;
    const float lo = 0, hi = maxOffset();

    // velocity_ survives the release and becomes the glide. moved_ stays set until the next press,
    // so swallowsClick() can still tell a drag from a click.
    if (pressed_ && !in.getMouseButton(0)) pressed_ = dragging_ = false;
    if (pressed_) {
        Vec2 p = in.mousePosition();
        float dy = p.y - pressAt_.y;
        // Once past the threshold the content follows the pointer from where it was pressed.
        if (!dragging_ && std::abs(dy) >= dragThreshold) dragging_ = moved_ = true;
        if (dragging_) {
            float target = pressOffset_ + dy / scale();
            if (movementType == MovementType::Elastic) {
                if (target < lo)
                    target = lo - rubber(lo - target);
                else if (target > hi)
                    target = hi + rubber(target - hi);
            } else if (movementType == MovementType::Clamped) {
                target = std::clamp(target, lo, hi);
            }
            if (dt > 0) {
                float now = (target - offset) / dt;
                // Blends in a tenfold share of dt, 20% for a 0.02 s frame, so one jerky frame
                // doesn't decide the speed of the glide.
                velocity_ += (now - velocity_) * std::min(1.0f, dt * 10);
            }
            offset = target;
        }
    } else {
        float step = 0;
        if (float wheel = in.mouseScrollDelta();
            wheel != 0 && viewportRect().contains(in.mousePosition())) {
            auto* ui = engine().find<UiInputSystem>();
            // The wheel counts only if the topmost target under the pointer is this object or lies
            // below it in the tree, so a panel covering the list keeps the wheel from it.
            Component* hit = ui ? ui->hitTest(engine(), in.mousePosition()) : nullptr;
            for (const Transform* t = hit ? &hit->gameObject().transform : nullptr; t;
                 t = t->parent())
                if (&t->gameObject() == &gameObject()) {
                    step -= wheel * scrollSensitivity;
                    break;
                }
        }
        if (keyboard) {
            // An arrow key moves by the distance between the first two row tops, spacing included.
            float row = tops_.size() > 1 ? tops_[1] - tops_[0] : scrollSensitivity;
            if (in.getKeyDown(Key::UpArrow)) step -= row;
            if (in.getKeyDown(Key::DownArrow)) step += row;
            if (in.getKeyDown(Key::PageUp)) step -= viewportHeight();
            if (in.getKeyDown(Key::PageDown)) step += viewportHeight();
        }
        if (step != 0) {
            offset += step;
            // Steps stop at the ends even in elastic mode; only a drag gets the rubber stretch.
            if (movementType != MovementType::Unrestricted) offset = clampedTarget(offset);
            velocity_ = 0;
        }
        bool outside = offset < lo || offset > hi;
        if (movementType == MovementType::Elastic && outside) {
            velocity_ = 0;
            float target = clampedTarget(offset);
            offset = smoothDamp(offset, target, springVelocity_, elasticity, dt);
            // The spring only approaches its target, so the last half pixel is snapped.
            if (std::abs(offset - target) < 0.5f) {
                offset = target;
                springVelocity_ = 0;
            }
        } else if (inertia && velocity_ != 0) {
            velocity_ *= std::pow(decelerationRate, dt);
            // Decay alone would never reach zero.
            if (std::abs(velocity_) < 1) velocity_ = 0;
            offset += velocity_ * dt;
        } else {
            velocity_ = 0;
        }
        if (movementType == MovementType::Clamped) {
            float c = clampedTarget(offset);
            if (c != offset) velocity_ = 0;
            offset = c;
        }
    }
    setScrollOffset(offset);
    // The next frame compares against this to notice an offset changed by other code during a
    // press.
    lastOffset_ = offset;
}

}  // namespace engine
