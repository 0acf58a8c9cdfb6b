/*
 * Builds the loading, menu and how-to-play screens from a few shared helpers for the camera, the
 * canvas with its sky, the title band and the penguin picture. Each builder creates its controller
 * component, lays out the widgets and joins the two: buttons call the controller through a
 * captured pointer, and widgets the controller works with are stored in its fields. Sibling order
 * decides what is drawn on top, so the order in which objects are created matters throughout.
 */
#include "content/screen_scenes.h"

#include <string>

#include "ads/admob_controller.h"
#include "ads/graphql_client.h"
#include "content/ui_builder.h"
#include "platform/animation.h"
#include "platform/render.h"
#include "platform/ui.h"
#include "screens/loading_script.h"
#include "screens/main_menu_script.h"
#include "screens/tutorial_movement_script.h"

namespace content {

using engine::GameObject;
using engine::Scene;
using engine::TextAnchor;
using ui::Anchor;
using ui::Style;

namespace {

constexpr engine::Color kNightSky{0.05f, 0.09f, 0.2f, 1};
// The ad network's sample rewarded interstitial unit: it serves test ads only.
constexpr const char* kTestRewardedInterstitialId = "ca-app-pub-3940256099942544/5354046379";

void camera(Scene& scene) {
    GameObject& cam = scene.createObject("Main Camera");
    cam.tag = "MainCamera";
    cam.transform.setLocalPosition({0, 0, -10});
    cam.addComponent<engine::Camera>().backgroundColor = kNightSky;
}

// A screen's canvas with the sky behind everything, over the whole screen (notch included).
GameObject& screen(Scene& scene, const char* sky) {
    // The canvas helper returns the safe area, whose parent is the whole canvas. The sky goes
    // under that parent to reach past the notch, and the safe area is then moved last so the sky
    // doesn't cover it. Anything a caller adds to the parent later is drawn above both.
    GameObject& safe = ui::canvas(scene, "Canvas");
    GameObject& root = safe.transform.parent()->gameObject();
    ui::image(scene, root, "Sky", sky, {Anchor::Stretch, {}, {0, 0}});
    safe.transform.setAsLastSibling();
    return safe;
}

// The game's name on a glass band, as the HUD's panels.
void title(Scene& scene, GameObject& parent, const std::string& text, float y) {
    GameObject& band =
        ui::image(scene, parent, "TitlePanel", "panel_wide", {Anchor::Top, {0, y}, {440, 96}})
            .gameObject();
    ui::label(scene, band, "titleTxt", text, {Anchor::Stretch, {}, {-20, -12}}, Style::titleSize,
              TextAnchor::MiddleCenter, true, Style::gold);
}

// The penguin sitting in its barrel, aimed up, with a coin above: the game at a glance.
void hero(Scene& scene, GameObject& parent, float y, float scale) {
    // All sizes and offsets are multiplied by scale, so the parts keep their places relative to
    // each other. At scale 1 the barrel is 140 tall and the penguin starts at 92, so its lower 48
    // overlap the barrel; added later, it is drawn in front. The penguin covers 72 to 168 across
    // the 240 wide group, clear of the coins, which end at 52 and start at 188.
    GameObject& group = scene.createObject("Hero", &parent);
    ui::place(group, {Anchor::Top, {0, y}, {240 * scale, 220 * scale}});
    ui::image(scene, group, "barrel", "barrel_normal",
              {Anchor::Bottom, {0, 0}, {112 * scale, 140 * scale}});
    ui::image(scene, group, "penguin", "penguin",
              {Anchor::Bottom, {0, 92 * scale}, {96 * scale, 96 * scale}});
    ui::image(scene, group, "coinLeft", "coin",
              {Anchor::TopLeft, {0, 0}, {52 * scale, 52 * scale}});
    ui::image(scene, group, "coinRight", "coin_power",
              {Anchor::TopRight, {0, -30 * scale}, {52 * scale, 52 * scale}});
}

// The fade: transparent while "Transition" is false, then up to an alpha of exactly 1.
engine::AnimatorController fadeAnimations() {
    engine::AnimatorState idle;
    idle.name = "Idle";
    idle.loop = true;
    idle.curves = {{engine::AnimatedProperty::ImageAlpha, {{0, 0}}}};
    engine::AnimatorTransition go;
    go.to = "FadeOut";
    // No exit time, so the fade starts when the parameter is set instead of waiting for the idle
    // loop to end. The parameter's name has to match the one declared on the controller below.
    go.hasExitTime = false;
    go.parameter = "Transition";
    idle.transitions = {go};
    engine::AnimatorState out;
    out.name = "FadeOut";
    out.length = 0.4f;
    // The last key lies at the state's length, 0.4, so the fade reaches full black just as the
    // state ends. The state has no transition back, so the screen isn't uncovered again.
    out.curves = {{engine::AnimatedProperty::ImageAlpha, {{0, 0}, {0.4f, 1}}}};
    engine::AnimatorController c;
    c.states = {idle, out};
    c.defaultState = "Idle";
    c.parameters = {{"Transition", false}};
    return c;
}

}  // namespace

// Loading scene: LoadingScript on "Loading"; no buttons (the back key quits).
void buildLoadingScene(Scene& scene) {
    camera(scene);
    GameObject& safe = screen(scene, "bg_night");
    title(scene, safe, "Pelko Jump", -190);
    hero(scene, safe, -330, 1.25f);
    ui::label(scene, safe, "loadingTxt", "Loading...", {Anchor::Bottom, {0, 190}, {400, 50}},
              Style::headingSize, TextAnchor::MiddleCenter, true, Style::softText);
    GameObject& root = safe.transform.parent()->gameObject();
    // Added to the whole canvas after the safe area was moved last, so it lies over the sky, the
    // title and the text, and covers the notch too.
    auto& fade = ui::image(scene, root, "Fade", "", {Anchor::Stretch, {}, {0, 0}});
    // Black with zero alpha from the start, so the screen isn't blacked out before the animator
    // first sets the alpha.
    fade.color = {0, 0, 0, 0};
    auto& animator = fade.gameObject().addComponent<engine::Animator>(fadeAnimations());

    auto& loading = scene.createObject("Loading").addComponent<LoadingScript>();
    // The script gets both the animator, which takes the "Transition" parameter, and the image
    // whose alpha shows how far the fade has come.
    loading.animator = &animator;
    loading.fadeImage = &fade;
}

// Main menu: MainMenuScript on "MainMenu". Buttons and the operations they call:
//   playBtn        -> playGamePress
//   freePlayBtn    -> freePlayPress
//   rewardedBtn    -> Play (a rewarded ad, then a run)
//   howToPlayBtn   -> howToPlayPress
//   highscoresBtn  -> highScorePress
//   privacyBtn     -> PrivacyPolicyButton
//   adInspectorBtn -> AdmobController.OpenAdInspector
// "Ads" carries the AdmobController (its rewarded interstitial id set here) and the
// GraphQLClient. Its OnUserEarnedRewardEvent calls onAdRewarded: the run the ad leads into is
// an ad-granted one. The lower part of the screen is left free for the banner.
void buildMenuScene(Scene& scene) {
    camera(scene);
    auto& menu = scene.createObject("MainMenu").addComponent<MainMenuScript>();
    // The callbacks below run long after this function returns, so they hold a copy of this
    // pointer; the component has to stay alive at this address for as long as a button or the ad
    // event can call it.
    MainMenuScript* m = &menu;
    GameObject& safe = screen(scene, "bg_day");
    title(scene, safe, "Pelko Jump", -40);
    hero(scene, safe, -150, 0.8f);

    auto& ads = scene.createObject("Ads");
    auto& admob = ads.addComponent<AdmobController>();
    admob.RewardedInterstitial_id = kTestRewardedInterstitialId;
    ads.addComponent<GraphQLClient>();
    admob.OnUserEarnedRewardEvent.AddListener([m] { m->onAdRewarded(); });

    // Five buttons of 80 with four gaps of 8 need 432 of the column's 440. A sixth button needs a
    // taller column or lower rows.
    GameObject& buttons =
        ui::column(scene, safe, "Buttons", {Anchor::Center, {0, -60}, {380, 440}}, 8);
    // The offset is left at zero because the column sets each row's position.
    const ui::Place row{Anchor::Top, {}, {380, 80}};
    ui::button(scene, buttons, "playBtn", "btn_wide_green", "Play", row,
               [m] { m->playGamePress(); });
    ui::button(scene, buttons, "freePlayBtn", "btn_wide_blue", "Free play", row,
               [m] { m->freePlayPress(); });
    ui::button(scene, buttons, "rewardedBtn", "btn_wide_gold", "Play with an ad", row,
               [m] { m->Play(); });
    ui::button(scene, buttons, "howToPlayBtn", "btn_wide_blue", "How to play", row,
               [m] { m->howToPlayPress(); });
    ui::button(scene, buttons, "highscoresBtn", "btn_wide_blue", "Highscores", row,
               [m] { m->highScorePress(); });

    GameObject& player =
        ui::image(scene, safe, "PlayerPanel", "panel_wide", {Anchor::Bottom, {0, 110}, {440, 70}})
            .gameObject();
    menu.playerTxt =
        &ui::label(scene, player, "playerTxt", "Not signed in", {Anchor::Stretch, {}, {-24, -12}},
                   Style::bodySize + 3, TextAnchor::MiddleCenter, true);
    // This button and the ad inspector's are each 220 wide and centred 110 to either side of the
    // middle, so they meet there without overlapping. Both stand 58 above the bottom edge, above
    // the space kept for the banner.
    auto& privacy = ui::button(
        scene, safe, "privacyBtn", "", "Privacy policy", {Anchor::Bottom, {-110, 58}, {220, 48}},
        [m] { m->PrivacyPolicyButton(); }, Style::smallSize);
    // Only the alpha is cleared, leaving a plain text link while the image component stays in
    // place. This relies on the button helper putting the image and the text on the button's own
    // object, as the lookups are used without a null check.
    privacy.gameObject().getComponent<engine::Image>()->color = {1, 1, 1, 0};
    privacy.gameObject().getComponent<engine::Text>()->bold = false;
    AdmobController* a = &admob;
    auto& inspector = ui::button(
        scene, safe, "adInspectorBtn", "", "Ad inspector", {Anchor::Bottom, {110, 58}, {220, 48}},
        [a] { a->OpenAdInspector(); }, Style::smallSize);
    inspector.gameObject().getComponent<engine::Image>()->color = {1, 1, 1, 0};
    inspector.gameObject().getComponent<engine::Text>()->bold = false;

    // Lies 200 to 270 below the top, across the hero picture (150 to 326). It is created after the
    // hero, so it is drawn over it.
    GameObject& note =
        ui::image(scene, safe, "NoAdPanel", "panel_wide", {Anchor::Top, {0, -200}, {360, 70}})
            .gameObject();
    menu.noAdTxt =
        &ui::label(scene, note, "noAdTxt", "No ad available", {Anchor::Stretch, {}, {-20, -10}},
                   Style::bodySize, TextAnchor::MiddleCenter, true, Style::gold);
    // The controller gets the panel besides the label, so band and text can be shown or hidden as
    // one.
    menu.noAdNote = &note;
}

// How to play: TutorialMovementScript on "HowToPlay". Buttons: backBtn -> onBackPress (the
// back key too).
void buildTutorialScene(Scene& scene) {
    camera(scene);
    auto& controller = scene.createObject("HowToPlay").addComponent<TutorialMovementScript>();
    TutorialMovementScript* c = &controller;
    GameObject& safe = screen(scene, "bg_day");
    title(scene, safe, "How to play", -28);

    // On a canvas 960 high the panel runs from 140 to 840 below the top, 16 clear of the title
    // band (ending at 124) and of the back button (starting at 856).
    GameObject& panel =
        ui::image(scene, safe, "RulesPanel", "panel_dialog", {Anchor::Center, {0, -10}, {500, 700}})
            .gameObject();
    // Six lines of 100 with five gaps of 6 take 630 of the 660 left inside the panel's margins, so
    // a seventh rule wouldn't fit at this height. The inner width, 500 - 36 = 464, is the width
    // given to each line.
    GameObject& rules =
        ui::column(scene, panel, "Rules", {Anchor::Stretch, {}, {-36, -40}}, 6, true);
    struct Rule {
        const char* name;
        const char* icon;
        const char* second;  // a second picture beside the first, or ""
        const char* text;
    };
    const Rule list[] = {
        {"fire", "penguin", "barrel_normal",
         "Tap or click to fire the penguin out of its barrel, along the way it aims."},
        {"automatic", "barrel_automatic", "",
         "Red barrels with a lightning mark fire by themselves a moment after you land."},
        {"steer", "icon_tilt", "", "Tilt the phone, or hold the arrow keys, to steer in flight."},
        {"logs", "log", "log_broken",
         "Logs catch you and bounce you up. Grey broken logs give way under you."},
        {"coins", "coin", "coin_power",
         "Coins score 3.3 points each. Blue power coins throw you upwards."},
        {"fall", "icon_fall", "",
         "The view climbs by itself, faster every stage: fall below it and the run is over."},
    };
    for (const Rule& r : list) {
        GameObject& line = scene.createObject(r.name, &rules);
        ui::place(line, {Anchor::Top, {}, {464, 100}});
        // Compared as a std::string, since == on two char pointers would compare addresses and not
        // the text.
        bool wide = std::string(r.icon) == "log";
        // An empty second name means a single picture; the pointer is read here, so it must not be
        // null.
        bool two = *r.second != 0;
        // Tested before the pair case, because the log rule has a second picture too. Logs are
        // wide and flat, so they are stacked: centres 32 apart and 23 high, which leaves 9 between
        // them.
        if (wide) {
            ui::image(scene, line, "icon", r.icon, {Anchor::Left, {0, 16}, {110, 23}});
            ui::image(scene, line, "icon2", r.second, {Anchor::Left, {0, -16}, {110, 23}});
        } else if (two) {
            ui::image(scene, line, "icon", r.icon, {Anchor::Left, {0, 0}, {54, 54}});
            ui::image(scene, line, "icon2", r.second, {Anchor::Left, {54, 0}, {54, 54}});
        } else {
            ui::image(scene, line, "icon", r.icon, {Anchor::Left, {14, 0}, {80, 80}});
        }
        // The text starts at 464 - 340 = 124. The widest icon layout, the logs, ends at 110, the
        // pair at 108 and the single picture at 94, so text and pictures don't touch.
        ui::label(scene, line, "text", r.text, {Anchor::Right, {0, 0}, {340, 100}},
                  Style::bodySize - 3, TextAnchor::MiddleLeft);
    }
    ui::button(scene, safe, "backBtn", "btn_wide_blue", "Back",
               {Anchor::Bottom, {0, 24}, {380, 80}}, [c] { c->onBackPress(); });
}

}  // namespace content
