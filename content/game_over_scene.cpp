/*
 * Builds the screen shown over a finished run as a tree of UI objects, and wires it to one
 * PlayAgainScript on the canvas root. The script is added before the buttons, because each
 * button's callback captures a pointer to it. An ad component on an object of its own reports its
 * reward to the same script through an event. Control then runs from a click or that event into
 * the script, which also gets the price label and the no-ad note to work on.
 */
#include "content/game_over_scene.h"

#include "ads/game_over_ad.h"
#include "content/ui_builder.h"
#include "screens/play_again_script.h"

namespace content {

using engine::GameObject;
using engine::Scene;
using engine::TextAnchor;
using ui::Anchor;
using ui::Style;

namespace {
// Above the game's HUD and pause overlay (order 0), below the alert dialogs.
constexpr int kSortingOrder = 20;
constexpr engine::Color kDim{0.02f, 0.05f, 0.12f, 0.55f};
// One size for the placed image and for both sprites given to the controller, so the three stay
// equal when it changes.
constexpr engine::Vec2 kRecordPanel{420, 170};

// Adds a placed object with no image or text of its own, so that children can be anchored to its
// box instead of the whole panel's.
GameObject& group(Scene& scene, GameObject& parent, const char* name, const ui::Place& where) {
    GameObject& o = scene.createObject(name, &parent);
    ui::place(o, where);
    return o;
}
}  // namespace

// Bindings (which button runs which operation of PlayAgainScript):
//   playBut        playPress: the season check, then onPlayGameHasSeason (paid start); without
//                  a season the no-season alert
//   practiceBut    PrecticButton
//   rewardBut      rewardPress: the season check, then onShowRewardHasSeason; and beside it
//                  showRewardedAd: GameOverAD's rewarded ad, whose reward calls onAdRewarded
//                  (OnUserEarnedRewardEvent) and whose close starts the run
// "GameOverAds" carries the GameOverAD, its five ad unit ids set here (the ad network's sample
// ids, which serve test ads only).
//   leaderboardBut onDashboard
//   menuBut        onBackPress (the back key too)
void buildGameOverScene(Scene& scene) {
    GameObject& safe = ui::canvas(scene, "Canvas", kSortingOrder);
    // This relies on ui::canvas returning a child of the canvas root: the backdrop hangs on the
    // root, the dialog on the inner object.
    GameObject& root = safe.transform.parent()->gameObject();
    // The finished run stays visible beneath, dimmed; nothing of it can be pressed.
    ui::panel(scene, root, "backdrop", "", {Anchor::Stretch, {}, {0, 0}}, kDim);
    // The backdrop was added to the root after this object and would be drawn over it; moving it
    // last puts the dialog on top again.
    safe.transform.setAsLastSibling();

    GameObject& panel =
        ui::panel(scene, safe, "Panel", "panel_dialog", {Anchor::Center, {0, 0}, {480, 860}})
            .gameObject();
    ui::label(scene, panel, "titleTxt", "Game over", {Anchor::Top, {0, -28}, {420, 70}},
              Style::titleSize, TextAnchor::MiddleCenter, true, Style::gold);

    auto& record = ui::image(scene, panel, "mtsCoinsImage", "panel_record",
                             {Anchor::Top, {0, -110}, kRecordPanel});
    GameObject& results = record.gameObject();
    // Two groups of 190 share the 420 width: this one spans 10 to 200 and the coins 220 to 410, 20
    // apart.
    GameObject& mts = group(scene, results, "mtsPanel", {Anchor::Left, {10, 0}, {190, 140}});
    ui::label(scene, mts, "mtsLbl", "Distance", {Anchor::Top, {0, -8}, {190, 36}}, Style::smallSize,
              TextAnchor::MiddleCenter, false, Style::softText);
    // The controller gets no pointer to the number labels here, so look for searches by name
    // before renaming them.
    ui::label(scene, mts, "mtsScoreTxt", "0", {Anchor::Center, {0, -4}, {190, 60}},
              Style::headingSize, TextAnchor::MiddleCenter, true);
    ui::label(scene, mts, "mtsUnit", "ft", {Anchor::Bottom, {0, 8}, {190, 30}}, Style::smallSize,
              TextAnchor::MiddleCenter, false, Style::softText);
    GameObject& coins = group(scene, results, "coinsPanel", {Anchor::Right, {-10, 0}, {190, 140}});
    ui::label(scene, coins, "coinsLbl", "Coins", {Anchor::Top, {0, -8}, {190, 36}},
              Style::smallSize, TextAnchor::MiddleCenter, false, Style::softText);
    ui::image(scene, coins, "coinIcon", "coin", {Anchor::Left, {18, -4}, {44, 44}});
    // Shifted right to clear the icon: the text centres on 95 + 22 = 117, while the icon ends at
    // 18 + 44 = 62.
    ui::label(scene, coins, "coinsScoreTxt", "0", {Anchor::Center, {22, -4}, {130, 60}},
              Style::headingSize, TextAnchor::MiddleCenter, true);

    // The record image ends at 110 + 170 = 280, so starting at 300 leaves a gap of 20.
    GameObject& scorePanel =
        group(scene, panel, "scorePanel", {Anchor::Top, {0, -300}, {420, 150}});
    ui::label(scene, scorePanel, "score", "New record!", {Anchor::Top, {0, -6}, {420, 44}},
              Style::buttonSize, TextAnchor::MiddleCenter, true);
    ui::label(scene, scorePanel, "scoreTxt", "0", {Anchor::Bottom, {0, 6}, {420, 96}}, 80,
              TextAnchor::MiddleCenter, true, Style::gold);

    auto& controller = root.addComponent<PlayAgainScript>();
    controller.NewRecord = {"panel_record_new", kRecordPanel};
    controller.Record = {"panel_record", kRecordPanel};
    PlayAgainScript* c = &controller;

    // The four rows take 82 + 3 × 70 = 292 of the 340 height, leaving 48 for the gaps; a fifth row
    // of 70 would not fit.
    GameObject& buttons =
        ui::column(scene, panel, "buttons", {Anchor::Bottom, {0, 34}, {420, 340}}, 12);
    const ui::Place wide{Anchor::Top, {}, {420, 82}};
    const ui::Place row{Anchor::Top, {}, {420, 70}};
    auto& play = ui::button(scene, buttons, "playBut", "btn_wide_green", "Play", wide,
                            [c] { c->playPress(); });
    controller.priceTxt =
        &ui::label(scene, play.gameObject(), "priceTxt", "", {Anchor::Right, {-18, 0}, {130, 40}},
                   Style::smallSize, TextAnchor::MiddleRight, true, Style::text);
    ui::button(
        scene, buttons, "practiceBut", "btn_wide_blue", "Practice", row,
        [c] { c->PrecticButton(); }, Style::bodySize);
    auto& reward = ui::button(
        scene, buttons, "rewardBut", "btn_wide_gold", "Free run with an ad", row,
        [c] { c->rewardPress(); }, Style::bodySize);
    // A second listener on the same click, added to the one ui::button was given.
    reward.onClick.addListener([c] { c->showRewardedAd(); });

    // The ids are set once addComponent has returned, so nothing that runs inside that call can
    // see them.
    auto& ads = scene.createObject("GameOverAds").addComponent<GameOverAD>();
    ads.Banner_id = "ca-app-pub-3940256099942544/6300978111";
    ads.Interstial_id = "ca-app-pub-3940256099942544/1033173712";
    ads.Reward_id = "ca-app-pub-3940256099942544/5224354917";
    ads.RewardedInterstitial_id = "ca-app-pub-3940256099942544/5354046379";
    ads.App_open_id = "ca-app-pub-3940256099942544/9257395921";
    ads.OnUserEarnedRewardEvent.AddListener([c] { c->onAdRewarded(); });
    // Two buttons of 204 in a row of 420 leave 12 between them.
    GameObject& pair = group(scene, buttons, "more", row);
    ui::button(
        scene, pair, "leaderboardBut", "btn_wide_blue", "Leaderboard",
        {Anchor::Left, {}, {204, 70}}, [c] { c->onDashboard(); }, Style::bodySize);
    ui::button(
        scene, pair, "menuBut", "btn_wide_blue", "Menu", {Anchor::Right, {}, {204, 70}},
        [c] { c->onBackPress(); }, Style::bodySize);

    // Created last in the panel because it overlaps the score: centred in 860, it covers 395 to
    // 465, and the score panel reaches 450.
    GameObject& note =
        ui::image(scene, panel, "NoAdPanel", "panel_wide", {Anchor::Center, {0, 0}, {360, 70}})
            .gameObject();
    // With a stretch anchor the size is added to the parent's: 360 - 20 by 70 - 10 gives 340 by
    // 60.
    ui::label(scene, note, "noAdTxt", "No ad available", {Anchor::Stretch, {}, {-20, -10}},
              Style::bodySize, TextAnchor::MiddleCenter, true, Style::gold);
    controller.noAdNote = &note;
}

}  // namespace content
