#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "platform/sdl/wav_file.h"

namespace engine::sdl {

// The engine's AudioOutput; it forwards to the mixer while the mixer lives, because audio
// sources keep this pointer until their objects go, which may be after SDL has shut down.
class MixerOutput : public AudioOutput {
  public:
    explicit MixerOutput(MixerAudio* m) : mixer(m) { m->link_ = this; }
    ~MixerOutput() override {
        if (mixer) mixer->link_ = nullptr;
    }
    int play(std::string_view clip, float volume) override {
        return mixer ? mixer->play(clip, volume) : -1;
    }
    bool isPlaying(int voice) const override { return mixer && mixer->isPlaying(voice); }
    void stop(int voice) override {
        if (mixer) mixer->stop(voice);
    }
    MixerAudio* mixer;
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
    // Small buffers: a short blip should not lag the tap that caused it.
    if (Mix_OpenAudio(44100, AUDIO_S16SYS, 2, 512) != 0) {
        error = std::string("audio: ") + Mix_GetError();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return nullptr;
    }
    std::unique_ptr<MixerAudio> m(new MixerAudio());
    Uint16 format = 0;
    int channels = 0;
    Mix_QuerySpec(&m->rate_, &format, &channels);
    Mix_AllocateChannels(kChannels);
    for (auto& clip : clips) {
        auto wav = wavFile(synthesize(clip, m->rate_), m->rate_);
        // The mixer converts the mono file to the device's format as it loads it.
        Mix_Chunk* c = Mix_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1);
        if (c)
            m->chunks_.emplace_back(clip.name, c);
        else
            log::error("audio: clip " + clip.name + ": " + Mix_GetError());
    }
    return m;
}

MixerAudio::~MixerAudio() {
    if (link_) link_->mixer = nullptr;
    Mix_HaltChannel(-1);
    for (auto& [name, c] : chunks_) Mix_FreeChunk(c);
    Mix_CloseAudio();
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

int MixerAudio::play(std::string_view clip, float volume) {
    auto it =
        std::find_if(chunks_.begin(), chunks_.end(), [&](auto& c) { return c.first == clip; });
    if (it == chunks_.end()) return -1;
    int ch = Mix_GroupAvailable(-1);
    if (ch < 0 && (ch = Mix_GroupOldest(-1)) >= 0) Mix_HaltChannel(ch);
    if (ch < 0 || ch >= kChannels) return -1;
    // The volume goes on the channel before the sound starts, so no buffer plays too loud.
    Mix_Volume(ch, int(std::lround(std::clamp(volume, 0.0f, 1.0f) * MIX_MAX_VOLUME)));
    if (Mix_PlayChannel(ch, it->second, 0) < 0) return -1;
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
    return ch >= 0 && Mix_Playing(ch);
}

void MixerAudio::stop(int voice) {
    if (int ch = channelOf(voice); ch >= 0) Mix_HaltChannel(ch);
}

float MixerAudio::volumeOf(int voice) const {
    int ch = channelOf(voice);
    return ch >= 0 ? float(Mix_Volume(ch, -1)) / MIX_MAX_VOLUME : -1.0f;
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

}  // namespace engine::sdl
