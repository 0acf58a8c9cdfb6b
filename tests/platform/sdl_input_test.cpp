// Events pushed into SDL's own queue reach the engine: keys, mouse and fingers into Input
// (y flipped to the bottom-left origin), focus and minimise as notifications, close as quit.
#include "platform/sdl/sdl_input.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/render.h"
#include "platform/sdl/sdl_context.h"

using namespace engine;
using namespace engine::sdl;

namespace {

// Tests for the path from SDL's event queue into the engine. Each test gets a fixture that opens
// an offscreen SDL context, loads one scene holding a listener, empties the queue and then builds
// the pump. The helpers push hand-made events, which have no effect on the engine until the test
// calls poll() or wait(). The results are then read from Input, from the pump's own state or from
// the recorded notes. Ending the frame clears the down and up edges but keeps held keys, so tests
// of held state must call it between polls.
constexpr int W = 540, H = 960;

// The scene builds Listener without constructor arguments, so it finds its vector through this
// pointer. It is valid only between SetUp and TearDown of the running test.
std::vector<std::string>* gNotes = nullptr;

class Listener : public Behaviour {
  public:
    void onApplicationFocus(bool f) override { gNotes->push_back(f ? "focus" : "blur"); }
    void onApplicationPause(bool p) override { gNotes->push_back(p ? "pause" : "resume"); }
};

// Member order matters: `error` must exist before the initialiser of `ctx` writes to it, and
// because members are destroyed in reverse, the engine goes before the SDL context.
struct Events : ::testing::Test {
    std::string error;
    std::unique_ptr<SdlContext> ctx = SdlContext::open(VideoDriver::Offscreen, error);
    Engine eng;
    std::unique_ptr<EventPump> pump;
    std::vector<std::string> notes;

    void SetUp() override {
        // A failed assertion returns from SetUp and skips the test body, but TearDown still runs,
        // with `pump` still null.
        ASSERT_TRUE(ctx) << error;
        gNotes = &notes;
        renderWorld(eng).setScreen(W, H);
        eng.scenes().registerScene(0, "s",
                                   [](Scene& s) { s.createObject("l").addComponent<Listener>(); });
        eng.scenes().loadScene(0);
        eng.frame(0);
        // Starting SDL may queue events of its own. Dropping them means a poll sees just what the
        // test pushed, and the first wait() in the timeout test finds nothing.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        pump = std::make_unique<EventPump>(eng, nullptr);
    }
    // The scenes are unloaded while gNotes is still set, because a listener notified during
    // unloading would write through it.
    void TearDown() override {
        pump.reset();
        eng.scenes().unloadAll();
        gNotes = nullptr;
    }
    Input& in() { return eng.input(); }

    // SDL copies the event into its queue, so a local is enough. The result is 1 when queued, 0
    // when filtered out and negative on error.
    void push(SDL_Event e) { ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError(); }
    // Only the keycode is filled in. The scancode stays 0 for each key, so the pump has to tell
    // keys apart by `sym`.
    void key(Uint32 type, SDL_Keycode k, bool repeat = false) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.sym = k;
        e.key.repeat = repeat;
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        push(e);
    }
    // `which` stays 0, so the event is not marked as a mouse event that SDL made from a touch.
    void mouse(Uint32 type, Uint8 button, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = button;
        e.button.x = x;
        e.button.y = y;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        push(e);
    }
    // Finger positions are fractions of the window from 0 to 1, with y running down, unlike the
    // pixel positions of the mouse.
    void finger(Uint32 type, SDL_FingerID id, float x, float y) {
        SDL_Event e{};
        e.type = type;
        e.tfinger.fingerId = id;
        e.tfinger.x = x;
        e.tfinger.y = y;
        push(e);
    }
    void window(SDL_WindowEventID what) {
        SDL_Event e{};
        e.type = SDL_WINDOWEVENT;
        e.window.event = what;
        push(e);
    }
    // The frame ends: the "this frame" flags clear, as in the real loop.
    void endFrame() { eng.frame(0); }
};

