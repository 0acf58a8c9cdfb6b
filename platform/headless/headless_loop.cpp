/*
 * Drives the engine frame by frame at a fixed step until quit or the frame limit, then notifies
 * quit; a limit of 0 runs no frame but still notifies.
 */
#include "platform/headless/headless_loop.h"

namespace engine {

int64_t runHeadless(Engine& engine, const HeadlessOptions& options) {
    const float dt = 1.0f / static_cast<float>(options.fps > 0 ? options.fps : 60);
    int64_t frames = 0;
    while (!engine.app().quitRequested() && (options.maxFrames < 0 || frames < options.maxFrames)) {
        if (options.beforeFrame) options.beforeFrame(engine);
        engine.frame(dt);
        ++frames;
    }
    engine.notifyQuit();
    return frames;
}

}  // namespace engine
