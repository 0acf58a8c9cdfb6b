#pragma once
// Sound through SDL_mixer: the clips of the engine's SoundBank, synthesised when the mixer
// opens (platform/sound_synth.h), played on a small set of channels at the volume each source
// asks for.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/sound_synth.h"

struct Mix_Chunk;

namespace engine::sdl {

class MixerAudio {
  public:
    static constexpr int kChannels = 16;

    // Opens the default audio device and makes `clips`. Null, with `error` set to one line,
    // when there is no device (CI, a muted machine): the caller goes silent.
    static std::unique_ptr<MixerAudio> open(const std::vector<SynthClip>& clips,
                                            std::string& error);
    ~MixerAudio();
    MixerAudio(const MixerAudio&) = delete;
    MixerAudio& operator=(const MixerAudio&) = delete;

    // As AudioOutput: a voice handle, or -1 for an unknown clip or when nothing could play.
    // With all channels busy the oldest sound gives way.
    int play(std::string_view clip, float volume);
    bool isPlaying(int voice) const;
    void stop(int voice);
    // The volume (0..1) the voice's channel plays at; -1 for a stale voice.
    float volumeOf(int voice) const;
    int sampleRate() const { return rate_; }
    size_t clipCount() const { return chunks_.size(); }

  private:
    friend class MixerOutput;
    MixerAudio() = default;
    int channelOf(int voice) const;

    std::vector<std::pair<std::string, Mix_Chunk*>> chunks_;
    unsigned generation_[kChannels] = {};
    int rate_ = 0;
    class MixerOutput* link_ = nullptr;
};

// Opens the mixer with the clips of the engine's SoundBank (none without one) and makes it
// the engine's AudioOutput while the returned handle lives
// (afterwards the sources that hold that output play nothing). Null when there is no audio
// device: logged once, and the engine keeps whatever output it had. The engine must
// outlive the handle.
std::unique_ptr<MixerAudio> openMixerAudio(Engine& engine);

}  // namespace engine::sdl
