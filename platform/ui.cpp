/*
 * Turns the UI tree into screen rectangles, measures text, and routes mouse and keyboard input to
 * buttons. RectTransform::screenRect() resolves each rectangle through its ancestors up to the
 * canvas. UiInputSystem collects the clickable rectangles in drawing order and searches them from
 * the back, so what is drawn last is hit first. A press arms a button and the release over the
 * same button clicks it, which is why state is kept between frames. Collected targets hold raw
 * pointers, so they are gathered anew before each use.
 */
#include "platform/ui.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "platform/engine.h"

namespace engine {

namespace {
// The nearest canvas wins, starting with the object itself.
const Canvas* canvasOf(const GameObject& o) {
    for (const Transform* t = &o.transform; t; t = t->parent())
        if (auto* c = t->gameObject().getComponent<Canvas>()) return c;
    return nullptr;
}

RectTransform& ensureRect(GameObject& o) {
    if (auto* r = o.getComponent<RectTransform>()) return *r;
    return o.addComponent<RectTransform>();
}

// Screen pixels per canvas unit; 1 when the object is under no canvas.
float scaleOf(const GameObject& o) {
    const Canvas* canvas = canvasOf(o);
    return canvas ? canvas->scale() : 1.0f;
}

// Where a VerticalLayout parent puts `self`: the bottom edge and height, in screen pixels.
struct Span {
    float y, height;
};
// Walks the siblings from the top down, with y growing upwards. For a parent 600 high at y 0,
// paddingTop 20, spacing 10 and children of height 100 at scale 1, the first child spans 480 to
// 580 and the second 370 to 470.
Span stackedSpan(const VerticalLayout& layout, const Rect& parent, const Transform& self, float s) {
    const Transform& owner = layout.gameObject().transform;
    auto heightOf = [s](const Transform& t) {
        auto* r = t.gameObject().getComponent<RectTransform>();
        return r ? r->size.y * s : 0.0f;
    };
    // Inactive children and those without a RectTransform take no room and no spacing, so hiding a
    // row closes the gap.
    auto stacked = [](const Transform& t) {
        return t.gameObject().activeSelf() && t.gameObject().getComponent<RectTransform>();
    };
    float top = parent.y + parent.height - layout.paddingTop * s;
    if (layout.centerVertically) {
        float total = 0;
        int count = 0;
        for (const Transform* c : owner.children())
            if (stacked(*c)) {
                total += heightOf(*c);
                ++count;
            }
        if (count > 1) total += float(count - 1) * layout.spacing * s;
        // Centring ignores paddingTop. Two children of 100 with spacing 10 make 210, so in a
        // parent 600 high the stack starts at (600 + 210) / 2 = 405.
        top = parent.y + (parent.height + total) * 0.5f;
    }
    for (const Transform* c : owner.children()) {
        if (c == &self) break;
        if (stacked(*c)) top -= heightOf(*c) + layout.spacing * s;
    }
    float h = heightOf(self);
    return {top - h, h};
}
}  // namespace

// Computed afresh on each call by recursing into the nearest ancestor with a RectTransform, so it
// follows moves and resizes at once, at a cost that grows with depth. Without a RenderWorld the
// screen counts as 540 x 960.
Rect RectTransform::screenRect() const {
    const GameObject& o = gameObject();
    RenderWorld* world = o.engine().find<RenderWorld>();
    Rect screen{0, 0, world ? float(world->screenWidth) : 540.0f,
                world ? float(world->screenHeight) : 960.0f};
    // A canvas fills the screen and a SafeArea the safe area; their own anchors, size and offset
    // are not consulted.
    if (o.getComponent<Canvas>()) return screen;
    if (o.getComponent<SafeArea>()) return world ? world->safeArea : screen;
    Rect p = screen;
    const VerticalLayout* layout = nullptr;
    for (const Transform* t = o.transform.parent(); t; t = t->parent())
        if (auto* r = t->gameObject().getComponent<RectTransform>()) {
            p = r->screenRect();
            layout = t->gameObject().getComponent<VerticalLayout>();
            break;
        }
    float s = scaleOf(o);
    float ax0 = p.x + anchorMin.x * p.width, ax1 = p.x + anchorMax.x * p.width;
    float ay0 = p.y + anchorMin.y * p.height, ay1 = p.y + anchorMax.y * p.height;
    // Size is added to the span between the anchors: equal anchors give a fixed size, while
    // anchors 0 and 1 with size 0 fill the parent. In a parent 540 wide at scale 1, anchor 1,
    // pivot 1, offset -24 and size 84 give a pivot at 516 and a left edge at 432.
    float w = (ax1 - ax0) + size.x * s, h = (ay1 - ay0) + size.y * s;
    float px = ax0 + (ax1 - ax0) * pivot.x + offset.x * s;
    float py = ay0 + (ay1 - ay0) * pivot.y + offset.y * s;
    // The layout decides only the vertical place and height; x and width still come from the
    // anchors.
    if (layout) {
        Span span = stackedSpan(*layout, p, o.transform, s);
        return {px - pivot.x * w, span.y, w, span.height};
    }
    return {px - pivot.x * w, py - pivot.y * h, w, h};
}

// Joins the world's list, whose order breaks ties between canvases of equal sortingOrder.
// detaching() has to undo this, or the list would keep a dangling pointer.
void Canvas::attached() {
    ensureRect(gameObject());
    world_ = &renderWorld(engine());
    world_->canvases_.push_back(this);
}

void Canvas::detaching() {
    if (world_) std::erase(world_->canvases_, this);
    world_ = nullptr;
}

// Only the height counts: a screen 1920 high with referenceHeight 960 gives 2. A reference height
// of zero or less gives 1 instead of a division by zero.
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

// ---- Buttons -----------------------------------------------------------------------------

void ButtonClickedEvent::invoke() const {
    // Copy: a handler may add handlers or destroy the button that holds this event.
    auto handlers = handlers_;
    for (auto& h : handlers)
        if (h) h();
}

void Button::attached() {
    ensureRect(gameObject());
}

// The input system keeps raw pointers to the focused and focusable buttons, so they must be
// dropped before this one goes.
void Button::detaching() {
    if (auto* ui = engine().find<UiInputSystem>()) ui->forget(this);
}

// Follows the pointer while the button is held: sliding off the button reads as released, sliding
// back as pressed again, because armed_ stays set until the mouse button comes up.
bool Button::isPressed() const {
    if (!armed_) return false;
    const Input& in = engine().input();
    return in.getMouseButton(0) &&
           gameObject().getComponent<RectTransform>()->screenRect().contains(in.mousePosition());
}

bool Button::hasFocus() const {
    auto* ui = engine().find<UiInputSystem>();
    return ui && ui->focused() == this;
}

// The path for a click without a pointer, as with the Return key. It checks for itself what hit
// testing would otherwise rule out.
void Button::press() {
    if (interactable && gameObject().activeInHierarchy()) onClick.invoke();
}

// ---- Text measurement --------------------------------------------------------------------

namespace {
// Advance widths of DejaVu Sans and DejaVu Sans Bold for U+0020..U+007E, in thousandths of
// the pixel size; other characters count as an "n".
constexpr uint16_t kAdvance[2][95] = {
    {318,  401, 460, 838, 636, 950, 780, 275, 390, 390, 500, 838, 318, 361, 318, 337,
     636,  636, 636, 636, 636, 636, 636, 636, 636, 636, 337, 337, 838, 838, 838, 531,
     1000, 684, 686, 698, 770, 632, 575, 775, 752, 295, 295, 656, 557, 863, 748, 787,
     603,  787, 695, 635, 611, 732, 684, 989, 685, 611, 685, 390, 337, 390, 838, 500,
     500,  613, 635, 550, 635, 615, 352, 635, 634, 278, 278, 579, 278, 974, 634, 612,
     635,  635, 411, 521, 392, 634, 592, 818, 592, 592, 525, 636, 337, 636, 838},
    {348,  456, 521, 838, 696, 1002, 872, 306,  457, 457, 523, 838, 380, 415,  380, 365,
     696,  696, 696, 696, 696, 696,  696, 696,  696, 696, 400, 400, 838, 838,  838, 580,
     1000, 774, 762, 734, 830, 683,  683, 821,  837, 372, 372, 775, 637, 995,  837, 850,
     733,  850, 770, 720, 682, 812,  774, 1103, 771, 724, 725, 457, 365, 457,  838, 500,
     500,  675, 716, 593, 716, 678,  435, 716,  712, 343, 343, 665, 343, 1042, 712, 687,
     716,  716, 493, 595, 478, 712,  652, 924,  645, 652, 582, 712, 365, 712,  838},
};
constexpr float kLineSkip = 1.165f;  // line distance, in pixel sizes

// Widths scale with the pixel size: a regular space, 318 thousandths, is 6.36 wide at 20 pixels. A
// byte outside the table counts as an "n", which also covers the first byte of a multi-byte
// character.
float advance(unsigned char c, bool bold, float px) {
    int i = (c >= 32 && c < 127) ? c - 32 : 'n' - 32;
    return float(kAdvance[bold ? 1 : 0][i]) * px / 1000.0f;
}
}  // namespace

// Measures with greedy word wrap; maxWidth 0 turns wrapping off. Empty text still has the height
// of one line, and a pixel size of zero or less gives a zero size.
Vec2 builtinTextSize(std::string_view text, int pixelSize, bool bold, float maxWidth) {
    if (pixelSize <= 0) return {};
    float px = float(pixelSize);
    float widest = 0, line = 0, sinceSpace = 0;
    bool spaceOnLine = false;
    int lines = 1;
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if ((c & 0xC0) == 0x80) continue;  // continuation bytes: one glyph per code point
        if (c == '\n') {
            widest = std::max(widest, line);
            line = sinceSpace = 0;
            spaceOnLine = false;
            ++lines;
            continue;
        }
        float step = advance(c, bold, px);
        if (c == ' ') {
            // The width is noted before the space is added, so if the next word wraps, the line it
            // leaves has already been measured without that space.
            widest = std::max(widest, line);
            spaceOnLine = true;
            line += step;
            sinceSpace = 0;
            continue;
        }
        // Wraps only at a space. A single word wider than maxWidth is not broken, so the result
        // may be wider than asked, and fitFontSize() then goes on to a smaller size.
        if (maxWidth > 0 && line + step > maxWidth && spaceOnLine) {
            // The word so far moves to a new line.
            ++lines;
            line = sinceSpace;
            spaceOnLine = false;
        }
        line += step;
        sinceSpace += step;
    }
    widest = std::max(widest, line);
    // Two lines at 20 pixels give 20 * 1.165 * 2 = 46.6, rounded up to 47.
    return {std::ceil(widest), std::ceil(px * (kLineSkip * float(lines - 1) + kLineSkip))};
}

