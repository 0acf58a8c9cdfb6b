/*
 * Plays a source's clip through the output looked up on attach and remembers the voice, -1 meaning
 * none. Mute and volume are read when play starts, so later changes don't reach a running sound.
 */
#include "platform/audio.h"

#include <algorithm>

#include "platform/engine.h"

namespace engine {

void AudioSource::attached() {
    output_ = engine().find<AudioOutput>();
}

void AudioSource::detaching() {
    stop();
    output_ = nullptr;
}

void AudioSource::play() {
    if (!output_) return;
    if (voice_ >= 0) output_->stop(voice_);
    voice_ = output_->play(clip, mute ? 0.0f : std::clamp(volume, 0.0f, 1.0f));
}

void AudioSource::stop() {
    if (output_ && voice_ >= 0) output_->stop(voice_);
    voice_ = -1;
}

bool AudioSource::isPlaying() const {
    return output_ && voice_ >= 0 && output_->isPlaying(voice_);
}

}  // namespace engine
