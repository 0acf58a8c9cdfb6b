// The mixer backend on SDL's dummy and disk drivers, with clips of its own: its channels and
// volumes, what reaches the device, and silence instead of failure when there is no device.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/sound_synth.h"

using namespace engine;
using namespace engine::sdl;
namespace fs = std::filesystem;

namespace {

// Two clips: a short blip and a tone long enough to keep a channel busy.
const std::vector<SynthClip> kClips{
    {.name = "blip", .seconds = 0.2, .peak = 0.45, .tones = {{.hz = 1200, .decay = 0.05}}},
    {.name = "hum", .seconds = 0.8, .peak = 0.4, .tones = {{.hz = 220, .decay = 10}}},
};

// Each sample is widened to int before abs, since the magnitude of -32768 does not fit in int16_t.
// Silence or an empty vector gives 0. Interleaved stereo needs no special handling, because the
// largest sample of either channel is what counts.
double peak(const std::vector<int16_t>& s) {
    int m = 0;
    for (int16_t v : s) m = std::max(m, std::abs(int(v)));
    return m / 32767.0;
}

// Sets an environment variable for the test's duration.
struct Env {
    std::string name;
    std::string old;
    // Tells a variable that was unset from one that was set to an empty string, so the destructor
    // can restore either state exactly.
    bool had;
    Env(const char* n, const std::string& v) : name(n) {
        const char* o = std::getenv(n);
        had = o != nullptr;
        // The old value is copied before setenv runs, because the pointer from getenv may no
        // longer be valid afterwards.
        if (had) old = o;
        ::setenv(n, v.c_str(), 1);
    }
    ~Env() {
        if (had)
            ::setenv(name.c_str(), old.c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
};

TEST(Mixer, PlaysClipsAtTheirVolumeOnFreeChannels) {
    // Declared before the mixer so that it is destroyed after it: the driver name stays in place
    // for the mixer's whole life.
    Env driver("SDL_AUDIODRIVER", "dummy");
    std::string error;
    auto mixer = MixerAudio::open(kClips, error);
    ASSERT_TRUE(mixer) << error;
    EXPECT_EQ(mixer->clipCount(), kClips.size());
    EXPECT_GT(mixer->sampleRate(), 0);

    int v = mixer->play("blip", 0.5f);
    ASSERT_GE(v, 0);
    EXPECT_TRUE(mixer->isPlaying(v));
    // SDL_mixer keeps volumes as whole steps from 0 to 128, so a volume read back may be off by up
    // to one step.
    EXPECT_NEAR(mixer->volumeOf(v), 0.5f, 1.0f / 128);
    int w = mixer->play("hum", 2.0f);  // clamped
    EXPECT_NEAR(mixer->volumeOf(w), 1.0f, 1e-6);
    EXPECT_NE(v, w);
    mixer->stop(v);
    EXPECT_FALSE(mixer->isPlaying(v));
    EXPECT_TRUE(mixer->isPlaying(w));
    // No clip in kClips has this name. The answer is -1, which the calls below must accept as a
    // voice that is not playing.
    EXPECT_EQ(mixer->play("applause", 1), -1);
    EXPECT_FALSE(mixer->isPlaying(-1));
    mixer->stop(-1);
    mixer->stop(12345);  // a voice that never was
}

TEST(Mixer, WhenEveryChannelIsBusyTheOldestSoundGivesWay) {
    Env driver("SDL_AUDIODRIVER", "dummy");
    std::string error;
    auto mixer = MixerAudio::open(kClips, error);
    ASSERT_TRUE(mixer) << error;
    std::vector<int> voices;
    // The 0.8 second hum is used because a shorter clip could end by itself and free a channel
    // before the blip asks for one.
    for (int i = 0; i < MixerAudio::kChannels; ++i) voices.push_back(mixer->play("hum", 0.2f));
    for (int v : voices) ASSERT_TRUE(mixer->isPlaying(v));
    int extra = mixer->play("blip", 0.7f);
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(mixer->isPlaying(extra));
    // 0.7 of 128 steps is 89.6, which no whole step can hold; 89 or 90 steps both lie within the
    // tolerance.
    EXPECT_NEAR(mixer->volumeOf(extra), 0.7f, 1.0f / 128);
    int stopped = 0;
    for (int v : voices) stopped += !mixer->isPlaying(v);
    // Exactly one hum makes room: none would mean the blip took no channel from them, and more
    // would mean that sounds were cut off needlessly.
    EXPECT_EQ(stopped, 1);
    // The old handle of the reused channel is stale: stopping it leaves the new sound alone.
    for (int v : voices) mixer->stop(v);
    EXPECT_TRUE(mixer->isPlaying(extra));
}

TEST(Mixer, SourcesPlayThroughTheEngineAndFallSilentWhenItCloses) {
    Env driver("SDL_AUDIODRIVER", "dummy");
    Engine eng;
    // The mixer gets its clips through the engine here, so the bank has to be provided before
    // openMixerAudio is called.
    eng.provide(std::make_unique<SoundBank>(SoundBank{kClips}));
    auto mixer = openMixerAudio(eng);
    ASSERT_TRUE(mixer);
    EXPECT_EQ(mixer->clipCount(), kClips.size());
    ASSERT_TRUE(eng.find<AudioOutput>());
    AudioSource* source = nullptr;
    eng.scenes().registerScene(0, "s", [&](Scene& s) {
        // The component belongs to the scene; this pointer is good only until unloadAll at the end
        // of the test.
        source = &s.createObject("speaker").addComponent<AudioSource>("blip", 0.5f);
    });
    eng.scenes().loadScene(0);
    eng.frame(0);
    ASSERT_TRUE(source);
    source->play();
    EXPECT_TRUE(source->isPlaying());
    source->stop();
    EXPECT_FALSE(source->isPlaying());
    source->play();
    mixer.reset();  // SDL's audio is gone; the scene lives on
    // The source still holds the voice it started before the reset, so both this query and a fresh
    // play() must cope with an output that has gone.
    EXPECT_FALSE(source->isPlaying());
    source->play();
    EXPECT_FALSE(source->isPlaying());
    eng.scenes().unloadAll();
}

// Opened late (the window opens it after its first frame is shown), or by the first sound
// played before that: the sources attached before play through it; without a device they stay
// silent, and the device is looked for once.
TEST(Mixer, OpenedLateOrByTheFirstSoundTheSourcesAttachedBeforePlayThroughIt) {
    struct Case {
        const char* driver;
        bool device;
        bool openFirst;  // open() before the first sound, else the sound opens it
    };
    for (const Case& c :
         {Case{"dummy", true, true}, Case{"dummy", true, false},
          Case{"no-such-driver", false, true}, Case{"no-such-driver", false, false}}) {
        SCOPED_TRACE(std::string(c.driver) + (c.openFirst ? ", opened first" : ", by a sound"));
        Env env("SDL_AUDIODRIVER", c.driver);
        Engine eng;
        eng.provide(std::make_unique<SoundBank>(SoundBank{kClips}));
        LogCapture log;
        auto late = std::make_unique<LateMixerAudio>(eng);
        AudioSource* source = nullptr;
        eng.scenes().registerScene(0, "s", [&](Scene& s) {
            source = &s.createObject("speaker").addComponent<AudioSource>("blip", 0.5f);
        });
        eng.scenes().loadScene(0);
        eng.frame(0);
        ASSERT_TRUE(source);
        EXPECT_FALSE(source->isPlaying());
        EXPECT_FALSE(late->tried());
        if (c.openFirst) late->open();
        source->play();
        EXPECT_TRUE(late->tried());
        EXPECT_EQ(source->isPlaying(), c.device);
        late->open();
        source->play();
        EXPECT_EQ(late->mixer() != nullptr, c.device);
        EXPECT_EQ(log.count("sound is off"), c.device ? 0u : 1u) << log.joined();
        late.reset();  // the mixer goes; the scene lives on, silent
        EXPECT_FALSE(source->isPlaying());
        source->play();
        EXPECT_FALSE(source->isPlaying());
        eng.scenes().unloadAll();
    }
}

// What a recording output saw, to tell whether the engine kept its output.
struct Recorder : AudioOutput {
    std::vector<std::string> played;
    // Handles count up from 1, so a recorded call never looks like the failure value -1.
    int play(std::string_view clip, float) override {
        played.emplace_back(clip);
        return int(played.size());
    }
    bool isPlaying(int) const override { return false; }
    void stop(int) override {}
};

TEST(Mixer, NoAudioDeviceMeansSilenceNotFailure) {
    Env driver("SDL_AUDIODRIVER", "no-such-driver");
    std::string error;
    EXPECT_FALSE(MixerAudio::open(kClips, error));
    EXPECT_NE(error.find("audio"), std::string::npos);

    Engine eng;
    // Registered under the AudioOutput type, the same type that find looks up below; a failed open
    // must leave this very object in place.
    auto& recorder = eng.provide<AudioOutput>(std::make_unique<Recorder>());
    LogCapture log;
    EXPECT_FALSE(openMixerAudio(eng));
    EXPECT_TRUE(log.contains("sound is off")) << log.joined();
    EXPECT_EQ(eng.find<AudioOutput>(), &recorder);
    EXPECT_EQ(log.count("sound is off"), 1u);
}

// Reads what SDL's disk driver wrote: 16-bit stereo frames.
std::vector<int16_t> readRaw(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), {});
    // Halving the byte count drops an odd last byte: 5 bytes give 2 samples and 4 bytes are
    // copied. A file that cannot be opened gives an empty vector, which the caller asserts
    // against.
    std::vector<int16_t> out(bytes.size() / 2);
    std::memcpy(out.data(), bytes.data(), out.size() * 2);
    return out;
}

TEST(Mixer, TheSoundReachesTheDeviceAtTheVolumeAsked) {
    auto dir = fs::temp_directory_path() / ("pelko-audio-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    auto record = [&](float volume) {
        // The volume in the name keeps the two recordings apart: out-1.000000.raw and
        // out-0.250000.raw.
        auto file = dir / ("out-" + std::to_string(volume) + ".raw");
        Env driver("SDL_AUDIODRIVER", "disk");
        Env out("SDL_DISKAUDIOFILE", file.string());
        Env delay("SDL_DISKAUDIODELAY", "0");  // write as fast as the mixer mixes
        std::string error;
        auto mixer = MixerAudio::open(kClips, error);
        EXPECT_TRUE(mixer) << error;
        // A fatal ASSERT cannot be used in a lambda that returns a value, so failure is reported
        // above and an empty recording is returned.
        if (!mixer) return std::vector<int16_t>{};
        int v = mixer->play("blip", volume);
        EXPECT_GE(v, 0);
        // Waits at most 200 × 5 ms, about one second, for a clip of 0.2 seconds, so a voice that
        // never ends fails the test instead of hanging it.
        for (int i = 0; i < 200 && mixer->isPlaying(v); ++i) SDL_Delay(5);
        EXPECT_FALSE(mixer->isPlaying(v)) << "the clip ends by itself";
        // The mixer is closed before the file is read, so that the disk driver has finished with
        // it.
        mixer.reset();
        return readRaw(file);
    };
    auto loud = record(1.0f), quiet = record(0.25f);
    fs::remove_all(dir);
    ASSERT_FALSE(loud.empty());
    ASSERT_FALSE(quiet.empty());
    double clip = peak(synthesize(kClips[0], 44100));
    EXPECT_NEAR(peak(loud), clip, 0.05);
    // Comparing the two recordings with each other cancels the clip's own level. A quarter volume
    // is exactly 32 of 128 steps, and ratios from 0.22 to 0.28 pass.
    EXPECT_NEAR(peak(quiet) / peak(loud), 0.25, 0.03);
}

}  // namespace