// A TextMeasurer registered with the engine takes precedence; the built-in widths are the
// fallback.
Vec2 measureText(Engine& engine, std::string_view text, int pixelSize, bool bold, float maxWidth) {
    if (auto* m = engine.find<TextMeasurer>()) return m->measure(text, pixelSize, bold, maxWidth);
    return builtinTextSize(text, pixelSize, bold, maxWidth);
}

int fitFontSize(Engine& engine, std::string_view text, bool bold, Vec2 box, int maxSize,
                int minSize, bool wrap) {
    // Tries sizes from the largest down and takes the first that fits. minSize is returned without
    // being measured, so at that size the text may still overflow the box.
    for (int size = maxSize; size > minSize; --size) {
        Vec2 m = measureText(engine, text, size, bold, wrap ? box.x : 0);
        if (m.x <= box.x && m.y <= box.y) return size;
    }
    return minSize;
}

int fitFontSize(const Text& text, int maxSize, int minSize, float margin, bool wrap) {
    const GameObject& o = text.gameObject();
    Rect r = o.getComponent<RectTransform>()->screenRect();
    float s = scaleOf(o);
    if (s <= 0) return maxSize;
    // Brings the screen rectangle back to canvas units, the ones font sizes are given in. A
    // rectangle 640 pixels wide at scale 2 with margin 20 leaves 300; the margin is taken once,
    // from the width only.
    Vec2 box{r.width / s - margin, r.height / s};
    return fitFontSize(o.engine(), text.text, text.bold, box, maxSize, minSize, wrap);
}

