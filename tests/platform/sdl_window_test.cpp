// The windowed loop on the offscreen driver: frames run, systems hook in, the screenshot shows
// the last frame; headless screenshots; a missing font stops the start; frame pacing.
#include "platform/sdl/sdl_window.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>

#include "platform/audio.h"
#include "platform/engine.h"
#include "platform/render.h"
#include "platform/sdl/frame_pacer.h"
#include "platform/sdl/pixels.h"
#include "platform/sound_synth.h"
#include "platform/ui.h"

using namespace engine;
using namespace engine::sdl;
namespace fs = std::filesystem;

namespace {

// The name holds the process id, so test runs side by side do not share files. Tests in one
// process reuse it in turn, after the destructor has cleared it.
struct Files {
    fs::path dir = fs::temp_directory_path() / ("pelko-window-" + std::to_string(::getpid()));
    Files() {
        fs::create_directories(dir / "art");
        std::ofstream(dir / "art" / "red.svg")
            << "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 10 10'>"
               "<rect width='10' height='10' fill='#ff0000'/></svg>";
    }
    ~Files() { fs::remove_all(dir); }
    std::string art() const { return (dir / "art").string(); }
    std::string file(const char* name) const { return (dir / name).string(); }
};

// Moves right by one unit a frame; counts its updates.
class Mover : public Behaviour {
  public:
    int updates = 0;
    // Each frame adds exactly 1 to x, so the position also counts frames: from -3 the box is at 0
    // after three and at 1 after four.
    void update() override {
        ++updates;
        Vec3 p = transform().position();
        transform().setPosition({p.x + 1, p.y, p.z});
    }
};

// loadScene only asks for the scene; the lambda builds it in the first frame. Until then mover and
// camera are null, so a test may use them, or redAt, only after a frame has run.
struct Windowed : ::testing::Test {
    Files files;
    Engine eng;
    Mover* mover = nullptr;
    Camera* camera = nullptr;
    void SetUp() override {
        eng.scenes().registerScene(0, "s", [this](Scene& s) {
            auto& cam = s.createObject("Main Camera");
            cam.tag = "MainCamera";
            cam.transform.setPosition({0, 0, -10});
            camera = &cam.addComponent<Camera>();
            camera->backgroundColor = {0, 0, 0, 1};
            auto& box = s.createObject("box");
            box.transform.setPosition({-3, 0, 0});
            box.addComponent<SpriteRenderer>().sprite = {"red", {1, 1}};
            mover = &box.addComponent<Mover>();
        });
        eng.scenes().loadScene(0);
    }
    void TearDown() override { eng.scenes().unloadAll(); }
    WindowOptions options() {
        WindowOptions o;
        o.offscreen = true;
        o.width = 270;
        o.height = 480;
        o.fps = 1000;
        o.artDirectory = files.art();
        return o;
    }
    // Compares one exact pixel with opaque red. A blended edge pixel does not match, so a point
    // expected to be red should lie well inside the box.
    bool redAt(const PixelImage& img, Vec2 world) {
        Vec3 p = camera->worldToScreenPoint({world.x, world.y, 0});
        return img.at(int(p.x), int(p.y)) == 0xFFFF0000u;
    }
};

TEST_F(Windowed, RunsTheFramesAndScreenshotsTheLast) {
    auto o = options();
    o.maxFrames = 4;
    o.screenshot = files.file("last.png");
    int before = 0;
    o.beforeFrame = [&](Engine&) { ++before; };
    auto r = runWindowed(eng, o);
    ASSERT_EQ(r.status, RunResult::Status::Ran) << r.error;
    EXPECT_EQ(r.frames, 4);
    EXPECT_EQ(before, 4);
    EXPECT_EQ(mover->updates, 4);
    EXPECT_EQ(renderWorld(eng).screenWidth, 270);
    EXPECT_EQ(renderWorld(eng).screenHeight, 480);
    auto img = readImageFile(o.screenshot);
    ASSERT_EQ(img.width, 270);
    ASSERT_EQ(img.height, 480);
    EXPECT_TRUE(redAt(img, {1, 0})) << "the box after its four steps";
    EXPECT_FALSE(redAt(img, {-3, 0})) << "not where it started";
    EXPECT_EQ(img.at(5, 5), 0xFF000000u);
}

// The second run opens a new window on the same engine, so its first frame has to be presented
// whatever the scene does. mover can be switched off only after the first run, because that run
// builds the scene.
TEST_F(Windowed, OnlyFramesThatChangeTheScreenArePresented) {
    auto o = options();
    o.maxFrames = 4;  // the box stays in view
    auto moving = runWindowed(eng, o);
    EXPECT_EQ(moving.frames, 4);
    EXPECT_EQ(moving.presented, 4) << "the box moves every frame";
    mover->enabled = false;
    o.maxFrames = 20;
    auto still = runWindowed(eng, o);
    EXPECT_EQ(still.frames, 20);
    EXPECT_EQ(still.presented, 1) << "the first frame of a window is drawn, then nothing changes";
}

TEST_F(Windowed, QuitAndStopEndTheLoop) {
    auto o = options();
    // Counting from 0, the hook sees 0, 1 and 2 and quits in its third call; that frame still
    // completes, which gives three.
    o.beforeFrame = [](Engine& e) {
        if (e.time().frameCount >= 2) e.app().quit();
    };
    auto r = runWindowed(eng, o);
    EXPECT_EQ(r.status, RunResult::Status::Ran);
    EXPECT_EQ(r.frames, 3);

    Engine other;
    int checks = 0;
    auto p = options();
    // Checks one to five return false and the sixth returns true. Five frames therefore mean one
    // check per frame, made before the frame runs; a check afterwards would give six.
    p.stopRequested = [&] { return ++checks > 5; };
    EXPECT_EQ(runWindowed(other, p).frames, 5);
}

TEST_F(Windowed, RenderSystemIsRemovedAndQuitIsNotifiedAtTheEnd) {
    struct QuitProbe : Behaviour {
        bool* quit;
        explicit QuitProbe(bool* q) : quit(q) {}
        void onApplicationQuit() override { *quit = true; }
    };
    bool quit = false;
    auto o = options();
    o.maxFrames = 2;  // the scene loads in the first frame
    o.beforeFrame = [&](Engine& e) {
        // The first call finds no box yet; the second adds the probe, and getComponent keeps a
        // further call from adding another. Nothing calls quit here, so reaching maxFrames must
        // send the notification as well.
        if (auto* box = e.scenes().find("box"); box && !box->getComponent<QuitProbe>())
            box->addComponent<QuitProbe>(&quit);
    };
    runWindowed(eng, o);
    EXPECT_TRUE(quit);
    // With the window gone, frames run headless again without touching SDL.
    eng.frame(1.0f / 60);
}

// Plays its source when it starts and notes whether the sound is heard in the next frame.
class Jingle : public Behaviour {
  public:
    bool heard = false;
    void start() override { gameObject().getComponent<AudioSource>()->play(); }
    void update() override {
        heard = heard || gameObject().getComponent<AudioSource>()->isPlaying();
    }
};

TEST_F(Windowed, ScenesPlaySoundThroughTheMixerWhileTheWindowRuns) {
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    Jingle* jingle = nullptr;
    AudioSource* source = nullptr;
    // The name must match the one given to the AudioSource below. At 0.3 s the sound far outlasts
    // three frames of about 1 ms, so it is still playing when Jingle looks.
    eng.provide(std::make_unique<SoundBank>(
        SoundBank{{{.name = "ding", .seconds = 0.3, .tones = {{.hz = 880}}}}}));
    eng.scenes().registerScene(1, "sound", [&](Scene& s) {
        auto& o = s.createObject("speaker");
        source = &o.addComponent<AudioSource>("ding", 0.5f);
        jingle = &o.addComponent<Jingle>();
    });
    eng.scenes().loadScene(1);
    auto o = options();
    o.maxFrames = 3;
    auto r = runWindowed(eng, o);
    ::unsetenv("SDL_AUDIODRIVER");
    ASSERT_EQ(r.status, RunResult::Status::Ran);
    ASSERT_TRUE(jingle);
    EXPECT_TRUE(jingle->heard);
    // The mixer closed with the window: the scene's sources fall silent, safely.
    source->play();
    EXPECT_FALSE(source->isPlaying());
}

// Notes updates and pause notifications in the order they come.
class Trace : public Behaviour {
  public:
    std::vector<std::string>* notes;
    explicit Trace(std::vector<std::string>* n) : notes(n) {}
    void update() override { notes->push_back("update"); }
    void onApplicationPause(bool paused) override { notes->push_back(paused ? "pause" : "resume"); }
};

// SDL calls this on its timer thread; SDL_PushEvent may be used from there and copies the event,
// so a local one is enough. Returning 0 makes the timer fire once.
Uint32 pushRestore(Uint32, void*) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = SDL_WINDOWEVENT_RESTORED;
    SDL_PushEvent(&e);
    return 0;
}

