// The SDL renderer on small scenes built here: where sprites land, how they turn, blend,
// sort, scroll and flip, how the UI draws, and that nothing is rasterised twice.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "platform/animation.h"
#include "platform/engine.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/sdl/pixels.h"
#include "platform/sdl/scene_renderer.h"
#include "platform/sdl/sdl_context.h"
#include "platform/ui.h"

using namespace engine;
using namespace engine::sdl;
namespace fs = std::filesystem;

namespace {

// With the camera's half height of 5 the view spans 960 / 10 = 96 pixels per world unit, so x runs
// from about -2.81 to 2.81 and y from -5 to 5. Probe points must stay within that range.
constexpr int W = 540, H = 960;
constexpr Color kBackground{0, 0, 0.5f, 1};  // the camera's: pure dark blue (0, 0, 128)

// Signed channels, so that near() can subtract two of them without wrapping below zero. Alpha is
// left out.
struct Rgb {
    int r, g, b;
};
// Takes a pixel with red in bits 16-23, green in 8-15 and blue in 0-7; the top byte is ignored.
// 0xFF000080 gives {0, 0, 128}.
Rgb rgb(uint32_t p) {
    return {int(p >> 16 & 255), int(p >> 8 & 255), int(p & 255)};
}
// All three channels must lie within the tolerance, bounds included. The default of 12 absorbs
// rounding in blending and rasterising: against kBg a blue of 140 passes and 141 does not.
bool near(uint32_t p, Rgb want, int tolerance = 12) {
    Rgb c = rgb(p);
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}
// kBg is kBackground as 8-bit channels, since 0.5 * 255 rounds to 128. Change the two together.
const Rgb kBg{0, 0, 128}, kRed{255, 0, 0}, kGreen{0, 255, 0}, kBlue{0, 0, 255},
    kWhite{255, 255, 255};

// The rectangle covers the whole viewBox, so the art has no transparent margin and a sprite is
// coloured right up to its edge. `fill` goes unescaped between single quotes and must not contain
// one.
std::string svgRect(const char* fill) {
    return std::string(
               "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
               "<rect x='0' y='0' width='100' height='100' fill='") +
           fill + "'/></svg>";
}

// A fresh art folder of plain test pictures with known colours.
struct ArtDir {
    // The process id keeps test processes running side by side from writing to, or deleting, each
    // other's art.
    fs::path dir = fs::temp_directory_path() / ("pelko-art-" + std::to_string(::getpid()));
    ArtDir() {
        fs::create_directories(dir);
        write("red", svgRect("#ff0000"));
        write("white", svgRect("#ffffff"));
        // Top half blue, bottom half green (SVG y runs down).
        write("split",
              "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
              "<rect x='0' y='0' width='100' height='50' fill='#0000ff'/>"
              "<rect x='0' y='50' width='100' height='50' fill='#00ff00'/></svg>");
        // Left half red, right half blue.
        write("leftright",
              "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 100 100'>"
              "<rect x='0' y='0' width='50' height='100' fill='#ff0000'/>"
              "<rect x='50' y='0' width='50' height='100' fill='#0000ff'/></svg>");
    }
    // Each fixture object owns its folder, so the next test in the same process writes its
    // pictures anew under the same path.
    ~ArtDir() { fs::remove_all(dir); }
    void write(const std::string& name, const std::string& svg) {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // picture is complete on disk before a draw can load it. The file name without ".svg" is
        // the name a sprite uses.
        std::ofstream(dir / (name + ".svg")) << svg;
    }
};

struct Render : ::testing::Test {
    // Must be declared before ctx, whose initialiser writes into it.
    std::string error;
    // A failed open leaves this null; the check waits for SetUp, because a member initialiser
    // cannot make a fatal assertion. Being declared early, it is destroyed after the engine, the
    // renderer and the art folder.
    std::unique_ptr<SdlContext> ctx = SdlContext::open(VideoDriver::Offscreen, error);
    SDL_Window* window = nullptr;
    SDL_Renderer* sdl = nullptr;
    ArtDir art;
    std::unique_ptr<SceneRenderer> renderer;
    Engine eng;
    // Borrowed pointers, set when the scene is built and dangling once TearDown has unloaded it.
    Scene* scene = nullptr;
    Camera* camera = nullptr;

    // A failed assertion leaves this method at once. GoogleTest then skips the test body but still
    // calls TearDown, which therefore has to cope with a half-built fixture.
    void SetUp() override {
        ASSERT_TRUE(ctx) << error;
        window = SDL_CreateWindow("t", 0, 0, W, H, SDL_WINDOW_HIDDEN);
        ASSERT_TRUE(window) << SDL_GetError();
        // The software renderer draws in main memory, so results do not depend on a graphics card.
        sdl = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        ASSERT_TRUE(sdl) << SDL_GetError();
        auto fonts = findFonts("", error);
        ASSERT_TRUE(fonts) << error;
        renderer = std::make_unique<SceneRenderer>(sdl, art.dir.string(), *fonts);
        // The screen size is set before the scene is loaded, so that the first frame already maps
        // 10 world units onto 960 pixels.
        renderWorld(eng).setScreen(W, H);
        eng.scenes().registerScene(0, "test", [this](Scene& s) {
            scene = &s;
            auto& cam = s.createObject("Main Camera");
            cam.tag = "MainCamera";
            // The camera looks along +z from here, so of two sprites the one with the larger z is
            // the farther. All the z values used below lie in front of it.
            cam.transform.setPosition({0, 0, -10});
            camera = &cam.addComponent<Camera>();
            camera->orthographicSize = 5;  // 96 pixels per unit at 960 pixels high
            camera->backgroundColor = kBackground;
        });
        eng.scenes().loadScene(0);
        eng.frame(1.0f / 60);
        ASSERT_TRUE(scene && camera);
    }
    // The order matters: the scene renderer goes while the SDL renderer it draws with still
    // exists, and SDL's renderer goes before its window. The null checks cover a SetUp that
    // stopped early.
    void TearDown() override {
        renderer.reset();
        eng.scenes().unloadAll();
        if (sdl) SDL_DestroyRenderer(sdl);
        if (window) SDL_DestroyWindow(window);
    }

