#pragma once
// UI seam: canvases laid out in reference pixels (540 × 960 portrait by default, scaled to
// the screen by height), rectangles anchored to their parent's, texts, images and buttons.
// Text, Image and Button need a RectTransform on the same object (added if missing).
//
// Input routing: every frame the UiInputSystem hit-tests the pointer against the UI from the
// top down (canvases by sorting order, higher first; inside a canvas the later sibling is on
// top). The first target under the pointer takes the press: an interactable button, or
// anything else that blocks (a button that is not interactable, an Image with raycastTarget).
// A press the UI took is hidden from game code, so an overlay is modal for the world too.
// On the keyboard, Tab moves the focus through the buttons a click could reach, and Return
// presses the focused one.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/math.h"
#include "platform/render.h"
#include "platform/scene.h"

namespace engine {

// Placement inside the parent's rect, in reference pixels. The point `anchor` (0..1 of the
// parent, from its bottom-left) plus `offset` is where `pivot` (0..1 of this rect) sits;
// `size` is this rect's extent. With anchorMin != anchorMax the rect stretches over that
// part of the parent, and `size` is added to the stretched extent (negative: a margin).
// Under a VerticalLayout the parent places the rect vertically instead (see there).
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

// Stacks the active children that have a RectTransform from the top down, in sibling order:
// each child keeps its horizontal placement and its height (size.y); `spacing` lies between
// two children. With `centerVertically` the whole stack sits in the middle of this rect,
// otherwise it starts `paddingTop` below its top.
class VerticalLayout : public Component {
  public:
    float spacing = 0;
    float paddingTop = 0;
    bool centerVertically = false;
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
    // Swallows the presses that land on it (a panel, a dimmed backdrop), even when enabled
    // is false: an invisible blocker still blocks while its object is active.
    bool raycastTarget = false;

  protected:
    void attached() override;
};

// The click handlers of a button. Handlers are added, never replaced, and run in the order
// they were added, each once per click.
class ButtonClickedEvent {
  public:
    void addListener(std::function<void()> handler) { handlers_.push_back(std::move(handler)); }
    void removeAllListeners() { handlers_.clear(); }
    size_t listenerCount() const { return handlers_.size(); }
    // Runs every handler; a handler may add handlers (they run from the next click on) or
    // destroy the button.
    void invoke() const;

  private:
    std::vector<std::function<void()>> handlers_;
};

// A click is the primary button going down and coming up again on this button (the same
// button takes both), or Return while it has the keyboard focus.
class Button : public Component {
  public:
    ButtonClickedEvent onClick;
    bool interactable = true;
    // Multiplies the colour of the Image on the same object while the button is held down.
    Color pressedTint{0.72f, 0.72f, 0.72f, 1};

    // Held down by the pointer right now, with the pointer still on it.
    bool isPressed() const;
    bool hasFocus() const;
    // A click from code or the keyboard: runs the handlers if the button is interactable and
    // active.
    void press();

  protected:
    void attached() override;
    void detaching() override;

  private:
    friend class UiInputSystem;
    bool armed_ = false;
};

// Measures text as the renderer would lay it out: width of the widest line and total
// height, in pixels at `pixelSize`, word-wrapped at `maxWidth` (0: no wrapping). A window
// backend provides one drawn from its font; without one, measureText uses the metrics of the
// UI font (DejaVu Sans) built in, so layouts come out the same headless.
class TextMeasurer {
  public:
    virtual ~TextMeasurer() = default;
    virtual Vec2 measure(std::string_view text, int pixelSize, bool bold, float maxWidth) = 0;
};
Vec2 measureText(Engine& engine, std::string_view text, int pixelSize, bool bold,
                 float maxWidth = 0);
// The largest size from maxSize down to minSize at which `text`, wrapped at box.x (or kept on
// its lines when `wrap` is false), fits `box` (both in the same pixels as the sizes); minSize
// when none does.
int fitFontSize(Engine& engine, std::string_view text, bool bold, Vec2 box, int maxSize,
                int minSize, bool wrap = true);
// The same for a Text in its own rect, at its canvas's scale: the size (reference pixels) at
// which its text fits, from maxSize down, with `margin` reference pixels kept free across.
// A label that must stay on one line (a button's) passes wrap = false: the renderer wraps at
// the whole rect, so a fit that wraps inside the margin could still run over it.
int fitFontSize(const Text& text, int maxSize, int minSize, float margin = 0, bool wrap = true);
// The built-in metrics, for any engine (and for tests comparing them with a backend's).
Vec2 builtinTextSize(std::string_view text, int pixelSize, bool bold, float maxWidth = 0);

// A scrolling list: this object's rect is the viewport, which clips what is drawn of its
// content (the SDL renderer's clip rect; the same bounds decide what can be pressed, also
// headless). The content is a child rect whose children are the rows: the scroll rect stacks
// the active ones from the top, each at its own height plus `spacing`, and sizes the content
// to them. Only the rows that meet the viewport are drawn or hit-tested, so a list of 10 000
// rows costs a frame what one of 20 does.
//
// The scroll position is the content's local position y, in reference pixels: 0 shows the
// first row at the top, larger values move the content up. A press on the viewport (the UI
// routes it here) drags it, by mouse or touch; the wheel and the up/down and page keys move it
// too. After a drag the content glides on (inertia) and slows down. Clamped movement keeps it
// inside its ends; elastic lets a drag pull it past an end, and it springs back.
class ScrollRect : public Behaviour {
  public:
    enum class MovementType { Unrestricted, Elastic, Clamped };

