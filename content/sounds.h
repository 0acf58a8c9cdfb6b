#pragma once
// The game's sound effects: one clip per AudioSource of the game scene, described for the
// platform's synthesiser (platform/sound_synth.h) so that no sound file ships.
#include <vector>

#include "platform/engine.h"
#include "platform/sound_synth.h"

namespace content {

// "win", "lose", "coin", "barrel_shot" and "bounce": short, soft, each with its own character.
const std::vector<engine::SynthClip>& soundClips();

// Provides the clips as the engine's SoundBank; call before the audio backend opens.
void installSounds(engine::Engine& engine);

}  // namespace content
