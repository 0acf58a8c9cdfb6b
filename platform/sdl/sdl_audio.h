#pragma once
// Sound through SDL's own audio device and a small mixer: the clips of the engine's SoundBank,
// synthesised when the device opens (platform/sound_synth.h), played on a small set of channels
// at the volume each source asks for. SDL converts the mix (16-bit stereo at 44.1 kHz) to the
// device's format. The channels are shared with SDL's audio thread under its device lock.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/sound_synth.h"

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
    size_t clipCount() const { return clips_.size(); }

  private:
    friend class MixerOutput;
    friend class LateMixerAudio;
    static constexpr int kMaxVolume = 128;  // a channel's volume steps

    struct Clip {
        std::string name;
        std::vector<int16_t> samples;  // mono, at rate_
    };
    struct Channel {
        const Clip* clip = nullptr;  // null: free
        size_t position = 0;         // next sample
        int volume = 0;              // 0..kMaxVolume
        uint64_t started = 0;        // order of the plays, for the oldest to give way
    };

    MixerAudio() = default;
    int channelOf(int voice) const;
    // SDL's audio callback: fills `bytes` of 16-bit stereo with the sum of the playing channels.
    static void mix(void* self, uint8_t* out, int bytes);

    std::vector<Clip> clips_;      // fixed once the device plays
    Channel channels_[kChannels];  // under the device lock
    uint64_t plays_ = 0;
    uint32_t device_ = 0;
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

// The mixer opened late: made the engine's AudioOutput at once, and opened by open() or by the
// first sound played, whichever comes first. The window opens it after its first frame is
// shown, so that looking for a sound device (a few milliseconds) does not hold the window
// back when nothing sounds before; audio sources attached before play through it. The engine
// must outlive it.
class LateMixerAudio {
  public:
    explicit LateMixerAudio(Engine& engine);
    ~LateMixerAudio();
    LateMixerAudio(const LateMixerAudio&) = delete;
    LateMixerAudio& operator=(const LateMixerAudio&) = delete;

    // Opens the mixer, once (later calls do nothing); without a device, logged once, sound
    // stays off.
    void open();
    bool tried() const { return tried_; }
    MixerAudio* mixer() const { return mixer_.get(); }

  private:
    Engine& engine_;
    class MixerOutput* output_;
    std::unique_ptr<MixerAudio> mixer_;
    bool tried_ = false;
};

}  // namespace engine::sdl