// ---- Input routing -----------------------------------------------------------------------

UiInputSystem* uiInput(Engine& engine) {
    return engine.find<UiInputSystem>();
}

// Adds parents before their children, so a later entry lies above an earlier one. An inactive
// object drops out with its whole subtree.
void UiInputSystem::collect(GameObject& o, const Rect* clip) {
    if (!o.activeSelf()) return;
    Component* target = o.getComponent<Button>();
    // A Button is a target whatever its Image says; other images count only as raycast targets. A
    // disabled button is collected too, so it still shields what lies beneath it.
    if (!target)
        if (auto* img = o.getComponent<Image>(); img && img->raycastTarget) target = img;
    if (target) {
        Rect r = o.getComponent<RectTransform>()->screenRect();
        if (clip) r = intersect(r, *clip);
        if (r.width > 0 && r.height > 0) targets_.push_back({target, r});
    }
    // What a viewport clips away cannot be pressed either.
    Rect inner;
    if (const ScrollRect* s = viewportOf(o)) {
        inner = clip ? intersect(s->viewportRect(), *clip) : s->viewportRect();
        // Points at a local that outlives the recursion below, so nested viewports each narrow the
        // clip of the one around them.
        clip = &inner;
    }
    const auto& children = o.transform.children();
    ScrollRect::Range range = visibleChildren(o);
    for (size_t i = range.first; i < range.last; ++i) collect(children[i]->gameObject(), clip);
}

