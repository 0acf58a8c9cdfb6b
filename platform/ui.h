#pragma once
// UI seam: canvases laid out in reference pixels (540 × 960 portrait by default, scaled to
// the screen by height), rectangles anchored to their parent's, texts, images and buttons.
// Text, Image and Button need a RectTransform on the same object (added if missing).
#include <functional>
#include <string>

#include "platform/engine.h"
#include "platform/math.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace engine {

// Placement inside the parent's rect, in reference pixels. The point `anchor` (0..1 of the
// parent, from its bottom-left) plus `offset` is where `pivot` (0..1 of this rect) sits;
// `size` is this rect's extent. With anchorMin != anchorMax the rect stretches over that
// part of the parent, and `size` is added to the stretched extent (negative: a margin).
class RectTransform : public Component {
  public:
    Vec2 anchorMin{0.5f, 0.5f};
    Vec2 anchorMax{0.5f, 0.5f};
    Vec2 pivot{0.5f, 0.5f};
    Vec2 offset;
    Vec2 size{100, 100};

    void stretch(float margin = 0) {
        anchorMin = {0, 0};
        anchorMax = {1, 1};
        size = {-2 * margin, -2 * margin};
        offset = {};
    }
    // This rect in screen pixels (origin bottom-left), resolved up to the canvas.
    Rect screenRect() const;
};

// Root of a UI tree; its rect is the whole screen.
class Canvas : public Component {
  public:
    float referenceHeight = 960;
    int sortingOrder = 0;  // canvases draw above the world, lower orders first
    bool enabled = true;
    float scale() const;  // screen pixels per reference pixel

  protected:
    void attached() override;
    void detaching() override;

  private:
    RenderWorld* world_ = nullptr;
};

// Marks a RectTransform that covers the screen's safe area (phones with notches).
class SafeArea : public Component {};

enum class TextAnchor {
    UpperLeft,
    UpperCenter,
    UpperRight,
    MiddleLeft,
    MiddleCenter,
    MiddleRight,
    LowerLeft,
    LowerCenter,
    LowerRight
};

class Text : public Component {
  public:
    std::string text;
    int fontSize = 32;  // reference pixels
    bool bold = false;
    Color color{1, 1, 1, 1};
    TextAnchor alignment = TextAnchor::MiddleCenter;
    bool enabled = true;

  protected:
    void attached() override;
};

class Image : public Component {
  public:
    Sprite sprite;
    Color color{1, 1, 1, 1};
    bool enabled = true;

  protected:
    void attached() override;
};

// onClick runs when the primary button goes down and comes up again inside the rect.
class Button : public Component {
  public:
    std::function<void()> onClick;
    bool interactable = true;

  protected:
    void attached() override;

  private:
    friend bool dispatchUiInput(Engine&);
    bool armed_ = false;
};

// Routes the primary button to buttons: the topmost visible, interactable button under the
// pointer wins. Returns true when the pointer went down over a button this frame, so that
// the game can tell a UI tap from a tap in the world.
bool dispatchUiInput(Engine& engine);

// A System in the Poll phase that calls dispatchUiInput each frame.
class UiInputSystem : public System {
  public:
    void run(Engine& engine) override { dispatchUiInput(engine); }
};

}  // namespace engine
