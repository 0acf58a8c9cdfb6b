#pragma once
// Draws one engine's RenderWorld with an SDL renderer: the main camera's background, the
// sprites through the orthographic camera sorted by depth, then the UI canvases. As a Render
// phase System it draws every frame; presenting is left to the owner of the window.
#include <cstdint>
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

    void run(Engine& engine) override { draw(engine); }
    // Clears the target and draws the engine's world and UI at the RenderWorld's screen size.
    void draw(Engine& engine);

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

    SDL_Renderer* renderer_;
    ArtLibrary art_;
    TextRenderer text_;
    std::vector<Item> items_;
    std::vector<CanvasItem> canvases_;
    size_t warmedSprites_ = 0;  // sprites in the world when their art was last made ready
    DrawStats stats_;
};

}  // namespace engine::sdl