void UiInputSystem::collectTargets(Engine& engine) {
    targets_.clear();
    canvases_.clear();
    auto* world = engine.find<RenderWorld>();
    if (!world) return;
    for (auto* c : world->canvases())
        if (c->enabled && c->gameObject().activeInHierarchy()) canvases_.push_back(c);
    // Registration order breaks ties, as the renderer draws them.
    // An insertion sort: stable like the renderer's order, and unlike std::stable_sort it
    // takes no buffer from the heap on every press.
    for (size_t i = 1; i < canvases_.size(); ++i)
        for (size_t j = i; j > 0 && canvases_[j]->sortingOrder < canvases_[j - 1]->sortingOrder;
             --j)
            std::swap(canvases_[j], canvases_[j - 1]);
    for (auto* c : canvases_) collect(c->gameObject(), nullptr);
}

// Relies on targets_ being up to date; the callers collect first.
Component* UiInputSystem::topmost(Vec2 point) const {
    for (auto it = targets_.rbegin(); it != targets_.rend(); ++it)
        if (it->rect.contains(point)) return it->component;
    return nullptr;
}

Component* UiInputSystem::hitTest(Engine& engine, Vec2 screenPoint) {
    collectTargets(engine);
    return topmost(screenPoint);
}

// A button counts when nothing covers the centre of its visible part. The list comes in drawing
// order and is overwritten by the next call.
const std::vector<Button*>& UiInputSystem::focusable(Engine& engine) {
    collectTargets(engine);
    focusable_.clear();
    for (auto& t : targets_) {
        auto* b = dynamic_cast<Button*>(t.component);
        if (!b || !b->interactable) continue;
        Vec2 centre{t.rect.x + t.rect.width * 0.5f, t.rect.y + t.rect.height * 0.5f};
        if (topmost(centre) == b) focusable_.push_back(b);
    }
    return focusable_;
}

void UiInputSystem::forget(Button* b) {
    if (focused_ == b) focused_ = nullptr;
    std::erase(focusable_, b);
}

// Handles a frame of input in the order Tab, Return, mouse. Both mouse edges may fall in one
// frame, and then the press arms the button and the release clicks it in the same call.
void UiInputSystem::run(Engine& engine) {
    Input& in = engine.input();
    pointerTaken_ = false;
    if (in.getKeyDown(Key::Tab)) {
        // Moves to the next button and wraps round at the end. A focused button that is no longer
        // reachable starts again from the first.
        const auto& list = focusable(engine);
        auto at = std::find(list.begin(), list.end(), focused_);
        if (list.empty())
            focused_ = nullptr;
        else if (at == list.end() || at + 1 == list.end())
            focused_ = list.front();
        else
            focused_ = *(at + 1);
    }
    if (in.getKeyDown(Key::Return) && focused_) {
        const auto& list = focusable(engine);
        // Only a button a click could reach: a dialog above it keeps it from the keyboard too.
        if (std::find(list.begin(), list.end(), focused_) != list.end()) {
            Button* b = focused_;
            b->press();
            return;  // the handler may have changed the whole UI
        }
    }
    bool down = in.getMouseButtonDown(0), up = in.getMouseButtonUp(0);
    if (!down && !up) return;
    collectTargets(engine);
    Component* hit = topmost(in.mousePosition());
    // Null when the hit is a plain image: it takes the press but clicks nothing, and buttons
    // beneath it are not tried.
    auto* button = dynamic_cast<Button*>(hit);
    if (button && !button->interactable) button = nullptr;
    if (down) {
        // At most one of the collected buttons is armed after a press, so a release over a
        // different one is no click.
        for (auto& t : targets_)
            if (auto* b = dynamic_cast<Button*>(t.component)) b->armed_ = false;
        if (button) button->armed_ = true;
        // A press inside a scroll view may become a drag of it.
        pressedScroll_ = nullptr;
        for (Transform* t = hit ? &hit->gameObject().transform : nullptr; t; t = t->parent())
            if (auto* s = t->gameObject().getComponent<ScrollRect>(); s && s->content) {
                pressedScroll_ = s;
                s->pointerDown(in.mousePosition());
                break;
            }
        // Backdrops and disabled buttons take the press as well. A press that hits nothing leaves
        // pointerTaken_ false, which is how dispatchUiInput() tells its caller.
        if (hit) {
            pointerTaken_ = true;
            in.usePress(0);
        }
    }
    if (up) {
        // A press that dragged a list is no click on a row.
        bool click =
            button && button->armed_ && !(pressedScroll_ && pressedScroll_->swallowsClick());
        for (auto& t : targets_)
            if (auto* b = dynamic_cast<Button*>(t.component)) b->armed_ = false;
        // Comes last, after the buttons are disarmed, because the handler may destroy objects that
        // targets_ still points to.
        if (click) button->onClick.invoke();
    }
}

// Returns false as well when the engine has no UI input system, so the pointer is then free for
// the game.
bool dispatchUiInput(Engine& engine) {
    auto* ui = uiInput(engine);
    if (!ui) return false;
    ui->run(engine);
    return ui->pointerTaken();
}

}  // namespace engine