    // `size` is the sprite's own size in world units, and the transform's scale multiplies it. The
    // art name doubles as the object's name. The returned reference holds until the object is
    // destroyed or the scene unloaded.
    SpriteRenderer& sprite(const std::string& art, Vec3 at, Vec2 size = {1, 1}, int order = 0) {
        auto& o = scene->createObject(art);
        o.transform.setPosition(at);
        auto& s = o.addComponent<SpriteRenderer>();
        s.sprite = {art, size};
        s.sortingOrder = order;
        return s;
    }
    // Calls the renderer's draw() and not its run(), which skips frames that would look the same,
    // so there is a fresh picture to read back each time.
    PixelImage draw() {
        renderer->draw(eng);
        return readPixels(sdl);
    }
    // The pixel at a world point, through the main camera.
    uint32_t atWorld(const PixelImage& img, Vec2 world) {
        // Image rows count upwards like world y, so no flip is needed: world (1, 2) with the
        // camera at the origin is pixel (270 + 96, 480 + 192) = (366, 672). Flooring picks the
        // pixel that contains the point.
        Vec3 p = camera->worldToScreenPoint({world.x, world.y, 0});
        return img.at(int(std::floor(p.x)), int(std::floor(p.y)));
    }
};

TEST_F(Render, EmptyWorldShowsTheCameraBackground) {
    auto img = draw();
    ASSERT_EQ(img.width, W);
    ASSERT_EQ(img.height, H);
    // Two opposite corners and the middle: a viewport that is too small or shifted would leave one
    // of them uncleared.
    for (auto [x, y] : {std::pair{0, 0}, {W - 1, H - 1}, {W / 2, H / 2}})
        EXPECT_TRUE(near(img.at(x, y), kBg)) << x << "," << y;
}

TEST_F(Render, SpritesAppearAtTheScreenPointOfTheirWorldPosition) {
    struct Case {
        Vec3 at;
        Vec2 size;
    } cases[] = {{{0, 0, 0}, {1, 1}},
                 {{1, 2, 0}, {1, 1}},
                 {{-2, -3.5f, 0}, {0.5f, 0.5f}},
                 {{2.3f, 4.4f, 0}, {0.4f, 0.4f}}};
    // All four are drawn in one picture. They stand far enough apart that a probe outside one does
    // not hit another, and the last one's outer probes, at x 2.54 and y 4.64, are still on screen.
    for (auto& c : cases) sprite("red", c.at, c.size);
    auto img = draw();
    for (auto& c : cases) {
        Vec2 centre = c.at.xy();
        EXPECT_TRUE(near(atWorld(img, centre), kRed)) << centre.x << "," << centre.y;
        // Just inside and just outside each edge.
        float in = 0.4f, out = 0.6f;
        // The edge lies at 0.5 of the size, between the two factors. For the sprite of size 0.5
        // the probes are 0.2 and 0.3 from the centre with the edge at 0.25, about five pixels
        // either way, so a small shift or a wrong size fails.
        for (Vec2 d : {Vec2{1, 0}, Vec2{-1, 0}, Vec2{0, 1}, Vec2{0, -1}}) {
            EXPECT_TRUE(
                near(atWorld(img, centre + Vec2{d.x * c.size.x * in, d.y * c.size.y * in}), kRed));
            EXPECT_TRUE(
                near(atWorld(img, centre + Vec2{d.x * c.size.x * out, d.y * c.size.y * out}), kBg));
        }
    }
    EXPECT_EQ(renderer->stats().sprites, 4);
}

TEST_F(Render, FollowsTheCamera) {
    sprite("red", {0, 20, 0});
    auto before = draw();  // off screen while the camera is at 0
    // The top row of the image: a sprite clamped to the screen instead of culled would show up
    // here.
    EXPECT_TRUE(near(before.at(W / 2, H - 1), kBg));
    EXPECT_EQ(renderer->stats().culled, 1);
    EXPECT_EQ(renderer->stats().sprites, 0);
    // The view now spans y 14 to 24, with the sprite one unit above its centre.
    camera->transform().setPosition({0, 19, -10});
    auto img = draw();
    EXPECT_TRUE(near(atWorld(img, {0, 20}), kRed));
    // The same spot as a fixed pixel, 96 above the middle. The check before it goes through
    // worldToScreenPoint and would miss an error shared by camera and renderer.
    EXPECT_TRUE(near(img.at(W / 2, H / 2 + 96), kRed));
}

TEST_F(Render, RotationTurnsTheSpriteCounterClockwise) {
    // A bar 2 wide and 0.4 high, standing upright after a quarter turn.
    auto& bar = sprite("red", {0, 0, 0}, {2, 0.4f});
    auto img = draw();
    EXPECT_TRUE(near(atWorld(img, {0.8f, 0}), kRed));
    EXPECT_TRUE(near(atWorld(img, {0, 0.8f}), kBg));
    // The angle is absolute, not added to the last one. A bar looks the same after +90 and -90
    // degrees, so this step proves the turn but not its direction; the 45 degree step does that.
    bar.transform().setRotationZ(90);
    img = draw();
    EXPECT_TRUE(near(atWorld(img, {0, 0.8f}), kRed));
    EXPECT_TRUE(near(atWorld(img, {0.8f, 0}), kBg));
    // 45°: the bar's far end lies up and to the right.
    bar.transform().setRotationZ(45);
    img = draw();
    // The point is 0.85 from the centre along the bar, whose half length is 1. Its mirror image at
    // x -0.6 is 0.85 off the bar's axis, far beyond the half height of 0.2, and would be red if
    // the turn went clockwise.
    EXPECT_TRUE(near(atWorld(img, {0.6f, 0.6f}), kRed));
    EXPECT_TRUE(near(atWorld(img, {-0.6f, 0.6f}), kBg));
}

TEST_F(Render, ScaleAndParentsSizeTheSprite) {
    auto& s = sprite("red", {0, 0, 0});
    // Half extents become 1 by 0.25, so 0.9 across is inside and 0.4 up is outside, the reverse of
    // what an unscaled sprite shows.
    s.transform().setLocalScale({2, 0.5f, 1});
    auto img = draw();
    EXPECT_TRUE(near(atWorld(img, {0.9f, 0}), kRed));
    EXPECT_TRUE(near(atWorld(img, {0, 0.4f}), kBg));

    auto& parent = scene->createObject("parent");
    parent.transform.setPosition({-1, 2, 0});
    parent.transform.setLocalScale({2, 2, 1});
    auto& child = sprite("red", {0, 0, 0});
    // The local position is set after this call because it is measured in the parent's space. The
    // child keeps a local scale of 1 and so becomes 2 by 2: centred on (0, 2), its edges are at x
    // 1 and y 3.
    child.transform().setParent(&parent.transform);
    child.transform().setLocalPosition({0.5f, 0, 0});  // world x 0 with the parent's scale
    img = draw();
    EXPECT_TRUE(near(atWorld(img, {0.9f, 2}), kRed));
    EXPECT_TRUE(near(atWorld(img, {0, 2.9f}), kRed));
    EXPECT_TRUE(near(atWorld(img, {1.1f, 2}), kBg));
}

TEST_F(Render, TiltOutOfThePlaneForeshortens) {
    auto& coin = sprite("red", {0, 0, 0});
    // Seen straight on, a turn about y narrows the sprite by cos 60° = 0.5, so its half width is
    // 0.25, between the probes at 0.2 and 0.3. The height stays 1.
    coin.transform().setLocalEulerAngles({0, 60, 0});  // half as wide
    auto img = draw();
    EXPECT_TRUE(near(atWorld(img, {0.2f, 0}), kRed));
    EXPECT_TRUE(near(atWorld(img, {0.3f, 0}), kBg));
    EXPECT_TRUE(near(atWorld(img, {0, 0.45f}), kRed));
}

TEST_F(Render, ColourAndMaterialAlphaBlendOverWhatIsBelow) {
    struct Case {
        // The two alphas multiply: 0.5 * 0.5 = 0.25 leaves red at 255 * 0.25 = 64 and the
        // background's blue at 128 * 0.75 = 96. A single 0.5 gives 128 and 64.
        Color tint, material;
        Rgb want;  // red over the dark blue background
    } cases[] = {
        {{1, 1, 1, 1}, {1, 1, 1, 1}, kRed},
        {{1, 1, 1, 0.5f}, {1, 1, 1, 1}, {128, 0, 64}},
        {{1, 1, 1, 1}, {1, 1, 1, 0.5f}, {128, 0, 64}},
        {{1, 1, 1, 0.5f}, {1, 1, 1, 0.5f}, {64, 0, 96}},
        {{1, 1, 1, 0}, {1, 1, 1, 1}, kBg},
        {{0.5f, 1, 1, 1}, {1, 1, 1, 1}, {128, 0, 0}},  // the tint multiplies the colour
    };
    for (auto& c : cases) {
        auto& s = sprite("red", {0, 0, 0});
        s.color = c.tint;
        s.material.color = c.material;
        EXPECT_TRUE(near(atWorld(draw(), {0, 0}), c.want, 16))
            << c.tint.a << " " << c.material.a << " " << c.tint.r;
        scene->engine().destroy(s.gameObject());
        // A frame of no length completes the removal without advancing time. If the old sprite
        // stayed, the next case would blend over red instead of the background.
        eng.frame(0);
    }
}

TEST_F(Render, HiddenSpritesAreNotDrawn) {
    auto& off = sprite("red", {-1, 0, 0});
    // Two separate ways to hide: the component switched off here, the whole object made inactive
    // below.
    off.enabled = false;
    auto& inactive = sprite("red", {1, 0, 0});
    inactive.gameObject().setActive(false);
    auto img = draw();
    EXPECT_TRUE(near(atWorld(img, {-1, 0}), kBg));
    EXPECT_TRUE(near(atWorld(img, {1, 0}), kBg));
    // Zero means that they were left out of the draw, not just painted invisibly.
    EXPECT_EQ(renderer->stats().sprites, 0);
}

TEST_F(Render, SortingOrderThenDepthThenCreation) {
    struct Case {
        int orderA;
        float zA;
        int orderB;
        float zB;
        bool bOnTop;  // B (blue-ish "split" art is not used: B is white) covers A (red)
    } cases[] = {
        {0, 0, 0, 0, true},   // same order and depth: the later one on top
        {1, 0, 0, 0, false},  // higher order wins whatever comes later
        {0, 0, 1, 0, true},
        {0, 0, 0, 1, false},  // B farther from the camera (larger z): drawn first
        {0, 2, 0, 1, true},
        {0, -5, 1, 5, true},  // order beats depth
    };
    for (auto& c : cases) {
        // A covers x -0.5 to 0.5 and B covers 0 to 1, so they overlap from 0 to 0.5. A is created
        // first in each case, which decides the ties.
        auto& a = sprite("red", {0, 0, c.zA}, {1, 1}, c.orderA);
        auto& b = sprite("white", {0.5f, 0, c.zB}, {1, 1}, c.orderB);
        auto img = draw();
        EXPECT_TRUE(near(atWorld(img, {0.25f, 0}), c.bOnTop ? kWhite : kRed))
            << c.orderA << " " << c.zA << " / " << c.orderB << " " << c.zB;
        // Outside the overlap each sprite must show its own colour. Without these two probes a
        // sprite that was not drawn at all would pass for one that is covered.
        EXPECT_TRUE(near(atWorld(img, {-0.25f, 0}), kRed));
        EXPECT_TRUE(near(atWorld(img, {0.75f, 0}), kWhite));
        eng.destroy(a.gameObject());
        eng.destroy(b.gameObject());
        eng.frame(0);
    }
}

TEST_F(Render, TextureOffsetScrollsAndWraps) {
    // Sprite 2 units high; its upper half is blue, lower half green at offset 0.
    struct Case {
        // The art is sampled at the height fraction plus this offset, modulo 1; below 0.5 is
        // green, above is blue. With 0.5, the point at 20 % reads 0.7 and is blue, and the one at
        // 60 % reads 1.1, thus 0.1, and is green.
        float offset;
        Rgb at20, at60, at90;  // colours at 20 %, 60 %, 90 % of the height from the bottom
    } cases[] = {
        {0, kGreen, kBlue, kBlue},       {0.5f, kBlue, kGreen, kGreen},
        {0.25f, kGreen, kBlue, kGreen},  // 0.9 + 0.25 wraps round to 0.15: green
        {1.25f, kGreen, kBlue, kGreen},  // whole turns do not matter
        {-0.75f, kGreen, kBlue, kGreen},
    };
    auto& s = sprite("split", {0, 0, 0}, {2, 2});
    for (auto& c : cases) {
        s.material.textureOffset = {0, c.offset};
        auto img = draw();
        // The bottom edge is at y -1 and the sprite is 2 high, so 20 % is 0.4 above it; 60 % and
        // 90 % are 1.2 and 1.8.
        EXPECT_TRUE(near(atWorld(img, {0, -1 + 0.4f}), c.at20)) << c.offset;
        EXPECT_TRUE(near(atWorld(img, {0, -1 + 1.2f}), c.at60)) << c.offset;
        EXPECT_TRUE(near(atWorld(img, {0, -1 + 1.8f}), c.at90)) << c.offset;
    }
}

TEST_F(Render, FlipXMirrors) {
    // This needs art whose left and right differ: the plain and the top-and-bottom pictures look
    // the same when mirrored.
    auto& s = sprite("leftright", {0, 0, 0}, {2, 2});
    auto img = draw();
    EXPECT_TRUE(near(atWorld(img, {-0.5f, 0}), kRed));
    EXPECT_TRUE(near(atWorld(img, {0.5f, 0}), kBlue));
    s.flipX = true;
    img = draw();
    EXPECT_TRUE(near(atWorld(img, {-0.5f, 0}), kBlue));
    EXPECT_TRUE(near(atWorld(img, {0.5f, 0}), kRed));
}

TEST_F(Render, MissingArtIsAPlainTintedRectangleLoggedOnce) {
    // In place before the first draw, since that is when the missing file is noticed.
    LogCapture log;
    auto& s = sprite("ghost", {0, 0, 0});
    s.color = {0, 1, 0, 1};
    auto img = draw();
    // The second draw gives the renderer a chance to log again; the count of 1 below shows that
    // the failure is remembered.
    draw();
    EXPECT_TRUE(near(atWorld(img, {0.4f, 0.4f}), kGreen));
    EXPECT_TRUE(near(atWorld(img, {0.6f, 0}), kBg));
    EXPECT_EQ(log.count("ghost.svg"), 1u) << log.joined();
    // One rectangle after two draws: the statistics describe the latest draw and do not add up.
    EXPECT_EQ(renderer->stats().plainRects, 1);
}

TEST_F(Render, ArtIsRasterisedOnceAndAgainOnlyWhenDrawnMuchLarger) {
    auto& s = sprite("red", {0, 0, 0});
    draw();
    int first = renderer->art().rasterisations();
    EXPECT_EQ(first, 1);
    draw();
    // Ten percent wider than the cached picture still reuses it, so a small pulse does not
    // rasterise on every frame. Smaller sizes reuse it too.
    s.transform().setLocalScale({1.1f, 0.8f, 1});  // an animation's squash
    draw();
    s.transform().setLocalScale({0.5f, 0.5f, 1});
    draw();
    EXPECT_EQ(renderer->art().rasterisations(), first);
    // Three times the first size is beyond what stretching may cover, so exactly one more
    // rasterisation is due.
    s.transform().setLocalScale({3, 3, 1});
    auto img = draw();
    EXPECT_EQ(renderer->art().rasterisations(), first + 1);
    EXPECT_TRUE(near(atWorld(img, {1.4f, 1.4f}), kRed));
}

TEST_F(Render, ArtOfHiddenAndParkedSpritesIsMadeReadyBeforeItShows) {
    // Far outside the view, so it is culled; the next one is in view but disabled. Neither reaches
    // the screen in the first draw.
    auto& parked = sprite("red", {-100, -100, 1});
    auto& hidden = sprite("white", {0, 0, 0});
    hidden.enabled = false;
    draw();
    // Both pictures were made although nothing was shown. The unchanged count after they appear
    // means that the frame that reveals them pays no rasterising cost.
    EXPECT_EQ(renderer->art().rasterisations(), 2);
    parked.transform().setPosition({1, 1, 0});  // a pooled object placed in the view
    hidden.enabled = true;
    auto img = draw();
    EXPECT_EQ(renderer->art().rasterisations(), 2);
    EXPECT_TRUE(near(atWorld(img, {1, 1}), kRed));
    EXPECT_TRUE(near(atWorld(img, {0, 0}), kWhite));
}

TEST_F(Render, ShowsWhatAnimatorsDriveScaleAndAlpha) {
    auto& s = sprite("red", {0, 0, 0});
    AnimatorController c;
    AnimatorState grow;
    grow.name = "grow";
    grow.length = 1;
    // Each key is {time, value}: over one second the x scale goes from 1 to 2 and the alpha from 1
    // to 0.5. Scale y has no curve and must stay at 1.
    grow.curves = {{AnimatedProperty::ScaleX, {{0, 1}, {1, 2}}},
                   {AnimatedProperty::SpriteAlpha, {{0, 1}, {1, 0.5f}}}};
    c.states = {grow};
    s.gameObject().addComponent<Animator>(c);
    // Drawn before the clock moves, so the sprite still has its half width of 0.5: 0.4 is inside
    // and 0.8 outside.
    auto img = draw();
    EXPECT_TRUE(near(atWorld(img, {0.4f, 0}), kRed));
    EXPECT_TRUE(near(atWorld(img, {0.8f, 0}), kBg));
    // 70 / 60 is about 1.17 seconds, longer than the state, so the values rest on the last keys
    // and do not depend on exact timing.
    for (int i = 0; i < 70; ++i) eng.frame(1.0f / 60);  // past the end: scale 2, alpha 0.5
    img = draw();
    EXPECT_TRUE(near(atWorld(img, {0.8f, 0}), {128, 0, 64}, 16));
    EXPECT_TRUE(near(atWorld(img, {0, 0.6f}), kBg)) << "only x grew";
}

// ---- UI --------------------------------------------------------------------------------

struct RenderUi : Render {
    GameObject* canvas = nullptr;
    void SetUp() override {
        Render::SetUp();
        // A fatal failure in the base SetUp only returns from that method, so without this check
        // the next line would use a null scene.
        if (HasFatalFailure()) return;
        canvas = &scene->createObject("Canvas");
        canvas->addComponent<Canvas>();
    }
    // Makes a rect of fixed size whose offset is measured from one anchor point of the parent, by
    // default its centre; with no parent given it hangs on the canvas. On this 540 by 960 screen
    // one UI unit is one pixel, so sizes can be compared with pixel counts.
    GameObject& element(const std::string& name, Vec2 offset, Vec2 size,
                        GameObject* parent = nullptr, Vec2 anchor = {0.5f, 0.5f}) {
        auto& o = scene->createObject(name, parent ? parent : canvas);
        auto& r = o.addComponent<RectTransform>();
        // Equal anchors keep the size as given; anchors set apart would stretch the rect with its
        // parent.
        r.anchorMin = r.anchorMax = anchor;
        r.offset = offset;
        r.size = size;
        return o;
    }
    // Pixels of `img` inside `r` (screen coordinates) that are near `c`, and outside it.
    static std::pair<int, int> count(const PixelImage& img, Rect r, Rgb c) {
        // The tolerance of 40 takes in slightly blended pixels but keeps full red apart from
        // half-transparent red, which differs by 127. The whole image is scanned, so `out` catches
        // anything that spills from the rect.
        int in = 0, out = 0;
        for (int y = 0; y < img.height; ++y)
            for (int x = 0; x < img.width; ++x)
                if (near(img.at(x, y), c, 40)) (r.contains({float(x), float(y)}) ? in : out)++;
        return {in, out};
    }
};

TEST_F(RenderUi, DrawsAFrameOnlyWhenWhatItShowsChanges) {
    SpriteRenderer& box = sprite("red", {0, 0, 0});
    auto& label = element("label", {0, 200}, {300, 60});
    Text& text = label.addComponent<Text>();
    text.text = "12 ft";
    Image& panel = element("panel", {0, -200}, {200, 60}).addComponent<Image>();
    panel.color = {0, 1, 0, 1};
    // These calls go through run(), which decides whether to draw. No engine frame runs in
    // between, so nothing but the test itself changes the scene.
    renderer->run(eng);
    ASSERT_TRUE(renderer->drewLastFrame()) << "the first frame is drawn";
    renderer->run(eng);
    ASSERT_FALSE(renderer->drewLastFrame()) << "nothing changed";

    struct Change {
        const char* name;
        std::function<void()> apply;
        bool shows;
    };
    // One screen pixel in world units.
    const float pixel = 1.0f / 96;
    // The changes pile up, so their order counts: the tenth of a pixel is measured from the
    // two-pixel position drawn before it, and the box is hidden, like the canvas, after the cases
    // that need it visible.
    const Change changes[] = {
        {"a sprite moves by two pixels",
         [&] {
             box.transform().setPosition({2 * pixel, 0, 0});
         },
         true},
        {"a sprite moves by a tenth of a pixel",
         [&] {
             box.transform().setPosition({2.1f * pixel, 0, 0});
         },
         false},
        {"a sprite turns", [&] { box.transform().setRotationZ(10); }, true},
        {"a sprite fades", [&] { box.color.a = 0.5f; }, true},
        {"a texture scrolls", [&] { box.material.textureOffset.y = 0.25f; }, true},
        {"a sprite is hidden", [&] { box.enabled = false; }, true},
        {"a new sprite",
         [&] {
             sprite("white", {2, 2, 0});
         },
         true},
        {"a label changes", [&] { text.text = "16 ft"; }, true},
        {"an image changes colour",
         [&] {
             panel.color = {1, 0, 0, 1};
         },
         true},
        {"the camera's background",
         [&] {
             camera->backgroundColor = {0, 0.5f, 0, 1};
         },
         true},
        {"the camera moves",
         [&] {
             camera->transform().setPosition({0, 1, -10});
         },
         true},
        {"the canvas is switched off", [&] { canvas->setActive(false); }, true},
        {"the window needs its pixels again", [&] { renderer->invalidate(); }, true},
    };
    for (const Change& c : changes) {
        c.apply();
        renderer->run(eng);
        EXPECT_EQ(renderer->drewLastFrame(), c.shows) << c.name;
        // A second run without a change must be skipped, which shows that the new state was
        // recorded and is not redrawn for ever.
        renderer->run(eng);
        EXPECT_FALSE(renderer->drewLastFrame()) << c.name << ", the frame after";
    }
}

TEST_F(RenderUi, ImagesFillTheirRectWithColourOrArt) {
    auto& plain = element("plain", {-100, 0}, {100, 60});
    plain.addComponent<Image>().color = {0, 1, 0, 1};
    auto& art = element("art", {100, 0}, {100, 60});
    art.addComponent<Image>().sprite = {"red", {100, 60}};
    auto img = draw();
    Rect p = plain.getComponent<RectTransform>()->screenRect();
    Rect a = art.getComponent<RectTransform>()->screenRect();
    // Plain colour has hard edges, so the count is exact: 100 * 60 = 6000 pixels inside and none
    // outside.
    EXPECT_EQ(count(img, p, kGreen), std::pair(int(p.width * p.height), 0));
    // Scaled art blends at its very edge; all of the inside is the art's colour.
    Rect inner{a.x + 2, a.y + 2, a.width - 4, a.height - 4};
    EXPECT_EQ(count(img, inner, kRed).first, int(inner.width * inner.height));
    EXPECT_EQ(count(img, a, kRed).second, 0);
    EXPECT_EQ(renderer->stats().images, 2);
}

// Even a sorting order of 1000 does not lift a sprite above the UI. The sprite reaches 144 pixels
// from the centre and the cover 25, so the probe at 40 finds the sprite beside it.
TEST_F(RenderUi, UiDrawsOverTheWorld) {
    sprite("red", {0, 0, 0}, {3, 3}, 1000);
    element("cover", {0, 0}, {50, 50}).addComponent<Image>().color = {1, 1, 1, 1};
    auto img = draw();
    EXPECT_TRUE(near(img.at(W / 2, H / 2), kWhite));
    EXPECT_TRUE(near(img.at(W / 2 + 40, H / 2), kRed));
}

TEST_F(RenderUi, TextIsDrawnInsideItsRectOnly) {
    auto& label = element("label", {0, 200}, {400, 80});
    auto& t = label.addComponent<Text>();
    t.text = "1,234 ft";
    t.fontSize = 48;
    t.color = {1, 1, 1, 1};
    auto img = draw();
    Rect r = label.getComponent<RectTransform>()->screenRect();
    auto [in, out] = count(img, r, kWhite);
    EXPECT_GT(in, 300);                          // the strokes of eight glyphs at 48 px
    EXPECT_LT(in, int(r.width * r.height) / 2);  // glyphs, not a filled box
    // Only nearly full white is counted, so this shows that no solid stroke crosses the rect's
    // edge; faint antialiased pixels are in neither count.
    EXPECT_EQ(out, 0);
    EXPECT_EQ(renderer->stats().texts, 1);
}

TEST_F(RenderUi, TextColourAndAlphaApply) {
    auto& label = element("label", {0, 0}, {400, 100});
    auto& t = label.addComponent<Text>();
    t.text = "HHHH";
    t.fontSize = 80;
    t.bold = true;
    t.color = {1, 0, 0, 1};
    auto img = draw();
    Rect r = label.getComponent<RectTransform>()->screenRect();
    EXPECT_GT(count(img, r, kRed).first, 1000);
    t.color = {1, 0, 0, 0.5f};
    img = draw();
    // At half alpha over the background the strokes turn to {128, 0, 64}, so none may still count
    // as red. The same text is drawn twice, so its colour has to apply to glyphs already rendered.
    EXPECT_EQ(count(img, r, kRed).first, 0);
    EXPECT_GT(count(img, r, {128, 0, 64}).first, 1000);
}

// A title in a very large window: its glyph does not fit an atlas page of the usual size.
TEST_F(RenderUi, AGlyphLargerThanAnAtlasPageIsStillDrawn) {
    auto& label = element("label", {0, 0}, {540, 940});
    auto& t = label.addComponent<Text>();
    t.text = "H";
    t.fontSize = 760;
    t.bold = true;
    t.color = {1, 0, 0, 1};
    auto img = draw();
    Rect r = label.getComponent<RectTransform>()->screenRect();
    // A lower bound of about an eighth of the 540 by 940 rect, which a missing glyph or one shrunk
    // to a small fraction would not reach.
    EXPECT_GT(count(img, r, kRed).first, 60000);
}

TEST_F(RenderUi, TextFollowsItsAlignment) {
    struct Case {
        TextAnchor anchor;
        // The expected centres are at least 0.3 apart along an axis on which two anchors differ,
        // more than twice the 0.12 tolerance, so no anchor can pass for another.
        float fx, fy;  // where the ink's centre should lie, 0..1 across and up the rect
    } cases[] = {
        {TextAnchor::UpperLeft, 0.15f, 0.8f},  {TextAnchor::MiddleCenter, 0.5f, 0.5f},
        {TextAnchor::LowerRight, 0.85f, 0.2f}, {TextAnchor::UpperRight, 0.85f, 0.8f},
        {TextAnchor::LowerLeft, 0.15f, 0.2f},  {TextAnchor::MiddleLeft, 0.15f, 0.5f},
    };
    auto& label = element("label", {0, 0}, {500, 400});
    auto& t = label.addComponent<Text>();
    t.text = "88";
    t.fontSize = 60;
    Rect r = label.getComponent<RectTransform>()->screenRect();
    for (auto& c : cases) {
        t.alignment = c.anchor;
        auto img = draw();
        double sx = 0, sy = 0;
        int n = 0;
        // The whole screen is averaged, not just the rect, so misplaced ink pulls the centre off
        // instead of being missed.
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x)
                if (near(img.at(x, y), kWhite, 60)) sx += x, sy += y, ++n;
        // Stops before a division by zero when nothing was drawn.
        ASSERT_GT(n, 0);
        // Turns the mean pixel into a fraction of the rect, which spans x 20 to 520 and y 280 to
        // 680: a mean x of 95 gives 75 / 500 = 0.15.
        float fx = float((sx / n - r.x) / r.width), fy = float((sy / n - r.y) / r.height);
        EXPECT_NEAR(fx, c.fx, 0.12f) << int(c.anchor);
        EXPECT_NEAR(fy, c.fy, 0.12f) << int(c.anchor);
    }
}

