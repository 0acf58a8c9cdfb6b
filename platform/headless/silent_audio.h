#pragma once
// The silent AudioOutput: plays nothing, records every clip started, and counts a voice as
// playing for the clip's nominal length of unscaled time (sound does not stop with the game).
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/audio.h"
#include "platform/scheduler.h"

namespace engine {

class SilentAudioOutput : public AudioOutput {
  public:
    // `clock` is the engine's time; it must outlive this output.
    explicit SilentAudioOutput(const Time& clock, float defaultClipSeconds = 0.5f)
        : clock_(clock), defaultSeconds_(defaultClipSeconds) {}

    int play(std::string_view clip, float volume) override;
    bool isPlaying(int voice) const override;
    void stop(int voice) override;

    void setClipLength(std::string_view clip, float seconds);

    struct Played {
        std::string clip;
        float volume;
        int64_t frame;  // the engine's frame count when it started
    };
    const std::vector<Played>& played() const { return played_; }
    size_t count(std::string_view clip) const;
    void clear() { played_.clear(); }

  private:
    struct Voice {
        double until;
        bool stopped;
    };
    const Time& clock_;
    float defaultSeconds_;
    std::unordered_map<std::string, float> lengths_;
    std::vector<Played> played_;
    std::vector<Voice> voices_;
};

}  // namespace engine