TEST_F(Events, KeysMapToTheGameKeys) {
    struct Case {
        SDL_Keycode sdl;
        Key key;
    } cases[] = {{SDLK_ESCAPE, Key::Escape},   {SDLK_AC_BACK, Key::Escape},
                 {SDLK_LEFT, Key::LeftArrow},  {SDLK_RIGHT, Key::RightArrow},
                 {SDLK_UP, Key::UpArrow},      {SDLK_DOWN, Key::DownArrow},
                 {SDLK_SPACE, Key::Space},     {SDLK_RETURN, Key::Return},
                 {SDLK_KP_ENTER, Key::Return}, {SDLK_TAB, Key::Tab}};
    // Two SDL keys can share one engine key, such as Escape and the back key. Each round therefore
    // ends with a release and a new frame, or the next press would find its key already held.
    for (auto& c : cases) {
        key(SDL_KEYDOWN, c.sdl);
        pump->poll();
        EXPECT_TRUE(in().getKeyDown(c.key)) << SDL_GetKeyName(c.sdl);
        EXPECT_TRUE(in().getKey(c.key));
        endFrame();
        EXPECT_FALSE(in().getKeyDown(c.key));
        EXPECT_TRUE(in().getKey(c.key)) << "held across frames";
        key(SDL_KEYUP, c.sdl);
        pump->poll();
        EXPECT_TRUE(in().getKeyUp(c.key));
        EXPECT_FALSE(in().getKey(c.key));
        endFrame();
    }
}

TEST_F(Events, KeyRepeatsAndOtherKeysChangeNothing) {
    key(SDL_KEYDOWN, SDLK_LEFT);
    pump->poll();
    // This clears the edge of the first press, so a getKeyDown seen later could come only from the
    // repeat.
    endFrame();
    key(SDL_KEYDOWN, SDLK_LEFT, true);  // the OS repeating a held key
    key(SDL_KEYDOWN, SDLK_a);
    pump->poll();
    EXPECT_FALSE(in().getKeyDown(Key::LeftArrow));
    EXPECT_TRUE(in().getKey(Key::LeftArrow));
    for (int k = 0; k < int(Key::Count); ++k) EXPECT_FALSE(in().getKeyDown(Key(k))) << k;
}

// SDL numbers the buttons left 1, middle 2, right 3, while the engine uses left 0, right 1, middle
// 2, so subtracting one would swap two of them. Rows flip as H - 1 - y: 0 becomes 959, 480 becomes
// 479 and 959 becomes 0.
TEST_F(Events, MouseButtonsArePressedAtFlippedPixelPositions) {
    struct Case {
        Uint8 sdlButton;
        int button;
        int x, y;  // SDL window coordinates, origin top-left
    } cases[] = {{SDL_BUTTON_LEFT, 0, 10, 0},
                 {SDL_BUTTON_LEFT, 0, 270, 480},
                 {SDL_BUTTON_RIGHT, 1, 539, 959},
                 {SDL_BUTTON_MIDDLE, 2, 100, 200}};
    for (auto& c : cases) {
        mouse(SDL_MOUSEBUTTONDOWN, c.sdlButton, c.x, c.y);
        pump->poll();
        EXPECT_TRUE(in().getMouseButtonDown(c.button));
        EXPECT_EQ(in().mousePosition(), (Vec2{float(c.x), float(H - 1 - c.y)}));
        endFrame();
        mouse(SDL_MOUSEBUTTONUP, c.sdlButton, c.x, c.y);
        pump->poll();
        EXPECT_TRUE(in().getMouseButtonUp(c.button));
        EXPECT_FALSE(in().getMouseButton(c.button));
        endFrame();
    }
}

TEST_F(Events, MouseMotionMovesThePointer) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = 30;
    e.motion.y = 900;
    push(e);
    pump->poll();
    EXPECT_EQ(in().mousePosition(), (Vec2{30, float(H - 1 - 900)}));
    EXPECT_FALSE(in().getMouseButton(0));
}

