#pragma once
// Draws one engine's RenderWorld with an SDL renderer: the main camera's background, the
// sprites through the orthographic camera sorted by depth, then the UI canvases. As a Render
// phase System it draws a frame only when what it would draw differs, to the pixel, from the
// frame it drew last (a cheap signature of every visible sprite, image and text decides);
// presenting is left to the owner of the window, which asks drewLastFrame().
#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/engine.h"
#include "platform/render.h"
#include "platform/sdl/art_library.h"
#include "platform/sdl/text_renderer.h"

struct SDL_Renderer;

namespace engine::sdl {

// What the last draw did (tests and benchmarks read it).
struct DrawStats {
    int sprites = 0;  // drawn (visible, on screen, not transparent)
    int culled = 0;   // visible but off screen or fully transparent
    int images = 0;
    int texts = 0;
    int plainRects = 0;  // sprites or images drawn as tinted rectangles (no art)
};

class SceneRenderer : public System {
  public:
    // Not owned: `renderer` must outlive this. The art and text caches belong to it.
    // `artCache`: see ArtLibrary (empty: none).
    SceneRenderer(SDL_Renderer* renderer, std::string artDirectory, FontFiles fonts,
                  std::string artCache = {});

    void run(Engine& engine) override;
    // Clears the target and draws the engine's world and UI at the RenderWorld's screen size.
    void draw(Engine& engine);
    // The signature of what draw() would put on the target now.
    uint64_t signature(Engine& engine);
    // Whether the last run() drew (and so there is a new frame to present).
    bool drewLastFrame() const { return drew_; }
    // The next run() draws whatever the signature says (the window was uncovered, say).
    void invalidate() { haveDrawn_ = false; }

    const DrawStats& stats() const { return stats_; }
    ArtLibrary& art() { return art_; }
    TextRenderer& text() { return text_; }

  private:
    struct Item {
        SpriteRenderer* sprite;
        int order;
        float z;
        uint32_t index;  // registration order: keeps equal depths stable without stable_sort
    };
    struct CanvasItem {
        Canvas* canvas;
        uint32_t index;
    };
    // Screen-space affine map for a UI subtree (scale about a point, then offset).
    struct UiMap {
        float sx = 1, sy = 1, tx = 0, ty = 0;
        Rect apply(Rect r) const {
            return {r.x * sx + tx, r.y * sy + ty, r.width * sx, r.height * sy};
        }
    };

    void drawWorld(const RenderWorld& world);
    void drawSprite(const SpriteRenderer& s, const Camera& camera, const RenderWorld& world);
    void drawCanvas(GameObject& object, const RenderWorld& world, float canvasScale, UiMap map);
    // The children that can be seen, clipped to the viewport when `object` is a scroll view's.
    void drawChildren(GameObject& object, const RenderWorld& world, float canvasScale, UiMap map);

    SDL_Renderer* renderer_;
    ArtLibrary art_;
    TextRenderer text_;
    std::vector<Item> items_;
    std::vector<CanvasItem> canvases_;
    std::optional<Rect> clip_;  // the clip in force, in the renderer's top-down pixels
    size_t warmedSprites_ = 0;  // sprites in the world when their art was last made ready
    DrawStats stats_;
    // While hashing_, the draw walk folds what it would draw into hash_ instead of drawing.
    bool hashing_ = false;
    uint64_t hash_ = 0;
    uint64_t drawnSignature_ = 0;
    bool haveDrawn_ = false;
    bool drew_ = false;
    void mix(uint64_t v);
    // A length or position, to a quarter of a pixel.
    void mixPx(float v) { mix(static_cast<uint64_t>(std::llround(v * 4))); }
    void mixText(std::string_view text);
};

}  // namespace engine::sdl