// With frames of about 1 ms, a loop that ignored the minimise event would reach maxFrames long
// before the 300 ms timer fires, and no resume would follow the pause. Six updates in all show
// that the wait used up none of the frames.
TEST_F(Windowed, MinimisedItWaitsForEventsInsteadOfRunningFrames) {
    std::vector<std::string> notes;
    eng.scenes().registerScene(2, "trace",
                               [&](Scene& s) { s.createObject("t").addComponent<Trace>(&notes); });
    eng.scenes().loadScene(2);
    auto o = options();
    o.maxFrames = 6;
    o.beforeFrame = [](Engine& e) {
        if (e.time().frameCount != 2) return;
        SDL_Event m{};
        m.type = SDL_WINDOWEVENT;
        m.window.event = SDL_WINDOWEVENT_MINIMIZED;
        SDL_PushEvent(&m);
        SDL_AddTimer(300, pushRestore, nullptr);  // the player comes back a little later
    };
    auto r = runWindowed(eng, o);
    EXPECT_EQ(r.frames, 6);
    auto pause = std::find(notes.begin(), notes.end(), "pause");
    ASSERT_NE(pause, notes.end());
    ASSERT_NE(pause + 1, notes.end());
    EXPECT_EQ(*(pause + 1), "resume") << "no frame ran while minimised";
    EXPECT_EQ(std::count(notes.begin(), notes.end(), "update"), 6);
}

