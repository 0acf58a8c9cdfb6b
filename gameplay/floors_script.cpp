/*
 * Pools whole and broken logs in equal numbers, then lays out rows in CreateZone by walking one
 * index over both pools. Bodies are looked up once in awake and kept in lists parallel to the
 * logs, so all four lists have to be filled and cleared together. awake also fixes the screen
 * edges and the range of x the rows are drawn from. place restores the still state that a dropped
 * log has lost.
 */
#include "gameplay/floors_script.h"

#include "platform/engine.h"
#include "platform/log.h"
#include "platform/random.h"
#include "platform/render.h"

std::vector<engine::GameObject*> FloorsScript::logs;
std::vector<engine::GameObject*> FloorsScript::brokenLogs;
float FloorsScript::lastFloorY = 0;
float FloorsScript::minPos = 0;
float FloorsScript::maxPos = 0;
float FloorsScript::floorWidth = 0;
engine::Vec3 FloorsScript::LeftDownSide;
engine::Vec3 FloorsScript::RightTopSide;
std::vector<engine::Rigidbody2D*> FloorsScript::logBodies_;
std::vector<engine::Rigidbody2D*> FloorsScript::brokenBodies_;

namespace {
constexpr float kRowStep = 3;
constexpr float kPartnerInset = 1;  // the whole partner of a broken log stands this far inside
const engine::Vec3 kParked{-100, -100, 1};

engine::Rigidbody2D* bodyOf(engine::GameObject* o) {
    return o ? o->getComponent<engine::Rigidbody2D>() : nullptr;
}
}  // namespace

void FloorsScript::awake() {
    logs.clear();
    brokenLogs.clear();
    logBodies_.clear();
    brokenBodies_.clear();
    if (!Log || !BrokenLog || logCant <= 0) {
        engine::log::error("FloorsScript: the scene gave no log templates");
        // Leaves the pools empty, so CreateZone returns at its first test.
        return;
    }
    engine::Scene& scene = gameObject().scene();
    for (int32_t i = 0; i < logCant; ++i) {
        logs.push_back(&scene.instantiate(Log, kParked));
        brokenLogs.push_back(&scene.instantiate(BrokenLog, kParked));
        logBodies_.push_back(bodyOf(logs.back()));
        brokenBodies_.push_back(bodyOf(brokenLogs.back()));
    }

    const engine::RenderWorld& world = engine::renderWorld(engine());
    if (engine::Camera* cam = world.mainCamera()) {
        RightTopSide = cam->screenToWorldPoint(
            {static_cast<float>(world.screenWidth), static_cast<float>(world.screenHeight), 0});
        LeftDownSide = cam->screenToWorldPoint({0, 0, 0});
    } else {
        engine::log::error("FloorsScript: no main camera");
    }
    // A fresh instance has the template's size: scale 1, no turn.
    auto* renderer = logs.front()->getComponent<engine::SpriteRenderer>();
    floorWidth = renderer ? renderer->bounds().size.x : 0;
    minPos = LeftDownSide.x + floorWidth * 0.5f;
    maxPos = RightTopSide.x - floorWidth * 0.5f;
}

void FloorsScript::onDestroy() {
    // The pooled logs go with the scene; keep the capacity, nothing is freed mid-run.
    logs.clear();
    brokenLogs.clear();
    logBodies_.clear();
    brokenBodies_.clear();
}

void FloorsScript::place(engine::Rigidbody2D* body, engine::GameObject* log, engine::Vec3 at) {
    if (body) {
        body->setBodyType(engine::RigidbodyType2D::Static);
        body->setGravityScale(0);
    }
    log->transform.setLocalPosition(at);
}

void FloorsScript::CreateZone(float initY) {
    // With an empty pool, size() - 1 would wrap round to a huge row count; a single log would
    // leave no spare for a partner.
    if (logs.size() < 2) return;
    // The last index is kept back for a partner: with 30 logs, a broken row starting at index 28
    // takes its whole log from 29.
    const size_t rows = logs.size() - 1;
    float y = initY;
    size_t i = 0;
    while (i < rows) {
        float x = engine::random::range(minPos, maxPos);
        // True for about one draw in seven.
        if (engine::random::range(1, 1000000000) % 7 == 0) {
            place(brokenBodies_[i], brokenLogs[i], {x, y, 1});
            // The partner comes from the next index, so a broken row uses up two and the zone gets
            // one row fewer.
            ++i;
            // Picks the edge opposite to x: with the left edge at -3 and a width of 1.5, the
            // partner's centre is at -3 + 0.75 + 1 = -1.25.
            float xs = x > 0 ? LeftDownSide.x + floorWidth * 0.5f + kPartnerInset
                             : RightTopSide.x - floorWidth * 0.5f - kPartnerInset;
            place(logBodies_[i], logs[i], {xs, y, 1});
        } else {
            place(logBodies_[i], logs[i], {x, y, 1});
        }
        ++i;
        y += kRowStep;
    }
    // y has already moved past the top row: 29 rows from 0 leave it at 87, and the top row is at
    // 84.
    lastFloorY = y - kRowStep;
}
