/*
 * Turns a Place (anchor preset, offset, size) into a RectTransform and builds the game's widgets
 * on top of that step. label, image and column each create a named child under the given parent,
 * position it with place(), then add and fill one component; panel and button start from image and
 * extend the object it made. dialog() builds nothing itself: it returns a function that runs these
 * helpers later, on the scene it is handed. No state is kept here between calls, and the returned
 * references let the caller adjust what was built.
 */
#include "content/ui_builder.h"

#include "screens/alert_modal.h"

namespace content::ui {

using engine::GameObject;
using engine::Scene;
using engine::Vec2;

namespace {
// Reuses a rect the object already has, so placing an object again moves it and does not add a
// second RectTransform.
engine::RectTransform& rectOf(GameObject& o) {
    if (auto* r = o.getComponent<engine::RectTransform>()) return *r;
    return o.addComponent<engine::RectTransform>();
}

// Fractions of a rect with y growing upwards: 0 is the left or bottom edge, 1 the right or top.
// Center takes the default; place() handles the stretch presets before it gets here.
Vec2 pointOf(Anchor a) {
    switch (a) {
        case Anchor::TopLeft:
            return {0, 1};
        case Anchor::Top:
            return {0.5f, 1};
        case Anchor::TopRight:
            return {1, 1};
        case Anchor::Left:
            return {0, 0.5f};
        case Anchor::Right:
            return {1, 0.5f};
        case Anchor::BottomLeft:
            return {0, 0};
        case Anchor::Bottom:
            return {0.5f, 0};
        case Anchor::BottomRight:
            return {1, 0};
        default:
            return {0.5f, 0.5f};
    }
}
}  // namespace

engine::RectTransform& place(GameObject& o, const Place& p) {
    auto& r = rectOf(o);
    r.offset = p.offset;
    r.size = p.size;
    switch (p.anchor) {
        // Place defaults to a size of 100 by 100, which here is added to the parent's size, so a
        // plain fill has to pass {0, 0}.
        case Anchor::Stretch:
            r.anchorMin = {0, 0};
            r.anchorMax = {1, 1};
            r.pivot = {0.5f, 0.5f};
            break;
        case Anchor::StretchTop:
            r.anchorMin = {0, 1};
            r.anchorMax = {1, 1};
            r.pivot = {0.5f, 1};
            r.size.x = p.size.x;
            break;
        case Anchor::StretchBottom:
            r.anchorMin = {0, 0};
            r.anchorMax = {1, 0};
            r.pivot = {0.5f, 0};
            break;
        default:
            // Offsets run between matching points: TopRight with {14, 14} sticks out 14 beyond the
            // parent's corner both ways, while Top needs a negative y to move down inside.
            r.anchorMin = r.anchorMax = r.pivot = pointOf(p.anchor);
    }
    return r;
}

GameObject& canvas(Scene& scene, const std::string& name, int sortingOrder) {
    GameObject& root = scene.createObject(name);
    root.addComponent<engine::Canvas>().sortingOrder = sortingOrder;
    GameObject& safe = scene.createObject("SafeArea", &root);
    rectOf(safe).stretch();
    safe.addComponent<engine::SafeArea>();
    return safe;
}

engine::Text& label(Scene& scene, GameObject& parent, const std::string& name,
                    const std::string& text, const Place& where, int fontSize,
                    engine::TextAnchor alignment, bool bold, engine::Color color) {
    GameObject& o = scene.createObject(name, &parent);
    place(o, where);
    auto& t = o.addComponent<engine::Text>();
    t.text = text;
    t.fontSize = fontSize;
    t.alignment = alignment;
    t.bold = bold;
    t.color = color;
    return t;
}

engine::Image& image(Scene& scene, GameObject& parent, const std::string& name,
                     const std::string& sprite, const Place& where) {
    GameObject& o = scene.createObject(name, &parent);
    place(o, where);
    auto& img = o.addComponent<engine::Image>();
    // This is the size from the Place, not the resolved rect; under Stretch it is only the margin,
    // {0, 0} for the dialog's backdrop.
    img.sprite = {sprite, where.size};
    return img;
}

engine::Image& panel(Scene& scene, GameObject& parent, const std::string& name,
                     const std::string& sprite, const Place& where, engine::Color color) {
    auto& img = image(scene, parent, name, sprite, where);
    img.color = color;
    img.raycastTarget = true;
    return img;
}

engine::Button& button(Scene& scene, GameObject& parent, const std::string& name,
                       const std::string& sprite, const std::string& text, const Place& where,
                       std::function<void()> onClick, int fontSize) {
    auto& img = image(scene, parent, name, sprite, where);
    GameObject& o = img.gameObject();
    auto& b = o.addComponent<engine::Button>();
    // An empty std::function throws when called, so it is never registered as a listener.
    if (onClick) b.onClick.addListener(std::move(onClick));
    if (!text.empty()) {
        auto& t = o.addComponent<engine::Text>();
        t.text = text;
        t.fontSize = fontSize;
        t.bold = true;
    }
    return b;
}

GameObject& column(Scene& scene, GameObject& parent, const std::string& name, const Place& where,
                   float spacing, bool centerVertically) {
    GameObject& o = scene.createObject(name, &parent);
    place(o, where);
    auto& layout = o.addComponent<engine::VerticalLayout>();
    layout.spacing = spacing;
    layout.centerVertically = centerVertically;
    return o;
}

// The options are captured by value because the template can outlive this call; each run builds a
// new dialog from that copy.
engine::Template dialog(DialogOptions opt) {
    return [opt](Scene& scene) -> GameObject& {
        GameObject& root = scene.createObject("AlertDialog");
        root.addComponent<engine::Canvas>();
        GameObject& safe = scene.createObject("SafeArea", &root);
        rectOf(safe).stretch();
        safe.addComponent<engine::SafeArea>();
        // The backdrop covers the whole screen, safe area or not.
        panel(scene, root, "backdrop", "", {Anchor::Stretch, {}, {0, 0}}, Style::backdrop);

        // A row takes 96: an 82 high button plus the column's spacing of 14. The default options
        // give 2 rows and a height of 330 + 192 = 522; adding the token buttons gives 4 rows and
        // 714.
        float rows = 1 + (opt.withCancel ? 1 : 0) + (opt.withTokenButtons ? 2 : 0);
        const float width = 470, height = 330 + rows * 96 + (opt.withTitle ? 0 : -50) +
                                          (opt.icon.empty() ? 0 : 40);
        auto& box = panel(scene, root, "alertPanel", "panel_dialog",
                          {Anchor::Center, {0, 0}, {width, height}});
        GameObject& p = box.gameObject();
        // The y offset of the next text below the panel's top edge. By default the title starts at
        // -36 and the description at -106, ending at -286; the button column starts at -296, so
        // changing one of these heights means checking the others.
        float top = -36;
        if (!opt.icon.empty()) {
            image(scene, p, "icon", opt.icon, {Anchor::Top, {0, 46}, {110, 110}});
            // The icon rises 46 above the panel and is 110 high, so it reaches 64 below the edge;
            // -70 leaves 6 clear.
            top = -70;
        }
        if (opt.withTitle) {
            label(scene, p, "titleTxt", "", {Anchor::Top, {0, top}, {width - 110, 60}},
                  Style::headingSize, engine::TextAnchor::MiddleCenter, true, Style::gold);
            top -= 70;
        }
        label(scene, p, "descriptionTxt", "", {Anchor::Top, {0, top}, {width - 70, 180}},
              Style::bodySize, engine::TextAnchor::UpperCenter, false, Style::text);
        button(scene, p, "closeBut", "btn_close", "", {Anchor::TopRight, {14, 14}, {64, 64}});

        // All four buttons are created whatever the options, which only switch them active or
        // inactive; the icon and titleTxt, in contrast, do not exist when left out.
        GameObject& buttons = column(scene, p, "buttonPanel",
                                     {Anchor::Bottom, {0, 34}, {width - 90, rows * 96}}, 14, true);
        const Place row{Anchor::Top, {}, {width - 90, 82}};
        GameObject& ok = button(scene, buttons, "okBut", "btn_wide_green", "OK", row).gameObject();
        // The tokens dialog answers with its own buttons.
        ok.setActive(!opt.withTokenButtons);
        GameObject& cancel =
            button(scene, buttons, "cancelBut", "btn_wide_blue", "Cancel", row).gameObject();
        cancel.setActive(opt.withCancel);
        GameObject& free =
            button(scene, buttons, "freePlayBtn", "btn_wide_blue", "Free play", row).gameObject();
        GameObject& tokens =
            button(scene, buttons, "getTokensBtn", "btn_wide_gold", "Get tokens", row).gameObject();
        free.setActive(opt.withTokenButtons);
        tokens.setActive(opt.withTokenButtons);

        // Added last, when every named child already exists.
        root.addComponent<AlertModal>();
        return root;
    };
}

}  // namespace content::ui