    GameObject* content = nullptr;
    MovementType movementType = MovementType::Elastic;
    bool inertia = true;
    float decelerationRate = 0.135f;  // share of the glide's speed kept after one second
    float elasticity = 0.1f;          // about the time the spring takes to bring it back, s
    float scrollSensitivity = 60;     // reference pixels per wheel notch
    float spacing = 16;               // between two rows
    float dragThreshold = 8;          // screen pixels a press moves before it is a drag
    bool keyboard = true;             // arrow and page keys scroll this list

    // 1 with the first row at the top, 0 with the last row at the bottom; past an end it goes
    // beyond. Content no taller than the viewport reads 0 unless pulled down past its top.
    float verticalNormalizedPosition() const;
    void setVerticalNormalizedPosition(float value);
    float scrollOffset() const;
    void setScrollOffset(float offset);
    float contentHeight() const { return contentHeight_; }
    float viewportHeight() const;  // reference pixels
    float maxOffset() const;       // the offset with the last row at the bottom
    float velocity() const { return velocity_; }
    bool isDragging() const { return dragging_; }
    // The viewport in screen pixels: what is drawn of the content, and where it can be pressed.
    Rect viewportRect() const;
    // The children of the content that meet the viewport, [first, last) in sibling order.
    struct Range {
        size_t first = 0, last = 0;
    };
    Range visibleRows() const;
    // Row placement is redone when the number of rows changes; call this after changing a
    // row's height or reordering rows without adding or removing one.
    void markLayoutDirty() { layoutCount_ = SIZE_MAX; }
    void layoutNow();

    void lateUpdate() override;

  protected:
    void detaching() override;

  private:
    friend class UiInputSystem;
    void pointerDown(Vec2 screen);
    bool swallowsClick() const { return moved_; }
    float scale() const;
    float clampedTarget(float offset) const;
    float rubber(float overStretch) const;
    void applyOffset();

    std::vector<float> tops_;  // each row's top below the content's top, reference pixels
    size_t layoutCount_ = SIZE_MAX;
    float contentHeight_ = 0;
    float velocity_ = 0;  // reference pixels per second, positive moving the content up
    float springVelocity_ = 0;
    bool pressed_ = false, dragging_ = false, moved_ = false;
    Vec2 pressAt_;
    float pressOffset_ = 0, lastOffset_ = 0;
};

// The children of `o` that can be seen: all of them, or for a scroll rect's content the rows
// that meet its viewport. The renderer and the input routing both walk the UI through it.
ScrollRect::Range visibleChildren(const GameObject& o);
// The scroll rect whose viewport `o` is, or null.
const ScrollRect* viewportOf(const GameObject& o);
// The part of `a` inside `b` (empty when they do not meet).
Rect intersect(const Rect& a, const Rect& b);

// The UI's input routing and keyboard focus, as a Poll phase System. One per engine
// (installed by the backends); `uiInput(engine)` finds it.
class UiInputSystem : public System {
  public:
    void run(Engine& engine) override;

    // True when the pointer went down on the UI this frame (the press was taken).
    bool pointerTaken() const { return pointerTaken_; }
    Button* focused() const { return focused_; }
    // Focus for `button` (null: none). Return then presses it.
    void setFocus(Button* button) { focused_ = button; }
    // The buttons the keyboard can reach now, in draw order: interactable, active, and with
    // the centre of their rect not covered by another target.
    const std::vector<Button*>& focusable(Engine& engine);
    // The topmost target under `screenPoint`: its Button if it has one, else the blocking
    // object's first component of any kind; null when nothing takes the point.
    Component* hitTest(Engine& engine, Vec2 screenPoint);

  private:
    friend class Button;
    friend class ScrollRect;
    struct Target {
        Component* component;  // a Button, or the blocking Image
        Rect rect;
    };
    void collectTargets(Engine& engine);
    void collect(GameObject& o, const Rect* clip);
    Component* topmost(Vec2 point) const;
    void forget(Button* b);
    void forget(ScrollRect* s) {
        if (pressedScroll_ == s) pressedScroll_ = nullptr;
    }

    std::vector<Target> targets_;
    std::vector<Canvas*> canvases_;
    std::vector<Button*> focusable_;
    Button* focused_ = nullptr;
    ScrollRect* pressedScroll_ = nullptr;
    bool pointerTaken_ = false;
};

UiInputSystem* uiInput(Engine& engine);

// Runs the UI's input routing once (the UiInputSystem's frame step, if there is one).
// Returns true when the pointer went down on the UI this frame.
bool dispatchUiInput(Engine& engine);

}  // namespace engine