// The files fontconfig picked are remembered beside the art cache; a remembered pick is taken
// while its files are there, and one whose file went is picked again (and remembered anew).
TEST(Fonts, ARememberedPickIsTakenWhileItsFilesAreThere) {
    fs::path dir = fs::temp_directory_path() / ("pelko-fonts-" + std::to_string(::getpid()));
    // Clears leftovers so that the first call with this folder has nothing to remember. The folder
    // is not created here; findFonts has to do that when it stores its pick.
    fs::remove_all(dir);
    std::string error;
    // Called without a folder, so this is the plain pick that the later answers are compared with.
    auto picked = findFonts("", error);
    ASSERT_TRUE(picked) << error;
    auto first = findFonts("", error, dir.string());
    ASSERT_TRUE(first) << error;
    EXPECT_EQ(first->regular, picked->regular);
    EXPECT_EQ(first->bold, picked->bold);
    // Reads the file anew on each call. The format is the regular path and the bold path, one per
    // line; a file that cannot be opened reads as an empty string.
    auto remembered = [&] {
        std::ifstream in(dir / "fonts");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    EXPECT_EQ(remembered(), picked->regular + "\n" + picked->bold + "\n");

    struct Case {
        std::string stored;         // the file's text
        std::string regular, bold;  // what findFonts answers
    };
    const Case cases[] = {
        // Another readable file is taken as it stands: the pick comes from the file.
        {picked->regular + "\n\n", picked->regular, ""},
        // A file that went: fontconfig picks again.
        {"/nonexistent/DejaVuSans.ttf\n\n", picked->regular, picked->bold},
        {picked->regular + "\n/nonexistent/DejaVuSans-Bold.ttf\n", picked->regular, picked->bold},
        {"", picked->regular, picked->bold},  // nothing readable in it
    };
    for (const Case& c : cases) {
        std::ofstream(dir / "fonts", std::ios::trunc) << c.stored;
        auto f = findFonts("", error, dir.string());
        ASSERT_TRUE(f) << error;
        EXPECT_EQ(f->regular, c.regular) << c.stored;
        EXPECT_EQ(f->bold, c.bold) << c.stored;
        // An expected bold path marks the cases in which the stored text was unusable, so the file
        // must hold the fresh pick again. The first case is used as stored and has nothing to
        // rewrite.
        if (c.bold != "") {
            EXPECT_EQ(remembered(), picked->regular + "\n" + picked->bold + "\n");
        }
    }
    // A configured file wins over what was remembered.
    auto configured = findFonts(picked->regular, error, dir.string());
    ASSERT_TRUE(configured);
    EXPECT_EQ(configured->regular, picked->regular);
    // The folder holds a full pick by now, so an empty bold shows that the configured file
    // replaces the remembered pair and is not mixed with it.
    EXPECT_EQ(configured->bold, "");
    fs::remove_all(dir);
}

TEST_F(RenderUi, LongTextWrapsAtTheRectWidth) {
    auto fonts = findFonts("", error);
    ASSERT_TRUE(fonts);
    TextRenderer& text = renderer->text();
    // A width of 0 means no wrapping. This single line is the unit for the limits below, so the
    // test holds for whichever font is found.
    Vec2 one = text.measure("tap to fire", 30, false, 0);
    Vec2 wrapped =
        text.measure("tap to fire the penguin out of its barrel", 30, false, one.x * 1.2f);
    EXPECT_LE(wrapped.x, one.x * 1.2f);
    // More than 2.5 line heights means at least three lines.
    EXPECT_GT(wrapped.y, one.y * 2.5f);
    // Three lines by explicit breaks alone. The slack of 0.6 of a line allows for line spacing yet
    // rules out two or four lines.
    EXPECT_NEAR(text.measure("a\nb\nc", 30, false, 0).y, one.y * 3, one.y * 0.6f);
}

TEST_F(RenderUi, ChangingDigitsRenderNoNewGlyphs) {
    auto& label = element("label", {0, 0}, {400, 80});
    auto& t = label.addComponent<Text>();
    t.text = "0123456789 ft";
    draw();
    int seen = renderer->text().glyphRenders();
    // Ten digits, the space, "f" and "t" are 13 distinct characters, each rendered at least once.
    EXPECT_GE(seen, 13);
    for (const char* s : {"12 ft", "1024 ft", "98765 ft", "0 ft"}) {
        t.text = s;
        draw();
    }
    // The four labels reuse characters already seen, so a running counter costs no new glyphs.
    EXPECT_EQ(renderer->text().glyphRenders(), seen);
    t.text = "5,555 ft";  // the comma is new
    draw();
    EXPECT_EQ(renderer->text().glyphRenders(), seen + 1);
    t.fontSize = 20;  // another size is another font
    draw();
    // Glyphs are kept per size, so the same characters are rendered again; several are new at
    // once, hence no exact count.
    EXPECT_GT(renderer->text().glyphRenders(), seen + 1);
}

TEST_F(RenderUi, CanvasesDrawBySortingOrderAndSkipInactiveTrees) {
    auto& top = scene->createObject("Top");
    // Both squares cover the screen's centre, and the other canvas keeps its default order, so
    // this 5 alone puts white on top.
    top.addComponent<Canvas>().sortingOrder = 5;
    element("white", {0, 0}, {100, 100}, &top).addComponent<Image>().color = {1, 1, 1, 1};
    element("green", {0, 0}, {100, 100}).addComponent<Image>().color = {0, 1, 0, 1};
    EXPECT_TRUE(near(draw().at(W / 2, H / 2), kWhite));  // created first, drawn last
    top.setActive(false);
    EXPECT_TRUE(near(draw().at(W / 2, H / 2), kGreen));
    // Disables only the component; the canvas object stays active. This must hide its elements
    // just as an inactive object does.
    canvas->getComponent<Canvas>()->enabled = false;
    EXPECT_TRUE(near(draw().at(W / 2, H / 2), kBg));
}

TEST_F(RenderUi, ChildrenDrawOverParentsInChildOrder) {
    auto& panel = element("panel", {0, 0}, {200, 200});
    panel.addComponent<Image>().color = {0, 0, 1, 1};
    element("a", {0, 0}, {100, 100}, &panel).addComponent<Image>().color = {1, 0, 0, 1};
    // From the centre, "a" covers x -50 to 50 and "b" covers -25 to 75. The probe at -40 sees only
    // "a", the one at 10 lies in the overlap, and the one at (-90, 90) sees the bare panel.
    auto& b = element("b", {25, 0}, {100, 100}, &panel);
    b.addComponent<Image>().color = {0, 1, 0, 1};
    auto img = draw();
    EXPECT_TRUE(near(img.at(W / 2 - 40, H / 2), kRed));
    EXPECT_TRUE(near(img.at(W / 2 + 10, H / 2), kGreen));
    EXPECT_TRUE(near(img.at(W / 2 - 90, H / 2 + 90), kBlue));
    // With the later child gone, the same point must show the sibling beneath it.
    b.setActive(false);
    EXPECT_TRUE(near(draw().at(W / 2 + 10, H / 2), kRed));
}

TEST_F(RenderUi, ScaleOfAnElementScalesItsSubtreeAboutItsPivot) {
    auto& panel = element("panel", {0, 0}, {100, 100});
    panel.addComponent<Image>().color = {0, 1, 0, 1};
    auto& child = element("child", {40, 0}, {20, 20}, &panel);
    child.addComponent<Image>().color = {1, 0, 0, 1};
    // The panel now reaches 100 either way. The child's offset and size double too: centred at 80
    // and 40 wide, it covers 60 to 100. At 45 an unscaled child, covering 30 to 50, would still be
    // red.
    panel.transform.setLocalScale({2, 2, 1});
    auto img = draw();
    EXPECT_TRUE(near(img.at(W / 2 + 95, H / 2 + 50), kGreen));  // 200 wide now
    EXPECT_TRUE(near(img.at(W / 2 + 105, H / 2 + 50), kBg));
    EXPECT_TRUE(near(img.at(W / 2 + 80, H / 2), kRed));  // the child moved out with it
    EXPECT_TRUE(near(img.at(W / 2 + 45, H / 2), kGreen));
}

TEST_F(RenderUi, SafeAreaKeepsItsChildrenInside) {
    renderWorld(eng).safeArea = {0, 0, float(W), float(H - 100)};  // a notch 100 pixels high
    auto& safe = scene->createObject("SafeArea", canvas);
    // Stretched over the whole canvas first; the SafeArea component then pulls it in to 540 by
    // 860.
    safe.addComponent<RectTransform>().stretch();
    safe.addComponent<SafeArea>();
    auto& bar = element("bar", {0, 0}, {540, 40}, &safe, {0.5f, 1});
    // A pivot on the top edge makes the bar hang below its anchor, at y 820 to 860. With the pivot
    // in the middle, half of it would stick out of the safe area.
    bar.getComponent<RectTransform>()->pivot = {0.5f, 1};
    bar.addComponent<Image>().color = {1, 1, 1, 1};
    auto img = draw();
    EXPECT_TRUE(near(img.at(W / 2, H - 120), kWhite));
    // This is y 910, inside the notch; a bar anchored to the full screen, at 920 to 960, would
    // also miss the probe above at 840.
    EXPECT_TRUE(near(img.at(W / 2, H - 50), kBg));
}

}  // namespace

// Layouts are computed from the built-in metrics headless; the window's font must agree.
TEST_F(RenderUi, BuiltInTextMetricsMatchTheFont) {
    TextRenderer& text = renderer->text();
    for (const char* s : {"Play", "How to play", "Not signed in", "Tokens 1,250  Best 08",
                          "our Internet connection was lost. Please reconnect to continue."})
        for (bool bold : {false, true})
            for (int px : {24, 40}) {
                // Width 0 again, so this compares pure glyph widths and line height before
                // wrapping comes in.
                Vec2 real = text.measure(s, px, bold, 0);
                Vec2 builtin = builtinTextSize(s, px, bold, 0);
                // The allowance is 4 % plus two pixels, the fixed part for short strings: a real
                // width of 200 may differ by 10.
                EXPECT_NEAR(builtin.x, real.x, real.x * 0.04f + 2) << s << " " << px;
                EXPECT_NEAR(builtin.y, real.y, real.y * 0.1f + 2) << s << " " << px;
                Vec2 realWrapped = text.measure(s, px, bold, 200);
                // The same line breaks: heights within rounding, well under one line.
                EXPECT_NEAR(builtinTextSize(s, px, bold, 200).y, realWrapped.y, px * 0.3f)
                    << s << " " << px;
            }
}
