#pragma once
// World rendering seam: the main camera, sprites and the registry the backends draw from.
// Bounds are computed here, without any backend, because game rules read them (also headless).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/scene.h"

namespace engine {

class SpriteRenderer;
class Camera;
class Canvas;

// An image by name. `size` is its extent in world units at scale 1 (for UI images: in
// reference pixels). The art backend resolves `name`; headless ignores it.
struct Sprite {
    std::string name;
    Vec2 size{1, 1};
    bool operator==(const Sprite&) const = default;
};

struct Material {
    Color color;         // multiplied with the sprite's colour
    Vec2 textureOffset;  // scrolls the texture (wraps), for backgrounds
};

// Everything drawable, indexed as components come and go, so that neither the backends nor
// the game walk the scene to find them. Provided by the engine's owner (app or test).
class RenderWorld {
  public:
    // The screen (window or phone) in pixels, and the part not covered by notches or bars.
    int screenWidth = 540;
    int screenHeight = 960;
    Rect safeArea{0, 0, 540, 960};
    void setScreen(int w, int h) {
        screenWidth = w;
        screenHeight = h;
        safeArea = {0, 0, float(w), float(h)};
    }

    // The first enabled, active camera tagged "MainCamera", or null.
    Camera* mainCamera() const;
    // In the order they came, none null.
    const std::vector<SpriteRenderer*>& sprites() const {
        if (spriteHoles_ > 0) compactSprites();
        return sprites_;
    }
    // Counts of sprites that came and went, so that what was found among them can be kept
    // until they change. A removed sprite's address may be reused by a later one.
    uint64_t spritesAdded() const { return spritesAdded_; }
    uint64_t spritesRemoved() const { return spritesRemoved_; }
    const std::vector<Camera*>& cameras() const { return cameras_; }
    const std::vector<Canvas*>& canvases() const { return canvases_; }

  private:
    friend class SpriteRenderer;
    friend class Camera;
    friend class Canvas;
    // A sprite leaves its slot empty (a scene unload removes hundreds: erasing each would be
    // quadratic); the list closes up when it is next read.
    void compactSprites() const;
    mutable std::vector<SpriteRenderer*> sprites_;
    mutable size_t spriteHoles_ = 0;
    uint64_t spritesAdded_ = 0, spritesRemoved_ = 0;
    std::vector<Camera*> cameras_;
    std::vector<Canvas*> canvases_;
};

// Orthographic camera looking along +z. `orthographicSize` is half the view's height in
// world units; the width follows the screen's aspect.
class Camera : public Component {
  public:
    float orthographicSize = 5;
    Color backgroundColor{0.1f, 0.1f, 0.15f, 1};
    bool enabled = true;

    int pixelWidth() const;
    int pixelHeight() const;
    // Screen pixels (origin bottom-left) to the world point on the camera's plane; z is the
    // camera's z plus the given z.
    Vec3 screenToWorldPoint(Vec3 screen) const;
    Vec3 worldToScreenPoint(Vec3 world) const;
    float halfWidth() const;

  protected:
    void attached() override;
    void detaching() override;

  private:
    RenderWorld* world_ = nullptr;
};

class SpriteRenderer final : public Component {
  public:
    Sprite sprite;
    Color color;  // tint
    Material material;
    int sortingOrder = 0;  // higher draws later (on top)
    bool enabled = true;
    bool flipX = false;

    // World-space box of the sprite: size × scale, rotated, around the object's position.
    Bounds bounds() const;
    // Enabled and the object active. Inline: the autopilot asks it of every sprite, every frame.
    bool isVisible() const { return enabled && gameObject().activeInHierarchy(); }

  protected:
    void attached() override;
    void detaching() override;

  private:
    friend class RenderWorld;
    RenderWorld* world_ = nullptr;
    size_t slot_ = 0;  // index in the world's list
};

// The RenderWorld of an engine, created on first use.
RenderWorld& renderWorld(Engine& engine);

}  // namespace engine
