/*
 * Adds cameras and sprites to the engine's one RenderWorld when they attach and takes them out
 * when they detach, and does the view and bounds arithmetic. A sprite remembers its index in the
 * world's list, so leaving blanks one slot without a search; the holes close when sprites() is
 * next read. World pointers are null outside attachment, and the camera then reports a screen of
 * zero size.
 */
#include "platform/render.h"

#include <algorithm>
#include <cmath>

#include "platform/engine.h"

namespace engine {

RenderWorld& renderWorld(Engine& engine) {
    if (auto* w = engine.find<RenderWorld>()) return *w;
    return engine.provide(std::make_unique<RenderWorld>());
}

Camera* RenderWorld::mainCamera() const {
    for (auto* c : cameras_)
        if (c->enabled && c->gameObject().compareTag("MainCamera") &&
            c->gameObject().activeInHierarchy())
            return c;
    return nullptr;
}

// ---- Camera ----------------------------------------------------------------------------

void Camera::attached() {
    world_ = &renderWorld(engine());
    world_->cameras_.push_back(this);
}

void Camera::detaching() {
    if (world_) std::erase(world_->cameras_, this);
    world_ = nullptr;
}

int Camera::pixelWidth() const {
    return world_ ? world_->screenWidth : 0;
}
int Camera::pixelHeight() const {
    return world_ ? world_->screenHeight : 0;
}

// On a 540 by 960 screen with orthographicSize 5 this gives 5 * 540 / 960 = 2.8125.
float Camera::halfWidth() const {
    int h = pixelHeight();
    return h > 0 ? orthographicSize * static_cast<float>(pixelWidth()) / static_cast<float>(h) : 0;
}

Vec3 Camera::screenToWorldPoint(Vec3 s) const {
    Vec3 c = transform().position();
    float w = static_cast<float>(pixelWidth()), h = static_cast<float>(pixelHeight());
    if (w <= 0 || h <= 0) return c;
    // Each pixel coordinate is mapped to -1..1 across the screen, then scaled by the half extent.
    // At width 540, x = 405 gives 0.75 * 2 - 1 = 0.5, halfway from the centre to the right edge.
    return {c.x + (s.x / w * 2 - 1) * halfWidth(), c.y + (s.y / h * 2 - 1) * orthographicSize,
            c.z + s.z};
}

Vec3 Camera::worldToScreenPoint(Vec3 p) const {
    Vec3 c = transform().position();
    float w = static_cast<float>(pixelWidth()), h = static_cast<float>(pixelHeight());
    float hw = halfWidth();
    // A zero half width also covers a screen without width or height, so neither division below
    // can be by zero.
    if (hw <= 0 || orthographicSize <= 0) return {};
    return {((p.x - c.x) / hw + 1) * 0.5f * w, ((p.y - c.y) / orthographicSize + 1) * 0.5f * h,
            p.z - c.z};
}

// ---- SpriteRenderer --------------------------------------------------------------------

void SpriteRenderer::attached() {
    world_ = &renderWorld(engine());
    // The index counts holes too, and holds until compactSprites renumbers the list.
    slot_ = world_->sprites_.size();
    world_->sprites_.push_back(this);
    ++world_->spritesAdded_;
}

void SpriteRenderer::detaching() {
    if (world_) {
        world_->sprites_[slot_] = nullptr;
        ++world_->spriteHoles_;
        ++world_->spritesRemoved_;
    }
    world_ = nullptr;
}

// Keeps the order and renumbers the slots, because detaching() blanks by slot: [A, null, B]
// becomes [A, B] and B's slot goes from 2 to 1.
void RenderWorld::compactSprites() const {
    std::erase(sprites_, nullptr);
    for (size_t i = 0; i < sprites_.size(); ++i) sprites_[i]->slot_ = i;
    spriteHoles_ = 0;
}

// Tilt about x or y foreshortens the other axis by its cosine; the absolute values keep the size
// positive under negative scale. A 2 by 1 sprite turned 90 degrees has half extents 1 and 0.5,
// which swap to give a box 1 wide and 2 high.
Bounds SpriteRenderer::bounds() const {
    const Transform& t = transform();
    Vec3 scale = t.lossyScale();
    Vec3 tilt = t.localEulerAngles();
    float hx = std::fabs(sprite.size.x * scale.x * std::cos(tilt.y * kDegToRad)) * 0.5f;
    float hy = std::fabs(sprite.size.y * scale.y * std::cos(tilt.x * kDegToRad)) * 0.5f;
    float r = t.rotationZ() * kDegToRad;
    float c = std::fabs(std::cos(r)), s = std::fabs(std::sin(r));
    // The box around the rotated rectangle.
    float ex = hx * c + hy * s, ey = hx * s + hy * c;
    return {t.position(), {ex * 2, ey * 2, 0}};
}

}  // namespace engine
