#pragma once
// Audio seam: audio sources on objects play clips by name through the engine's AudioOutput
// service (SDL_mixer on desktop, the silent recorder in headless runs and tests). Without an
// AudioOutput a source plays nothing and never reports playing.
#include <string>
#include <string_view>
#include <utility>

#include "platform/scene.h"

namespace engine {

// A backend that plays clips. Voices are small handles; a stale one is harmless.
class AudioOutput {
  public:
    virtual ~AudioOutput() = default;
    // Starts `clip` at `volume` (0..1). Returns a voice, or -1 when it could not play
    // (unknown clip, no free channel).
    virtual int play(std::string_view clip, float volume) = 0;
    virtual bool isPlaying(int voice) const = 0;
    virtual void stop(int voice) = 0;
};

class AudioSource : public Component {
  public:
    explicit AudioSource(std::string clip = {}, float volume = 1)
        : clip(std::move(clip)), volume(volume) {}

    std::string clip;
    float volume = 1;  // 0..1
    bool mute = false;

    // Starts the clip from the beginning; a sound this source is still playing is cut off.
    void play();
    void stop();
    bool isPlaying() const;

  protected:
    void attached() override;
    void detaching() override;

  private:
    AudioOutput* output_ = nullptr;
    int voice_ = -1;
};

}  // namespace engine
