#pragma once
// The log zone generator: columns of log rows three units apart, now and then a broken log with
// a whole partner at the opposite edge. Both pools are filled once when the scene loads; a new
// zone takes its logs from the first element again, wherever they had fallen.
//
// The pools and edges are shared (static) and valid while the game scene is loaded; after the
// generator has gone the pools are empty and CreateZone does nothing.
#include <cstdint>
#include <vector>

#include "platform/math.h"
#include "platform/physics.h"
#include "platform/scene.h"

class FloorsScript : public engine::Behaviour {
  public:
    // Set in the scene.
    engine::Template Log;        // whole log: FloorScript with floorType 0, body, renderer
    engine::Template BrokenLog;  // the same with a non-zero floorType
    int32_t logCant = 30;        // logs of each kind

    static std::vector<engine::GameObject*> logs;
    static std::vector<engine::GameObject*> brokenLogs;
    static float lastFloorY;  // y of the top row of the newest zone
    static float minPos;      // range of a log's centre that keeps the whole log on screen
    static float maxPos;
    static float floorWidth;
    static engine::Vec3 LeftDownSide;  // world corners of the screen, taken in awake
    static engine::Vec3 RightTopSide;

    void awake() override;
    void onDestroy() override;

    // Lays out one zone upwards from `initY` and sets lastFloorY. Allocation-free.
    static void CreateZone(float initY);

  private:
    // Puts a pooled log in place, held still until the character bounces off it.
    static void place(engine::Rigidbody2D* body, engine::GameObject* log, engine::Vec3 at);

    static std::vector<engine::Rigidbody2D*> logBodies_;
    static std::vector<engine::Rigidbody2D*> brokenBodies_;
};
