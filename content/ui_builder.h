#pragma once
// A small builder for screens: canvases, anchored rects by preset, labels, buttons, panels,
// images, a vertical column and the alert dialog, all in the game's look (the HUD's glassy
// blue panels, white text, round-cornered buttons). Sizes and offsets are reference pixels of
// the 540 × 960 portrait canvas.
#include <functional>
#include <string>

#include "platform/render.h"
#include "platform/scene.h"
#include "platform/ui.h"

namespace content::ui {

// Where a rect sits in its parent: the anchor and the pivot are the same point of both rects
// (TopLeft: this rect's top-left corner at the parent's top-left, plus the offset). Stretch
// fills the parent; `size` is then added (negative: a margin). StretchTop and StretchBottom
// span the parent's width at its top or bottom edge, `size.y` high.
enum class Anchor {
    TopLeft,
    Top,
    TopRight,
    Left,
    Center,
    Right,
    BottomLeft,
    Bottom,
    BottomRight,
    Stretch,
    StretchTop,
    StretchBottom
};

struct Place {
    Anchor anchor = Anchor::Center;
    engine::Vec2 offset{};
    engine::Vec2 size{100, 100};
};

// The game's UI colours and type sizes.
struct Style {
    static constexpr engine::Color text{1, 1, 1, 1};
    static constexpr engine::Color softText{0.82f, 0.9f, 1, 1};
    static constexpr engine::Color gold{1, 0.86f, 0.35f, 1};
    static constexpr engine::Color backdrop{0.02f, 0.05f, 0.12f, 0.62f};
    static constexpr int titleSize = 56;
    static constexpr int headingSize = 40;
    static constexpr int buttonSize = 34;
    static constexpr int bodySize = 27;
    static constexpr int smallSize = 22;
};

engine::RectTransform& place(engine::GameObject& o, const Place& p);

// A root canvas (drawn above lower sorting orders) with its "SafeArea" child; returns the
// safe area, which is where a screen's content goes.
engine::GameObject& canvas(engine::Scene& scene, const std::string& name, int sortingOrder = 0);

engine::Text& label(engine::Scene& scene, engine::GameObject& parent, const std::string& name,
                    const std::string& text, const Place& where, int fontSize,
                    engine::TextAnchor alignment = engine::TextAnchor::MiddleCenter,
                    bool bold = false, engine::Color color = Style::text);

engine::Image& image(engine::Scene& scene, engine::GameObject& parent, const std::string& name,
                     const std::string& sprite, const Place& where);

// A picture that swallows the presses on it (a panel, a backdrop); an empty sprite is drawn
// as a plain rectangle of `color`.
engine::Image& panel(engine::Scene& scene, engine::GameObject& parent, const std::string& name,
                     const std::string& sprite, const Place& where,
                     engine::Color color = {1, 1, 1, 1});

// A button with its label on the same object (where the alert dialog looks for it), so that
// the text fills the button; `onClick` may be empty (handlers are added later).
engine::Button& button(engine::Scene& scene, engine::GameObject& parent, const std::string& name,
                       const std::string& sprite, const std::string& text, const Place& where,
                       std::function<void()> onClick = {}, int fontSize = Style::buttonSize);

// An empty rect whose children stack from its top down.
engine::GameObject& column(engine::Scene& scene, engine::GameObject& parent,
                           const std::string& name, const Place& where, float spacing,
                           bool centerVertically = false);

// The alert dialog of the screens, as a template: a dimmed backdrop that blocks the whole
// screen, "alertPanel" with "titleTxt" (when `withTitle`), "descriptionTxt", "closeBut", and
// "buttonPanel" with "okBut" and "cancelBut" (when `withCancel`) stacked, and "freePlayBtn"
// and "getTokensBtn" (active only when `withTokenButtons`). The root carries an AlertModal.
struct DialogOptions {
    bool withTitle = true;
    bool withCancel = true;
    bool withTokenButtons = false;
    std::string icon;  // a sprite above the title ("" for none)
};
engine::Template dialog(DialogOptions options);

}  // namespace content::ui
