#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/log.h"

namespace engine::sdl {

namespace {
constexpr int kRate = 44100;
constexpr int kOutChannels = 2;
// Small buffers: a short blip should not lag the tap that caused it.
constexpr int kBufferFrames = 512;

// Holds SDL's audio device lock while alive: the callback does not run meanwhile.
class DeviceLock {
  public:
    explicit DeviceLock(SDL_AudioDeviceID d) : device_(d) { SDL_LockAudioDevice(d); }
    ~DeviceLock() { SDL_UnlockAudioDevice(device_); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

  private:
    SDL_AudioDeviceID device_;
};
}  // namespace

// The engine's AudioOutput; it forwards to the mixer while the mixer lives, because audio
// sources keep this pointer until their objects go, which may be after SDL has shut down.
class MixerOutput : public AudioOutput {
  public:
    explicit MixerOutput(MixerAudio* m) : mixer(m) {
        if (m) m->link_ = this;
    }
    ~MixerOutput() override {
        if (mixer) mixer->link_ = nullptr;
    }
    int play(std::string_view clip, float volume) override {
        if (!mixer && opener) opener->open();  // a sound before the window's first frame
        return mixer ? mixer->play(clip, volume) : -1;
    }
    bool isPlaying(int voice) const override { return mixer && mixer->isPlaying(voice); }
    void stop(int voice) override {
        if (mixer) mixer->stop(voice);
    }
    MixerAudio* mixer;
    LateMixerAudio* opener = nullptr;  // opens the mixer at the first sound, if not open yet
};

std::unique_ptr<MixerAudio> MixerAudio::open(const std::vector<SynthClip>& clips,
                                             std::string& error) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        error = std::string("audio: ") + SDL_GetError();
        return nullptr;
    }
    // No output device at all (a server, CI): opening the default one would only fail after
    // the sound library has printed its complaints. A driver named in SDL_AUDIODRIVER is
    // always tried: the dummy and disk drivers list no devices.
    const char* named = SDL_getenv("SDL_AUDIODRIVER");
    if ((!named || !*named) && SDL_GetNumAudioDevices(0) == 0) {
        error = "audio: no output device";
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<MixerAudio> m(new MixerAudio());
    m->rate_ = kRate;
    m->clips_.reserve(clips.size());
    for (auto& clip : clips) m->clips_.push_back({clip.name, synthesize(clip, kRate)});
    SDL_AudioSpec want{};
    want.freq = kRate;
    want.format = AUDIO_S16SYS;
    want.channels = kOutChannels;
    want.samples = kBufferFrames;
    want.callback = &MixerAudio::mix;
    want.userdata = m.get();
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts this mix to whatever the device plays.
    m->device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m->device_ == 0) {
        error = std::string("audio: ") + SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    SDL_PauseAudioDevice(m->device_, 0);
    return m;
}

MixerAudio::~MixerAudio() {
    if (link_) link_->mixer = nullptr;
    if (device_ == 0) return;
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void MixerAudio::mix(void* self, uint8_t* out, int bytes) {
    auto* m = static_cast<MixerAudio*>(self);
    auto* samples = reinterpret_cast<int16_t*>(out);
    const int frames = bytes / int(sizeof(int16_t) * kOutChannels);
    constexpr int kBlock = 256;
    int32_t sum[kBlock];
    for (int done = 0; done < frames; done += kBlock) {
        const int n = std::min(kBlock, frames - done);
        std::fill(sum, sum + n, 0);
        for (Channel& ch : m->channels_) {
            if (!ch.clip) continue;
            const auto& clip = ch.clip->samples;
            const size_t take = std::min(size_t(n), clip.size() - ch.position);
            const int16_t* from = clip.data() + ch.position;
            for (size_t i = 0; i < take; ++i) sum[i] += int32_t(from[i]) * ch.volume;
            ch.position += take;
            if (ch.position >= clip.size()) ch.clip = nullptr;
        }
        int16_t* to = samples + done * kOutChannels;
        for (int i = 0; i < n; ++i) {
            auto v = int16_t(std::clamp(sum[i] / kMaxVolume, -32768, 32767));
            to[2 * i] = v;
            to[2 * i + 1] = v;
        }
    }
}

int MixerAudio::play(std::string_view clip, float volume) {
    auto it = std::find_if(clips_.begin(), clips_.end(), [&](auto& c) { return c.name == clip; });
    if (it == clips_.end() || it->samples.empty()) return -1;
    int volumeSteps = int(std::lround(std::clamp(volume, 0.0f, 1.0f) * kMaxVolume));
    int ch = -1;
    {
        DeviceLock lock(device_);
        // A free channel, else the one that has played longest gives way.
        for (int i = 0; i < kChannels && ch < 0; ++i)
            if (!channels_[i].clip) ch = i;
        if (ch < 0)
            ch = int(std::min_element(std::begin(channels_), std::end(channels_),
                                      [](auto& a, auto& b) { return a.started < b.started; }) -
                     std::begin(channels_));
        channels_[ch] = {&*it, 0, volumeSteps, ++plays_};
    }
    generation_[ch] = (generation_[ch] + 1) & 0xFFFFF;
    return int(generation_[ch]) * kChannels + ch;
}

int MixerAudio::channelOf(int voice) const {
    if (voice < 0) return -1;
    int ch = voice % kChannels;
    return unsigned(voice / kChannels) == generation_[ch] ? ch : -1;
}

bool MixerAudio::isPlaying(int voice) const {
    int ch = channelOf(voice);
    if (ch < 0) return false;
    DeviceLock lock(device_);
    return channels_[ch].clip != nullptr;
}

void MixerAudio::stop(int voice) {
    int ch = channelOf(voice);
    if (ch < 0) return;
    DeviceLock lock(device_);
    channels_[ch].clip = nullptr;
}

float MixerAudio::volumeOf(int voice) const {
    int ch = channelOf(voice);
    if (ch < 0) return -1.0f;
    DeviceLock lock(device_);
    return float(channels_[ch].volume) / kMaxVolume;
}

std::unique_ptr<MixerAudio> openMixerAudio(Engine& engine) {
    std::string error;
    static const std::vector<SynthClip> kNone;
    auto* bank = engine.find<SoundBank>();
    auto mixer = MixerAudio::open(bank ? bank->clips : kNone, error);
    if (!mixer) {
        log::info(error + "; sound is off");
        return nullptr;
    }
    engine.provide<AudioOutput>(std::make_unique<MixerOutput>(mixer.get()));
    return mixer;
}

LateMixerAudio::LateMixerAudio(Engine& engine) : engine_(engine) {
    auto output = std::make_unique<MixerOutput>(nullptr);
    output->opener = this;
    output_ = output.get();
    engine.provide<AudioOutput>(std::move(output));
}

LateMixerAudio::~LateMixerAudio() {
    if (engine_.find<AudioOutput>() == output_) output_->opener = nullptr;
}

void LateMixerAudio::open() {
    if (tried_) return;
    tried_ = true;
    if (engine_.find<AudioOutput>() == output_) output_->opener = nullptr;
    std::string error;
    static const std::vector<SynthClip> kNone;
    auto* bank = engine_.find<SoundBank>();
    mixer_ = MixerAudio::open(bank ? bank->clips : kNone, error);
    if (!mixer_) {
        log::info(error + "; sound is off");
        return;
    }
    // The stand-in is still the engine's output unless another was provided since.
    if (engine_.find<AudioOutput>() == output_) {
        output_->mixer = mixer_.get();
        mixer_->link_ = output_;
    }
}

}  // namespace engine::sdl
