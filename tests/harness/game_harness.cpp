/*
 * Wires an engine to headless backends and steps it at a fixed frame time for scene tests. The
 * constructor does the wiring; after that, input calls change the engine's input state at once,
 * while the release half of a tap waits in a queue that frame() drains after its step. A scene
 * load is a request, so a lookup before the next frame still sees the old scenes unless the
 * pending loads are applied by hand. The object and component accessors return references, so one
 * that finds nothing records a test failure and throws.
 */
#include "tests/harness/game_harness.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "content/game_scene.h"
#include "content/scenes.h"
#include "platform/box2d/box2d_physics.h"
#include "platform/headless/headless_backends.h"
#include "platform/random.h"
#include "platform/ui.h"
#include "service/constants.h"
#include "service/requester.h"
#include "tests/harness/offline_http.h"

namespace harness {

GameHarness::GameHarness(int fps, uint64_t seed) : dt_(1.0f / static_cast<float>(fps)) {
    // Seeding comes before scenes are registered and frames run, so draws from this generator
    // follow the seed and not what an earlier test in the process consumed.
    engine::random::seed(seed);
    auto store = std::make_unique<RecordingSettings>(engine::makeMemorySettings());
    // The raw pointer is read before the move, since store is empty afterwards and the engine owns
    // the object.
    settings_ = store.get();
    eng_.setSettings(std::move(store));
    physics_ = &engine::installBox2DPhysics(eng_);
    engine::HeadlessBackends b = engine::installHeadlessBackends(eng_);
    audio_ = b.audio;
    render_ = &b.render;
    render_->setScreen(540, 960);
    content::registerScenes(eng_.scenes());
    eng_.provide<engine::Http>(std::make_unique<OfflineHttp>());
    Models::Requester::install(eng_);
}

GameHarness::~GameHarness() = default;

void GameHarness::loadScene(int buildIndex) {
    eng_.scenes().loadScene(buildIndex);
}

void GameHarness::startGameScene(Start start) {
    loadScene(PelkoJump::Constants::GAME_SCENE);
    if (start == Start::Free) {
        // Until the load is applied the start barrel cannot be found, and after frame() it would
        // already have taken part in the first update; this is the gap between the two.
        eng_.scenes().applyPendingLoads();
        object("StartBarrel").setActive(false);
    }
    frame();
}

void GameHarness::frame(int count) {
    for (int i = 0; i < count; ++i) {
        eng_.frame(dt_);
        // The queue is emptied before its callbacks run, so a callback that queues another one
        // adds it for the following frame and does not grow the vector being iterated. With
        // tapKey() and then frame(3), the key is down in the first step and up in the other two.
        auto pending = std::move(afterNextFrame_);
        afterNextFrame_.clear();
        for (auto& fn : pending) fn();
    }
}

bool GameHarness::frameUntil(const std::function<bool()>& done, int maxFrames) {
    for (int i = 0; i < maxFrames; ++i) {
        // The condition is tested after a step, so one frame runs even if it already holds. A
        // maxFrames of 0 returns false without testing it.
        frame();
        if (done()) return true;
    }
    return false;
}

void GameHarness::runFor(float seconds) {
    // The end is fixed once, and whole frames run until it is reached, so the run can overshoot by
    // part of a frame. Zero or negative seconds run none.
    double until = eng_.time().unscaledTime + seconds;
    while (eng_.time().unscaledTime < until) frame();
}

void GameHarness::tapKey(engine::Key key) {
    eng_.input().pressKey(key);
    // The key is captured by value because the callback runs after this call has returned.
    afterNextFrame_.push_back([this, key] { eng_.input().releaseKey(key); });
}

void GameHarness::holdKey(engine::Key key) {
    eng_.input().pressKey(key);
}

void GameHarness::releaseKey(engine::Key key) {
    eng_.input().releaseKey(key);
}

void GameHarness::tap(engine::Vec2 screen) {
    eng_.input().pressButton(0, screen);
    afterNextFrame_.push_back([this, screen] { eng_.input().releaseButton(0, screen); });
}

void GameHarness::tapUi(std::string_view path) {
    auto* r = object(path).getComponent<engine::RectTransform>();
    if (!r) {
        ADD_FAILURE() << path << " has no UI rect";
        throw std::runtime_error("no UI rect");
    }
    engine::Rect rect = r->screenRect();
    // The point is in screen coordinates: a rect at x 100 with width 80 is tapped at x 140.
    tap({rect.x + rect.width * 0.5f, rect.y + rect.height * 0.5f});
}

engine::GameObject& GameHarness::object(std::string_view path) {
    if (auto* o = eng_.scenes().find(path)) return *o;
    ADD_FAILURE() << "no active object \"" << path << "\"";
    throw std::runtime_error("missing object " + std::string(path));
}

GamePlayScript& GameHarness::controller() {
    for (auto& scene : eng_.scenes().loaded())
        for (auto& o : scene->objects())
            if (auto* gp = o->getComponent<GamePlayScript>()) return *gp;
    ADD_FAILURE() << "no GamePlayScript in the loaded scenes";
    throw std::runtime_error("no GamePlayScript");
}

PlayerMovementScript& GameHarness::player() {
    auto* p = object("PenguinPlayer").getComponent<PlayerMovementScript>();
    if (!p) {
        ADD_FAILURE() << "PenguinPlayer has no PlayerMovementScript";
        throw std::runtime_error("no PlayerMovementScript");
    }
    return *p;
}

engine::GameObject& GameHarness::playerObject() {
    return object("PenguinPlayer");
}

engine::Rigidbody2D& GameHarness::playerBody() {
    auto* b = playerObject().getComponent<engine::Rigidbody2D>();
    if (!b) {
        ADD_FAILURE() << "PenguinPlayer has no Rigidbody2D";
        throw std::runtime_error("no Rigidbody2D");
    }
    return *b;
}

engine::Camera& GameHarness::camera() {
    if (auto* c = render_->mainCamera()) return *c;
    ADD_FAILURE() << "no main camera";
    throw std::runtime_error("no main camera");
}

engine::GameObject& GameHarness::spawnBarrel(engine::Vec3 position, float rotation, int barrelType,
                                             int movType) {
    engine::Scene* scene = eng_.scenes().activeScene();
    if (!scene) throw std::runtime_error("no scene loaded");
    // The barrel is created far off at (-100, -100) and gets its real position after its types are
    // set, so it is not half configured at its final place.
    engine::GameObject& b = scene->instantiate(content::barrelTemplate(), {-100, -100, 1});
    auto* script = b.getComponent<BarrelScript>();
    script->movType = movType;
    script->setBarrelType(barrelType);
    b.transform.setLocalPosition(position);
    b.transform.setLocalRotationZ(rotation);
    return b;
}

void GameHarness::parkPlayer() {
    playerBody().setBodyType(engine::RigidbodyType2D::Static);
    playerObject().transform.setLocalPosition({0, 1000, 0});
}

bool GameHarness::catchIn(engine::GameObject& barrel, int maxFrames) {
    // Local coordinates are copied as they are, so the two meet only if their parents share the
    // same space.
    playerObject().transform.setLocalPosition(barrel.transform.localPosition());
    // The static flag alone would also be true in another barrel, so the held barrel is compared
    // too.
    return frameUntil([&] { return PlayerMovementScript::inBarrel && player().barrel == &barrel; },
                      maxFrames);
}

}  // namespace harness
