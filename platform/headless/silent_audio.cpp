/*
 * Simulates playback by bookkeeping: each start is logged and given an end time, which is later
 * compared with the engine clock.
 */
#include "platform/headless/silent_audio.h"

#include <algorithm>

namespace engine {

int SilentAudioOutput::play(std::string_view clip, float volume) {
    float seconds = defaultSeconds_;
    if (auto it = lengths_.find(std::string(clip)); it != lengths_.end()) seconds = it->second;
    played_.push_back({std::string(clip), volume, clock_.frameCount});
    // With the clock at 10.0 and a length of 0.5, the voice plays until just before 10.5; later
    // length changes don't affect it.
    voices_.push_back({clock_.unscaledTime + seconds, false});
    // The handle is an index, valid because voices are never erased.
    return static_cast<int>(voices_.size() - 1);
}

bool SilentAudioOutput::isPlaying(int voice) const {
    if (voice < 0 || static_cast<size_t>(voice) >= voices_.size()) return false;
    const Voice& v = voices_[voice];
    return !v.stopped && clock_.unscaledTime < v.until;
}

void SilentAudioOutput::stop(int voice) {
    if (voice >= 0 && static_cast<size_t>(voice) < voices_.size()) voices_[voice].stopped = true;
}

void SilentAudioOutput::setClipLength(std::string_view clip, float seconds) {
    lengths_[std::string(clip)] = seconds;
}

size_t SilentAudioOutput::count(std::string_view clip) const {
    return static_cast<size_t>(std::count_if(played_.begin(), played_.end(),
                                             [&](const Played& p) { return p.clip == clip; }));
}

}  // namespace engine
