#pragma once
// Runs the frame loop without a window at a fixed frame time of 1/fps.
#include <cstdint>
#include <functional>

#include "platform/engine.h"

namespace engine {

struct HeadlessOptions {
    int fps = 60;
    int64_t maxFrames = -1;  // -1: until the application quits
    // Called before every frame (the autopilot and tests write input here).
    std::function<void(Engine&)> beforeFrame;
};

// Returns the number of frames run. Delivers the quit notification at the end.
int64_t runHeadless(Engine& engine, const HeadlessOptions& options);

}  // namespace engine