TEST_F(Windowed, AClickInTheWindowPressesTheButtonUnderIt) {
    int clicks = 0;
    std::string title;
    eng.scenes().registerScene(3, "ui", [&](Scene& s) {
        auto& canvas = s.createObject("Canvas");
        canvas.addComponent<Canvas>();
        auto& button = s.createObject("button", &canvas);
        auto& r = button.addComponent<RectTransform>();
        // Anchors and pivot at the same corner make the button grow inwards from it. Its 90
        // reference pixels become 45 window pixels here (270 - 225), a scale of one half.
        r.anchorMin = r.anchorMax = {1, 1};  // top-right corner, 90 × 90 reference pixels
        r.pivot = {1, 1};
        r.size = {90, 90};
        button.addComponent<Image>();
        button.addComponent<Button>().onClick.addListener([&] { ++clicks; });
    });
    eng.scenes().loadScene(3);
    if (!eng.find<UiInputSystem>())
        eng.addSystem(Phase::Poll, eng.provide(std::make_unique<UiInputSystem>()));
    auto o = options();  // 270 × 480: the button covers SDL's x 225..269, y 0..44
    o.maxFrames = 6;
    o.title = "A window of its own";
    o.beforeFrame = [&](Engine& e) {
        // The options and the result carry no window handle. SDL numbers windows from 1, so the
        // hook tries the low ids until one answers, while the window is still open.
        for (Uint32 id = 1; id < 8 && title.empty(); ++id)
            if (SDL_Window* w = SDL_GetWindowFromID(id)) title = SDL_GetWindowTitle(w);
        auto button = [](Uint32 type, int x, int y) {
            SDL_Event ev{};
            ev.type = type;
            ev.button.button = SDL_BUTTON_LEFT;
            ev.button.x = x;
            ev.button.y = y;
            SDL_PushEvent(&ev);
        };
        // Pushed now, read by the next frame's event pass.
        if (e.time().frameCount == 1) button(SDL_MOUSEBUTTONDOWN, 250, 20);
        // Press and release go out in separate frames. The pair at (250, 20) lies on the button
        // and counts; the pair at (100, 300) lies off it and must not.
        if (e.time().frameCount == 2) button(SDL_MOUSEBUTTONUP, 250, 20);
        if (e.time().frameCount == 3) button(SDL_MOUSEBUTTONDOWN, 100, 300);  // beside it
        if (e.time().frameCount == 4) button(SDL_MOUSEBUTTONUP, 100, 300);
    };
    runWindowed(eng, o);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(title, "A window of its own");
}

