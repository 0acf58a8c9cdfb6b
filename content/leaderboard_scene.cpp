/*
 * Builds the leaderboard screen and hands its live parts to HighscoreScript. The function lays out
 * fixed blocks from the top down, the header, the season panel and the top-three panel, and gives
 * the scroll view whatever height is left. Labels that start empty, the two content holders, the
 * row template and the row tints are stored in the controller's fields, so each has to be set
 * before the controller uses it. Row height is shared by the template and the controller through
 * one constant.
 */
#include "content/leaderboard_scene.h"

#include "content/ui_builder.h"
#include "screens/highscore_script.h"

namespace content {

using engine::GameObject;
using engine::Scene;
using engine::TextAnchor;
using ui::Anchor;
using ui::Style;

namespace {
// Used both to size a row and to tell the controller how tall a row is; two separate values would
// let rows overlap or drift apart.
constexpr float kRowHeight = 60;
constexpr engine::Color kSkyColour{0.05f, 0.08f, 0.2f, 1};
constexpr engine::Color kListGlass{0.04f, 0.09f, 0.22f, 0.6f};

// A bare holder with no picture of its own, so its children can be anchored to a part of the
// parent.
GameObject& group(Scene& scene, GameObject& parent, const char* name, const ui::Place& where) {
    GameObject& o = scene.createObject(name, &parent);
    ui::place(o, where);
    return o;
}

// One ranked row: a plain band (tinted by the controller) with the rank and name on the left
// and the score on the right. Rows stretch across their parent.
engine::Template rowTemplate() {
    return [](Scene& scene) -> GameObject& {
        // The row is created without a parent: whoever runs the template has to put it into a
        // list, and only then does its stretched width mean anything.
        GameObject& row = scene.createObject("HighScoreRow");
        auto& r = ui::place(row, {Anchor::StretchTop, {}, {-16, kRowHeight}});
        r.size.x = -16;
        row.addComponent<engine::Image>().color = {0.14f, 0.27f, 0.5f, 0.85f};
        GameObject& panel = group(scene, row, "scorePanel", {Anchor::Stretch, {}, {-32, 0}});
        // The name takes the left 65 %, the score the rest, so long ones never meet.
        auto& name = ui::label(scene, panel, "nameTxt", "", {Anchor::Stretch, {}, {0, 0}},
                               Style::smallSize, TextAnchor::MiddleLeft, true);
        auto& nr = *name.gameObject().getComponent<engine::RectTransform>();
        // Moving only the inner anchors splits the panel: on a row 532 wide the panel is 500, so
        // the name gets 325 and the score 175. The score's anchorMin has to stay equal to this
        // value.
        nr.anchorMax.x = 0.65f;
        auto& score = ui::label(scene, panel, "scoreTxt", "", {Anchor::Stretch, {}, {0, 0}},
                                Style::smallSize, TextAnchor::MiddleRight, true, Style::softText);
        auto& sr = *score.gameObject().getComponent<engine::RectTransform>();
        sr.anchorMin.x = 0.65f;
        return row;
    };
}
}  // namespace

// Bindings: backBut runs onBackPress (the back key too); the controller finds nothing by path,
// everything below is handed to it as scene data.
void buildLeaderboardScene(Scene& scene) {
    GameObject& cam = scene.createObject("Main Camera");
    cam.tag = "MainCamera";
    cam.transform.setLocalPosition({0, 0, -10});
    cam.addComponent<engine::Camera>().backgroundColor = kSkyColour;

    GameObject& safe = ui::canvas(scene, "Canvas");
    GameObject& root = safe.transform.parent()->gameObject();
    ui::image(scene, root, "Sky", "bg_night", {Anchor::Stretch, {}, {0, 0}});
    // The sky was added after the safe area and would cover it; moving the safe area last draws
    // the screen's content on top.
    safe.transform.setAsLastSibling();
    auto& controller = root.addComponent<HighscoreScript>();
    HighscoreScript* c = &controller;

    ui::button(scene, safe, "backBut", "btn_back", "", {Anchor::TopLeft, {16, -18}, {76, 76}},
               [c] { c->onBackPress(); });
    // Shifted 34 to the right to clear the back button: on a canvas 540 wide the title spans 114
    // to 494, and the button ends at 92.
    ui::label(scene, safe, "titleTxt", "Leaderboard", {Anchor::Top, {34, -18}, {380, 76}},
              Style::titleSize - 8, TextAnchor::MiddleCenter, true, Style::gold);

    GameObject& info =
        ui::image(scene, safe, "infoPanel", "panel_wide", {Anchor::Top, {0, -104}, {500, 96}})
            .gameObject();
    // The two boxes share the 500 wide panel: this one spans 14 to 234, the time box 246 to 486,
    // leaving 12 between them.
    GameObject& prizeBox = group(scene, info, "prizeBox", {Anchor::Left, {14, 0}, {220, 84}});
    ui::label(scene, prizeBox, "prizeLbl", "Season prize", {Anchor::Top, {0, -6}, {220, 30}},
              Style::smallSize, TextAnchor::MiddleCenter, false, Style::softText);
    controller.prize =
        &ui::label(scene, prizeBox, "prizeTxt", "", {Anchor::Bottom, {0, 6}, {220, 46}},
                   Style::headingSize, TextAnchor::MiddleCenter, true, Style::gold);
    GameObject& timeBox = group(scene, info, "timeBox", {Anchor::Right, {-14, 0}, {240, 84}});
    ui::label(scene, timeBox, "timeLbl", "Season ends in", {Anchor::Top, {0, -6}, {240, 30}},
              Style::smallSize, TextAnchor::MiddleCenter, false, Style::softText);
    controller.time = &ui::label(scene, timeBox, "timeTxt", "", {Anchor::Bottom, {0, 8}, {240, 42}},
                                 Style::bodySize + 3, TextAnchor::MiddleCenter, true);

    GameObject& top =
        ui::image(scene, safe, "top3Panel", "panel_top3", {Anchor::Top, {0, -210}, {500, 220}})
            .gameObject();
    controller.top3Content =
        &ui::column(scene, top, "top3Content", {Anchor::Stretch, {}, {-24, -24}}, 8, true);

    // The list fills the rest of the screen down to a margin.
    GameObject& view = scene.createObject("highScoreScroll", &safe);
    auto& vr = view.addComponent<engine::RectTransform>();
    vr.anchorMin = {0, 0};
    vr.anchorMax = {1, 1};
    vr.pivot = {0.5f, 0};
    vr.offset = {0, 20};
    // With the anchors at the parent's corners, size is added to the parent's. The bottom edge
    // sits 20 up and the height is 470 less than the safe area's, so the top edge is 450 down, 20
    // below the top-three panel (210 + 220 = 430). Moving that panel means changing the 450 too.
    vr.size = {-40, -(450 + 20)};
    auto& glass = view.addComponent<engine::Image>();
    glass.color = kListGlass;
    // The glass itself takes presses, so a drag that starts between two rows still lands on the
    // list.
    glass.raycastTarget = true;
    GameObject& content = scene.createObject("highScoresContent", &view);
    content.addComponent<engine::RectTransform>();
    auto& scroll = view.addComponent<engine::ScrollRect>();
    scroll.content = &content;
    scroll.spacing = 16;

    controller.highScoreScroll = &scroll;
    controller.highScoresContent = &content;
    controller.HighScoreRow = rowTemplate();
    controller.HighScoreRowHeight = kRowHeight;
    controller.rowTints[0] = {0.15f, 0.29f, 0.54f, 0.88f};
    controller.rowTints[1] = {0.09f, 0.19f, 0.4f, 0.88f};
}

}  // namespace content
