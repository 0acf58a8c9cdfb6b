#pragma once
// The backends of a run without a window: silent audio, the render world (bounds and cameras,
// no pixels), animators and UI input. app/main.cpp and the test harness both install them,
// with a physics backend beside them (platform/box2d/), so a headless run and a test see the
// same engine.
#include "platform/engine.h"
#include "platform/headless/silent_audio.h"
#include "platform/render.h"

namespace engine {

struct HeadlessBackends {
    SilentAudioOutput* audio;  // null when another AudioOutput was installed before
    RenderWorld& render;
};

// Call before the first scene loads: components register with the backends as they attach.
// Installing twice keeps what is there.
HeadlessBackends installHeadlessBackends(Engine& engine);

}  // namespace engine