TEST_F(Windowed, AMissingFontStopsTheStartWithAClearError) {
    auto o = options();
    o.fontFile = files.file("no-such-font.ttf");
    auto r = runWindowed(eng, o);
    EXPECT_EQ(r.status, RunResult::Status::Failed);
    EXPECT_NE(r.error.find("no-such-font.ttf"), std::string::npos) << r.error;
    EXPECT_EQ(r.frames, 0);
    EXPECT_EQ(mover, nullptr) << "no frame ran";
}

// No window sets the size here, so setScreen does. Three frames take the box from -3 to 0, and the
// capture draws that state.
TEST_F(Windowed, HeadlessScreenshotDrawsTheCurrentState) {
    renderWorld(eng).setScreen(300, 400);
    for (int i = 0; i < 3; ++i) eng.frame(1.0f / 60);
    std::string error;
    auto file = files.file("headless.png");
    ASSERT_TRUE(captureScreenshot(eng, file, error, files.art())) << error;
    auto img = readImageFile(file);
    ASSERT_EQ(img.width, 300);
    ASSERT_EQ(img.height, 400);
    EXPECT_TRUE(redAt(img, {0, 0}));
    EXPECT_FALSE(captureScreenshot(eng, files.file("missing-dir/x.png"), error, files.art()));
    EXPECT_NE(error.find("x.png"), std::string::npos) << error;
}

// ---- pacing ----------------------------------------------------------------------------

TEST(FramePacer, SleepsToTheDeadlineWithoutVsync) {
    // Deadlines come every 10 ms from the first present: 10, 20, 30, 40. At 13 ms there are 7 left
    // to 20, at 29 ms 1 left to 30. At 60 ms the deadline 40 is long past, so nothing is slept and
    // a new schedule starts there; at 62 ms 8 are left to 70.
    FramePacer p(0.010, false, 1.0 / 60);
    EXPECT_NEAR(p.afterPresent(0.000), 0.010, 1e-9);
    EXPECT_NEAR(p.afterPresent(0.013), 0.007, 1e-9) << "a 3 ms frame sleeps the rest";
    EXPECT_NEAR(p.afterPresent(0.029), 0.001, 1e-9) << "a slow frame is made up for";
    EXPECT_EQ(p.afterPresent(0.060), 0) << "too late: a new schedule, no burst";
    EXPECT_NEAR(p.afterPresent(0.062), 0.008, 1e-9);
}

TEST(FramePacer, TrustsVsyncThatBlocksAndFallsBackWhenItDoesNot) {
    const double refresh = 1.0 / 60;
    FramePacer blocking(1.0 / 60, true, refresh);
    double t = 0;
    for (int i = 0; i < 50; ++i, t += refresh) EXPECT_EQ(blocking.afterPresent(t), 0);
    EXPECT_TRUE(blocking.vsyncPaces());

    FramePacer fake(1.0 / 60, true, refresh);
    t = 0;
    double slept = 0;
    for (int i = 0; i < 40; ++i) {
        double s = fake.afterPresent(t);
        slept += s;
        t += 0.001 + s;  // presents return at once
    }
    EXPECT_FALSE(fake.vsyncPaces());
    // One sleep is about 15.7 ms (16.7 less 1 ms of work), so more than 333 ms needs over 20
    // sleeping frames of the 40: the fallback has to come before the loop is half over.
    EXPECT_GT(slept, 20 * refresh);
    // Once it paces, frames are a period apart.
    double a = t;
    // The loop left t 1 ms past a deadline, and the second sleep here ends two deadlines later, so
    // the span is 33.3 - 1 = 32.3 ms, inside the tolerance of 2 ms.
    t += fake.afterPresent(t) + 0.001;
    t += fake.afterPresent(t);
    EXPECT_NEAR(t - a, 2.0 / 60, 0.002);
}

TEST(FramePacer, RestartForgetsTheSchedule) {
    FramePacer p(0.010, false, 0.010);
    p.afterPresent(0);
    p.afterPresent(0.001);
    // Without this, 5.0 would be far past the deadline and the answer 0, as for a late frame. Now
    // the next present counts as the first and gets a full period.
    p.restart();
    EXPECT_NEAR(p.afterPresent(5.0), 0.010, 1e-9);
}

}  // namespace