TEST_F(Events, TheFirstFingerIsThePrimaryButton) {
    finger(SDL_FINGERDOWN, 7, 0.5f, 0.25f);
    pump->poll();
    EXPECT_TRUE(in().getMouseButtonDown(0));
    EXPECT_NEAR(in().mousePosition().x, W * 0.5f, 1);
    // A quarter down from the top is three quarters up from the bottom: 0.75 * 960 = 720. The
    // tolerance of one pixel allows for rounding.
    EXPECT_NEAR(in().mousePosition().y, H * 0.75f, 1);
    endFrame();
    finger(SDL_FINGERDOWN, 8, 0.9f, 0.9f);  // a second finger does not move the pointer
    finger(SDL_FINGERMOTION, 7, 0.5f, 0.5f);
    pump->poll();
    // Finger 7 is now at 480. Had finger 8 taken over the pointer, y would be near 96.
    EXPECT_NEAR(in().mousePosition().y, H * 0.5f, 1);
    finger(SDL_FINGERUP, 8, 0.9f, 0.9f);
    pump->poll();
    EXPECT_TRUE(in().getMouseButton(0)) << "the first finger is still down";
    finger(SDL_FINGERUP, 7, 0.5f, 0.5f);
    pump->poll();
    EXPECT_TRUE(in().getMouseButtonUp(0));
    EXPECT_FALSE(in().getMouseButton(0));
    endFrame();
    finger(SDL_FINGERDOWN, 8, 0.1f, 1.0f);  // now the next finger leads, clamped on screen
    pump->poll();
    EXPECT_TRUE(in().getMouseButtonDown(0));
    // A y of 1.0 is row 960, one past the last, and would flip to -1 without the clamp.
    EXPECT_EQ(in().mousePosition().y, 0);
}

TEST_F(Events, LosingFocusReleasesEverythingAndNotifiesOnce) {
    key(SDL_KEYDOWN, SDLK_RIGHT);
    mouse(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 5, 5);
    pump->poll();
    endFrame();
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    window(SDL_WINDOWEVENT_FOCUS_LOST);
    pump->poll();
    EXPECT_FALSE(in().getKey(Key::RightArrow));
    // The release must show as an edge as well, so that code waiting for getKeyUp sees the key
    // end.
    EXPECT_TRUE(in().getKeyUp(Key::RightArrow));
    EXPECT_FALSE(in().getMouseButton(0));
    EXPECT_FALSE(pump->focused());
    window(SDL_WINDOWEVENT_FOCUS_GAINED);
    pump->poll();
    EXPECT_TRUE(pump->focused());
    EXPECT_EQ(notes, (std::vector<std::string>{"blur", "focus"}));
}

TEST_F(Events, MinimiseAndBackgroundPauseAndHideTheWindow) {
    struct Case {
        Uint32 type;
        SDL_WindowEventID window;  // for SDL_WINDOWEVENT
        bool visible;
        const char* note;
    } cases[] = {
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_MINIMIZED, false, "pause"},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_HIDDEN, false, nullptr},  // already paused
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_RESTORED, true, "resume"},
        {SDL_APP_WILLENTERBACKGROUND, SDL_WINDOWEVENT_NONE, false, "pause"},
        {SDL_APP_DIDENTERFOREGROUND, SDL_WINDOWEVENT_NONE, true, "resume"},
        {SDL_WINDOWEVENT, SDL_WINDOWEVENT_SHOWN, true, nullptr},
    };
    // The rows share one pump and build on each other: HIDDEN gives no note because MINIMIZED has
    // already paused, and SHOWN none because the row before it resumed. Reordering them changes
    // the expected notes.
    for (auto& c : cases) {
        notes.clear();
        SDL_Event e{};
        e.type = c.type;
        e.window.event = c.window;
        push(e);
        pump->poll();
        EXPECT_EQ(pump->visible(), c.visible) << c.type << "/" << int(c.window);
        EXPECT_EQ(notes, c.note ? std::vector<std::string>{c.note} : std::vector<std::string>{});
    }
}

TEST_F(Events, CloseRequestsQuit) {
    EXPECT_FALSE(eng.app().quitRequested());
    SDL_Event e{};
    e.type = SDL_QUIT;
    push(e);
    pump->poll();
    EXPECT_TRUE(eng.app().quitRequested());
}

TEST_F(Events, WaitReturnsWithTheEventOrTimesOut) {
    EXPECT_FALSE(pump->wait(1));
    key(SDL_KEYDOWN, SDLK_ESCAPE);
    EXPECT_TRUE(pump->wait(1000));
    // No poll() comes in between: wait() itself hands the event to Input before it returns.
    EXPECT_TRUE(in().getKeyDown(Key::Escape));
}

TEST_F(Events, DesktopPlatformWithoutAccelerometerReadsNoTilt) {
    EXPECT_EQ(in().platform(), RuntimePlatform::LinuxPlayer);
    EXPECT_FALSE(in().isMobilePlatform());
    EXPECT_FALSE(pump->hasAccelerometer());
    EXPECT_EQ(in().acceleration(), (Vec3{0, 0, 0}));
}

}  // namespace
