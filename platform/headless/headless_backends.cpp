/*
 * Fills in the audio, rendering, animation and UI input an engine needs without a window, looking
 * up audio and UI input first so that existing ones stay.
 */
#include "platform/headless/headless_backends.h"

#include "platform/animation.h"
#include "platform/ui.h"

namespace engine {

HeadlessBackends installHeadlessBackends(Engine& engine) {
    SilentAudioOutput* audio = nullptr;
    if (auto* existing = engine.find<AudioOutput>()) {
        audio = dynamic_cast<SilentAudioOutput*>(existing);
    } else {
        auto silent = std::make_unique<SilentAudioOutput>(engine.time());
        // Taken before the move below leaves `silent` empty.
        audio = silent.get();
        engine.provide<AudioOutput>(std::move(silent));
    }
    RenderWorld& render = renderWorld(engine);
    animationSystem(engine);
    if (!engine.find<UiInputSystem>())
        engine.addSystem(Phase::Poll, engine.provide(std::make_unique<UiInputSystem>()));
    return {audio, render};
}

}  // namespace engine
