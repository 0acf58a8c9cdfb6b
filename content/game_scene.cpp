#include "content/game_scene.h"

#include <tuple>
#include <utility>

#include "content/ui_builder.h"
#include "gameplay/barrel_script.h"
#include "gameplay/barrels_script.h"
#include "gameplay/coin_collision_script.h"
#include "gameplay/coins_script.h"
#include "gameplay/dressing/auto_scale.h"
#include "gameplay/dressing/background_scroll.h"
#include "gameplay/dressing/bg_scripts.h"
#include "gameplay/dressing/pause_overlay.h"
#include "gameplay/dressing/rotate.h"
#include "gameplay/floor_script.h"
#include "gameplay/floors_script.h"
#include "gameplay/game_play_script.h"
#include "gameplay/player_movement_script.h"
#include "gameplay/wall_script.h"
#include "platform/animation.h"
#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/physics.h"
#include "platform/render.h"
#include "platform/ui.h"

namespace content {

using engine::AnimatedProperty;
using engine::GameObject;
using engine::Scene;
using engine::Vec2;
using V = GameSceneValues;

namespace {

engine::SpriteRenderer& addSprite(GameObject& o, const char* name, Vec2 size, int order) {
    auto& r = o.addComponent<engine::SpriteRenderer>();
    r.sprite = {name, size};
    r.sortingOrder = order;
    return r;
}

engine::AnimatorState state(const char* name, float length, bool loop) {
    engine::AnimatorState s;
    s.name = name;
    s.length = length;
    s.loop = loop;
    return s;
}

engine::AnimatorTransition handOver(const char* to, float duration) {
    engine::AnimatorTransition t;
    t.to = to;
    t.hasExitTime = true;
    t.exitTime = 1;
    t.duration = duration;
    return t;
}

// "jumpAnimation" squashes the character on the log; its end hands over to "idle" through a
// short transition, which is when the character takes off.
engine::AnimatorController penguinAnimations() {
    engine::AnimatorState idle = state("idle", 1, true);
    engine::AnimatorState jump = state("jumpAnimation", 0.3f, false);
    jump.curves = {
        {AnimatedProperty::ScaleX, {{0, 1}, {0.15f, 1.2f}, {0.3f, 1}}},
        {AnimatedProperty::ScaleY, {{0, 1}, {0.15f, 0.75f}, {0.3f, 1}}},
    };
    jump.transitions = {handOver("idle", 0.1f)};
    engine::AnimatorController c;
    c.states = {idle, jump};
    c.defaultState = "idle";
    return c;
}

// The muzzle flash: invisible until "BarrelExplosion" flares it up and fades it out.
engine::AnimatorController flashAnimations() {
    engine::AnimatorState hidden = state("Idle", 1, true);
    hidden.curves = {{AnimatedProperty::SpriteAlpha, {{0, 0}}}};
    engine::AnimatorState flash = state("BarrelExplosion", 0.3f, false);
    flash.curves = {{AnimatedProperty::SpriteAlpha, {{0, 1}, {0.3f, 0}}}};
    flash.transitions = {handOver("Idle", 0)};
    engine::AnimatorController c;
    c.states = {hidden, flash};
    c.defaultState = "Idle";
    return c;
}

// Returns the background, "bg": the day sky over the night sky, cross-faded at each stage.
GameObject& buildCamera(Scene& scene) {
    GameObject& main = scene.createObject("Main Camera");
    main.tag = "MainCamera";
    main.transform.setLocalPosition({0, 0, -10});
    auto& cam = main.addComponent<engine::Camera>();
    cam.orthographicSize = V::cameraSize;
    // "Camera" is the camera's frame, the backdrop that rides with the view. The game-over
    // check switches it off; the camera itself stays on, so the finished run stays in view
    // under the game-over screen.
    GameObject& frame = scene.createObject("Camera", &main);
    frame.transform.setLocalPosition({0, 0, 10});
    GameObject& bg = scene.createObject("bg", &frame);
    bg.addComponent<AutoScale>(V::backgroundOnRatio1);
    bg.addComponent<BgScripts>();
    for (auto [name, sprite, order] :
         {std::tuple{"NightBg", "bg_night", -20}, std::tuple{"DayBg", "bg_day", -19}}) {
        GameObject& sky = scene.createObject(name, &bg);
        addSprite(sky, sprite, V::background, order);
        // Both drift together, so the cross-fade never shows two skies out of step.
        sky.addComponent<backgroundScroll>(V::skyScroll);
    }
    return bg;
}

GamePlayScript& buildController(Scene& scene, GameObject& bg) {
    auto& gp = scene.createObject("GamePlay").addComponent<GamePlayScript>();
    gp.pauseSprite = {"btn_pause", {90, 90}};
    gp.playSprite = {"btn_play", {90, 90}};
    gp.bg = &bg;
    return gp;
}

void buildPlayer(Scene& scene) {
    GameObject& p = scene.createObject("PenguinPlayer");
    p.tag = "Player";
    p.transform.setLocalPosition(V::playerStart);
    addSprite(p, "penguin", V::playerSprite, 10);
    auto& body = p.addComponent<engine::Rigidbody2D>(engine::RigidbodyType2D::Dynamic);
    body.setMass(V::playerMass);
    body.setGravityScale(V::playerGravityScale);
    body.setFreezeRotation(true);
    p.addComponent<engine::BoxCollider2D>(V::playerTrigger, true);
    p.addComponent<engine::Animator>(penguinAnimations());
    p.addComponent<PlayerMovementScript>();

    // The run starts with the character in an upright barrel, not over whatever gap the first
    // log zone left beneath it: the first tap fires it up into the level. Left alone it rides
    // there until the climbing view leaves it behind.
    GameObject& start = scene.createObject("StartBarrel");
    start.tag = "Barrel";
    start.transform.setLocalPosition(V::playerStart);
    addSprite(start, "barrel_normal", V::barrelSprite, 5);
    start.addComponent<engine::BoxCollider2D>(V::barrelTrigger, true);
    start.addComponent<BarrelScript>().barrelType = 1;

    GameObject& flash = scene.createObject("barrelExplosion");
    flash.transform.setLocalPosition({-100, -100, 1});
    addSprite(flash, "barrel_flash", V::flashSprite, 12).color.a = 0;
    flash.addComponent<engine::Animator>(flashAnimations());
}

void buildEdges(Scene& scene) {
    // Each wall's box lies beyond its screen edge, V::wallGap out (see there).
    for (auto [name, outwards] : {std::pair{"LeftSide", -1.0f}, std::pair{"RightSide", 1.0f}}) {
        GameObject& wall = scene.createObject(name);
        wall.tag = "Wall";
        wall.addComponent<engine::BoxCollider2D>(
            V::wallTrigger, true, Vec2{outwards * (V::wallTrigger.x * 0.5f + V::wallGap), 0});
        // One wall script places both walls.
        if (outwards < 0) wall.addComponent<WallScript>();
    }
    scene.createObject("ZoneColider").addComponent<engine::BoxCollider2D>(V::zoneProbe, true);
}

void buildSounds(Scene& scene) {
    struct Sound {
        const char* object;
        const char* clip;
    };
    for (auto [object, clip] :
         {Sound{"win", "win"}, Sound{"lose", "lose"}, Sound{"GetCoin", "coin"},
          Sound{"barrelSound", "barrel_shot"}, Sound{"bounce", "bounce"}})
        scene.createObject(object).addComponent<engine::AudioSource>(clip);
}

// The two sprite holders barrels copy their look from; never drawn themselves.
void buildBarrelModels(Scene& scene) {
    for (auto [name, sprite] : {std::pair{"NormalBarrelModel", "barrel_normal"},
                                std::pair{"AutomaticBarrelModel", "barrel_automatic"}}) {
        GameObject& model = scene.createObject(name);
        model.transform.setLocalPosition({-100, -100, 1});
        addSprite(model, sprite, V::barrelSprite, 0).enabled = false;
    }
}

// While paused the run lies dimmed under a panel that says "Paused"; the HUD above it stays
// bright, so the play button that resumes is plain to see.
void buildPauseOverlay(Scene& scene, GameObject& canvas) {
    using ui::Anchor;
    auto& dim = ui::image(scene, canvas, "PauseOverlay", "", {Anchor::Stretch, {}, {0, 0}});
    dim.color = V::pauseDim;
    GameObject& overlay = dim.gameObject();
    GameObject& panel =
        ui::image(scene, overlay, "Panel", "panel_pause", {Anchor::Center, {}, {320, 120}})
            .gameObject();
    ui::label(scene, panel, "pausedTxt", "Paused", {Anchor::Stretch, {}, {-16, -16}}, 56,
              engine::TextAnchor::MiddleCenter, true);
    canvas.addComponent<PauseOverlay>().overlay = &overlay;
}

void buildHud(Scene& scene, GamePlayScript& controller) {
    using ui::Anchor;
    GameObject& safe = ui::canvas(scene, "Canvas");
    // The overlay lies under the HUD: it comes first among the canvas's children.
    buildPauseOverlay(scene, safe.transform.parent()->gameObject());
    safe.transform.setAsLastSibling();
    GameObject& panel =
        ui::image(scene, safe, "Panel", "panel_distance", {Anchor::TopLeft, {20, -20}, {240, 70}})
            .gameObject();
    ui::label(scene, panel, "mtsTxt", "0 ft", {Anchor::Stretch, {}, {-16, -16}}, 36);
    GameObject& coinsPanel =
        ui::image(scene, panel, "coinsPanel", "panel_coins", {Anchor::BottomLeft, {}, {160, 60}})
            .gameObject();
    // Hangs below the distance panel: its top edge 10 below the panel's bottom.
    auto& cr = *coinsPanel.getComponent<engine::RectTransform>();
    cr.pivot = {0, 1};
    cr.offset = {0, -10};
    ui::label(scene, coinsPanel, "coinsTxt", "0", {Anchor::Stretch, {}, {-20, -20}}, 32,
              engine::TextAnchor::MiddleRight);
    GamePlayScript* target = &controller;
    ui::button(scene, safe, "pauseBut", controller.pauseSprite.name, "",
               {Anchor::TopRight, {-20, -20}, {90, 90}}, [target] { target->onPausePress(); });
}

// The three zone generators; their pools are filled when the scene wakes.
void buildGenerators(Scene& scene) {
    auto& barrels = scene.createObject("BarrelsGenerator").addComponent<BarrelsScript>();
    barrels.barrel = barrelTemplate();
    barrels.barrelCoin = barrelCoinTemplate();
    auto& floors = scene.createObject("FloorsGenerator").addComponent<FloorsScript>();
    floors.Log = logTemplate();
    floors.BrokenLog = brokenLogTemplate();
    floors.logCant = 30;
    auto& coins = scene.createObject("CoinsGenerator").addComponent<CoinsScript>();
    coins.coin = coinTemplate();
    coins.coinCant = 100;
}

engine::Template anyLog(const char* name, const char* sprite, int floorType) {
    return [name, sprite, floorType](Scene& scene) -> GameObject& {
        GameObject& log = scene.createObject(name);
        addSprite(log, sprite, V::logSprite, 4);
        auto& body = log.addComponent<engine::Rigidbody2D>(engine::RigidbodyType2D::Static);
        body.setGravityScale(0);
        log.addComponent<engine::BoxCollider2D>(V::logTrigger, true, V::logTriggerOffset);
        log.addComponent<FloorScript>().floorType = floorType;
        return log;
    };
}

engine::Template anyCoin(const char* name, const char* sprite, bool power) {
    return [name, sprite, power](Scene& scene) -> GameObject& {
        GameObject& coin = scene.createObject(name);
        addSprite(coin, sprite, V::coinSprite, 6);
        coin.addComponent<engine::CircleCollider2D>(V::coinTriggerRadius, true);
        coin.addComponent<CoinCollisionScript>(power);
        coin.addComponent<Rotate>();
        return coin;
    };
}

}  // namespace

engine::Template logTemplate() {
    return anyLog("Log", "log", 0);
}

engine::Template brokenLogTemplate() {
    return anyLog("BrokenLog", "log_broken", 1);
}

// The coin fields hold power coins: each one throws the character on, so a field is climbed
// coin by coin. Coins around barrels are plain, so they never spoil a barrel's aim.
engine::Template coinTemplate() {
    return anyCoin("Coin", "coin_power", true);
}

engine::Template barrelCoinTemplate() {
    return anyCoin("BarrelCoin", "coin", false);
}

engine::Template barrelTemplate() {
    return [](Scene& scene) -> GameObject& {
        GameObject& b = scene.createObject("Barrel");
        b.tag = "Barrel";
        auto& sprite = addSprite(b, "barrel_normal", V::barrelSprite, 5);
        // Room for either model's sprite name: re-typing a pooled barrel never allocates.
        sprite.sprite.name.reserve(sizeof("barrel_automatic"));
        b.addComponent<engine::BoxCollider2D>(V::barrelTrigger, true);
        b.addComponent<BarrelScript>();
        return b;
    };
}

void buildGameScene(Scene& scene) {
    if (auto* physics = scene.engine().find<engine::PhysicsWorld>())
        physics->setGravity({0, V::gravity});
    GameObject& bg = buildCamera(scene);
    GamePlayScript& controller = buildController(scene, bg);
    buildPlayer(scene);
    buildEdges(scene);
    buildSounds(scene);
    buildBarrelModels(scene);
    buildGenerators(scene);
    buildHud(scene, controller);
}

}  // namespace content
