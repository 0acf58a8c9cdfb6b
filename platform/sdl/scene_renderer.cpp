/*
 * Draws the world's sprites and then the UI canvases through an SDL renderer, and can walk the
 * same code without drawing to compute a signature of the frame. While hashing_ is set, the
 * methods mix values such as positions, colours and names into hash_ instead of drawing. run()
 * skips the drawing when the signature equals that of the last drawn frame, so a value that is not
 * mixed in cannot cause a redraw by itself. Canvases are walked recursively by drawCanvas and
 * drawChildren, which pass the scaling down by value and keep the current clip in clip_.
 */
#include "platform/sdl/scene_renderer.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>

#include "platform/ui.h"

namespace engine::sdl {

namespace {
Uint8 byte(float c) {
    // Clamped first, since a value past 255 would wrap in a Uint8; 0.5 gives 127.5, rounded to
    // 128.
    return static_cast<Uint8>(std::lround(std::clamp(c, 0.0f, 1.0f) * 255));
}

Color times(Color a, Color b) {
    return {a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

float fraction(float v) {
    float f = v - std::floor(v);
    // A tiny negative v, such as -1e-9, gives a difference that rounds to 1 in float, which would
    // leave the range [0, 1). An offset of -0.25 gives 0.75.
    return f >= 1.0f ? 0.0f : f;
}

// One axis of a wrapped texture: the quad's [from, to] (0..1) shows the texture's [tex0, tex1].
struct Span {
    float from, to, tex0, tex1;
};
// The texture offset splits the quad where the shifted coordinate wraps past 1.
int spans(float offset, Span out[2]) {
    float o = fraction(offset);
    if (o < 1e-4f) {
        out[0] = {0, 1, 0, 1};
        return 1;
    }
    // An offset of 0.25 gives [0, 0.75] showing texture 0.25 to 1, and [0.75, 1] showing texture 0
    // to 0.25.
    out[0] = {0, 1 - o, o, 1};
    out[1] = {1 - o, 1, 0, o};
    return 2;
}
}  // namespace

SceneRenderer::SceneRenderer(SDL_Renderer* renderer, std::string artDirectory, FontFiles fonts,
                             std::string artCache)
    : renderer_(renderer),
      art_(renderer, std::move(artDirectory), std::move(artCache)),
      text_(renderer, std::move(fonts)) {
    items_.reserve(512);
    canvases_.reserve(8);
}

void SceneRenderer::mix(uint64_t v) {
    // FNV-1a over the value's bytes.
    for (int i = 0; i < 8; ++i) {
        hash_ ^= (v >> (i * 8)) & 0xff;
        hash_ *= 0x100000001b3ull;
    }
}

void SceneRenderer::mixText(std::string_view text) {
    for (unsigned char c : text) {
        hash_ ^= c;
        hash_ *= 0x100000001b3ull;
    }
    // The length closes the text, so that "ab" then "c" differs from "a" then "bc".
    mix(uint64_t{text.size()});
}

uint64_t SceneRenderer::signature(Engine& engine) {
    hashing_ = true;
    hash_ = 0xcbf29ce484222325ull;
    // draw() resets stats_ and counts into it, so the numbers of the last real drawing are set
    // aside and put back.
    DrawStats kept = stats_;
    draw(engine);
    stats_ = kept;
    hashing_ = false;
    return hash_;
}

void SceneRenderer::run(Engine& engine) {
    uint64_t now = signature(engine);
    drew_ = !haveDrawn_ || now != drawnSignature_;
    if (!drew_) return;
    draw(engine);
    drawnSignature_ = now;
    haveDrawn_ = true;
}

void SceneRenderer::draw(Engine& engine) {
    stats_ = {};
    const RenderWorld& world = renderWorld(engine);
    int outW = 0, outH = 0;
    SDL_GetRendererOutputSize(renderer_, &outW, &outH);
    if (hashing_) {
        mix(uint64_t(outW) << 32 | uint32_t(outH));
        mix(uint64_t(uint32_t(world.screenWidth)) << 32 | uint32_t(world.screenHeight));
    } else if (world.screenWidth > 0 && world.screenHeight > 0) {
        // Lets the rest draw in the engine's screen pixels: a 1920-wide output for a 960-wide
        // screen gets scale 2.
        SDL_RenderSetScale(renderer_, float(outW) / float(world.screenWidth),
                           float(outH) / float(world.screenHeight));
    }
    drawWorld(world);

    canvases_.clear();
    const auto& canvases = world.canvases();
    for (uint32_t i = 0; i < canvases.size(); ++i)
        if (canvases[i]->enabled && canvases[i]->gameObject().activeInHierarchy())
            canvases_.push_back({canvases[i], i});
    // Registration order breaks ties, as the UI's input routing sees them.
    std::sort(canvases_.begin(), canvases_.end(), [](const CanvasItem& a, const CanvasItem& b) {
        if (a.canvas->sortingOrder != b.canvas->sortingOrder)
            return a.canvas->sortingOrder < b.canvas->sortingOrder;
        return a.index < b.index;
    });
    for (auto& c : canvases_) drawCanvas(c.canvas->gameObject(), world, c.canvas->scale(), UiMap{});
    if (hashing_) return;
    // SDL batches draw calls until a present or a read; a target that is drawn but not
    // presented (offscreen, or a frame the loop skips) would otherwise pile them up.
    SDL_RenderFlush(renderer_);
}

void SceneRenderer::drawWorld(const RenderWorld& world) {
    const Camera* camera = world.mainCamera();
    Color bg = camera ? camera->backgroundColor : Color{0, 0, 0, 1};
    if (hashing_) {
        // The alpha is left out, as the clear below uses 255 whatever it is.
        for (float c : {bg.r, bg.g, bg.b}) mix(uint64_t{byte(c)});
        // The size is a divisor further on, so without a positive one only the background is
        // shown.
        if (!camera || camera->orthographicSize <= 0) return;
        // Order and depth are part of each sprite's signature: no need to sort here.
        for (SpriteRenderer* s : world.sprites())
            if (s->isVisible()) {
                // Mixed before drawSprite's culling, so these two count even for a sprite outside
                // the screen.
                mix(uint64_t(uint32_t(s->sortingOrder)));
                mixPx(s->transform().position().z);
                drawSprite(*s, *camera, world);
            }
        return;
    }
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, byte(bg.r), byte(bg.g), byte(bg.b), 255);
    SDL_RenderClear(renderer_);
    if (!camera || camera->orthographicSize <= 0) return;

    const auto& sprites = world.sprites();
    // New sprites (a scene loaded, pools filled): rasterise their art now, hidden and parked
    // ones too, so that nothing is rasterised in the middle of play when it first shows.
    if (sprites.size() != warmedSprites_) {
        // orthographicSize is half the visible height in world units: 720 rows at size 5 give 72
        // pixels a unit, so a sprite 1.5 units wide asks for 108.
        float ppu = float(world.screenHeight) / (2 * camera->orthographicSize);
        for (SpriteRenderer* s : sprites) {
            Vec3 scale = s->transform().lossyScale();
            art_.texture(s->sprite.name,
                         int(std::ceil(std::fabs(s->sprite.size.x * scale.x) * ppu)),
                         int(std::ceil(std::fabs(s->sprite.size.y * scale.y) * ppu)));
        }
        warmedSprites_ = sprites.size();
    }
    items_.clear();
    for (uint32_t i = 0; i < sprites.size(); ++i) {
        SpriteRenderer* s = sprites[i];
        if (s->isVisible()) items_.push_back({s, s->sortingOrder, s->transform().position().z, i});
    }
    // Lower orders first; within an order the farther sprite (larger z, the camera looks
    // along +z) first.
    std::sort(items_.begin(), items_.end(), [](const Item& a, const Item& b) {
        if (a.order != b.order) return a.order < b.order;
        if (a.z != b.z) return a.z > b.z;
        // std::sort is not stable; without the index, overlapping equals could change places
        // between frames.
        return a.index < b.index;
    });
    for (const Item& it : items_) drawSprite(*it.sprite, *camera, world);
}

void SceneRenderer::drawSprite(const SpriteRenderer& s, const Camera& camera,
                               const RenderWorld& world) {
    Color c = times(s.color, s.material.color);
    if (c.a <= 0) {
        ++stats_.culled;
        return;
    }
    const Transform& t = s.transform();
    Vec3 p = t.position(), scale = t.lossyScale(), cam = camera.transform().position();
    float W = float(world.screenWidth), H = float(world.screenHeight);
    float ppu = H / (2 * camera.orthographicSize);
    // A turn out of the screen's plane foreshortens; past 90° the back shows, mirrored.
    Vec3 tilt = t.localEulerAngles();
    // Half extents in world units, signed. A 2-unit sprite at scale 1 turned 60° about y gets hx
    // 0.5 rather than 1; at 180° hx is -1, which swaps its left and right corners.
    float hx = s.sprite.size.x * scale.x * std::cos(tilt.y * kDegToRad) * 0.5f;
    float hy = s.sprite.size.y * scale.y * std::cos(tilt.x * kDegToRad) * 0.5f;
    float rad = t.rotationZ() * kDegToRad, cs = std::cos(rad), sn = std::sin(rad);
    // A point of the sprite, in 0..1 across and up its rectangle, on the screen (y down).
    auto at = [&](float u, float v) {
        // From 0..1 to an offset from the centre, turned by the z rotation, then moved to pixels.
        // With the camera at the origin, ppu 72 and a 1280 × 720 screen, world point (1, 2) lands
        // at (712, 216).
        float lx = (2 * u - 1) * hx, ly = (2 * v - 1) * hy;
        float wx = p.x + lx * cs - ly * sn, wy = p.y + lx * sn + ly * cs;
        return SDL_FPoint{(wx - cam.x) * ppu + W * 0.5f, H * 0.5f - (wy - cam.y) * ppu};
    };
    SDL_FPoint corner[4] = {at(0, 0), at(1, 0), at(1, 1), at(0, 1)};
    float x0 = corner[0].x, x1 = x0, y0 = corner[0].y, y1 = y0;
    for (auto& q : corner) {
        x0 = std::min(x0, q.x), x1 = std::max(x1, q.x);
        y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
    }
    // The sides before the z rotation; when either is under a quarter pixel, as for a sprite seen
    // edge-on, nothing is drawn.
    float pw = std::fabs(2 * hx) * ppu, ph = std::fabs(2 * hy) * ppu;
    if (x1 <= 0 || y1 <= 0 || x0 >= W || y0 >= H || pw < 0.25f || ph < 0.25f) {
        ++stats_.culled;
        return;
    }
    ++stats_.sprites;
    SDL_Color col{byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
    if (hashing_) {
        mixText(s.sprite.name);
        // Corners count in whole pixels, so smaller movements often need no redraw. The inner cast
        // to 32 bits keeps a negative y from spreading its sign into the x half.
        for (auto& q : corner)
            mix(uint64_t(uint32_t(std::lround(q.x))) << 32 | uint32_t(std::lround(q.y)));
        mix(uint64_t(col.r) | uint64_t(col.g) << 8 | uint64_t(col.b) << 16 | uint64_t(col.a) << 24 |
            uint64_t(s.flipX) << 32);
        // The texture offset, to the pixel of a screen-high texture.
        mix(uint64_t(std::llround(fraction(s.material.textureOffset.x) * H)) << 32 |
            uint64_t(std::llround(fraction(s.material.textureOffset.y) * H)));
        return;
    }
    // Rasterised at the untilted size, so that a sprite spinning about y does not ask for every
    // width.
    float rw = std::fabs(s.sprite.size.x * scale.x) * ppu,
          rh = std::fabs(s.sprite.size.y * scale.y) * ppu;
    SDL_Texture* tex = art_.texture(s.sprite.name, int(std::ceil(rw)), int(std::ceil(rh)));
    if (!tex) ++stats_.plainRects;

    Span us[2], vs[2];
    int nu = tex ? spans(s.material.textureOffset.x, us) : 1;
    int nv = tex ? spans(s.material.textureOffset.y, vs) : 1;
    if (!tex) us[0] = vs[0] = {0, 1, 0, 1};
    // flipX mirrors the sprite on the screen: the quad's left and right swap places.
    auto across = [&](float u) { return s.flipX ? 1 - u : u; };

    // cs > 0 keeps out half turns, whose sine is also near 0; they go to the triangles below.
    if (tex && std::fabs(sn) < 1e-5f && cs > 0) {
        // Upright: plain copies, which the software renderer blits (and scales smoothly)
        // far faster than it fills textured triangles.
        int tw = 0, th = 0;
        // The real size, which can be smaller than asked for, as the art keeps its proportions.
        SDL_QueryTexture(tex, nullptr, nullptr, &tw, &th);
        // The mods stay on the texture, which sprites of the same name share, so they are set anew
        // for each sprite.
        SDL_SetTextureColorMod(tex, col.r, col.g, col.b);
        SDL_SetTextureAlphaMod(tex, col.a);
        // Two mirrorings cancel: flipX on a sprite whose hx is negative shows it unmirrored.
        bool mirrorX = s.flipX != (hx < 0), mirrorY = hy < 0;
        int flip = (mirrorX ? SDL_FLIP_HORIZONTAL : 0) | (mirrorY ? SDL_FLIP_VERTICAL : 0);
        float w = x1 - x0, h = y1 - y0;
        for (int i = 0; i < nu; ++i)
            for (int j = 0; j < nv; ++j) {
                const Span &u = us[i], &v = vs[j];
                // Where the piece starts, as fractions from the left and the top. With a
                // horizontal offset of 0.25 the pieces start at 0 and 0.75; mirrored, at 0.25 and
                // 0.
                float sx0 = mirrorX ? 1 - u.to : u.from, sy0 = mirrorY ? v.from : 1 - v.to;
                // Whole-pixel edges: a sprite that fits the screen covers every row of it,
                // and the two pieces of a wrapped texture meet without a gap.
                float left = std::round(x0 + sx0 * w), top = std::round(y0 + sy0 * h);
                float right = std::round(x0 + (sx0 + u.to - u.from) * w);
                float bottom = std::round(y0 + (sy0 + v.to - v.from) * h);
                if (right <= left || bottom <= top) continue;
                SDL_FRect dst{left, top, right - left, bottom - top};
                // Texture fractions to texels: 0.25 to 1 of 100 columns is 25 to 100. Rows are
                // counted from the top, so v is turned over.
                int tx0 = int(std::lround(u.tex0 * tw)), tx1 = int(std::lround(u.tex1 * tw));
                int ty0 = int(std::lround((1 - v.tex1) * th)),
                    ty1 = int(std::lround((1 - v.tex0) * th));
                if (tx1 <= tx0 || ty1 <= ty0) continue;
                SDL_Rect src{tx0, ty0, tx1 - tx0, ty1 - ty0};
                // dst already sits at its mirrored place; the flip mirrors only the texels within
                // the piece.
                if (flip)
                    SDL_RenderCopyExF(renderer_, tex, &src, &dst, 0, nullptr,
                                      SDL_RendererFlip(flip));
                else
                    SDL_RenderCopyF(renderer_, tex, &src, &dst);
            }
        return;
    }

    // Room for four pieces, the most that two spans each way can give: 4 vertices and 6 indices a
    // piece.
    SDL_Vertex verts[16];
    int idx[24];
    int nvert = 0, nidx = 0;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            const Span &u = us[i], &v = vs[j];
            // Texture rows run top-down; the sprite's v runs bottom-up.
            float tvBottom = 1 - v.tex0, tvTop = 1 - v.tex1;
            verts[nvert + 0] = {at(across(u.from), v.from), col, {u.tex0, tvBottom}};
            verts[nvert + 1] = {at(across(u.to), v.from), col, {u.tex1, tvBottom}};
            verts[nvert + 2] = {at(across(u.to), v.to), col, {u.tex1, tvTop}};
            verts[nvert + 3] = {at(across(u.from), v.to), col, {u.tex0, tvTop}};
            for (int k : {0, 1, 2, 0, 2, 3}) idx[nidx++] = nvert + k;
            nvert += 4;
        }
    SDL_RenderGeometry(renderer_, tex, verts, nvert, idx, nidx);
}

void SceneRenderer::drawCanvas(GameObject& o, const RenderWorld& world, float canvasScale,
                               UiMap map) {
    // The object's own flag is enough: draw() checked the canvas against its parents, and the walk
    // turns back here at an inactive parent.
    if (!o.activeSelf()) return;
    auto* rt = o.getComponent<RectTransform>();
    if (rt) {
        Rect own = rt->screenRect();
        Vec3 ls = o.transform.localScale();
        if (ls.x != 1 || ls.y != 1) {
            // The subtree scales about this rect's pivot, as the object's scale says.
            float px = own.x + rt->pivot.x * own.width, py = own.y + rt->pivot.y * own.height;
            // Scaling by s about a pivot p is x * s + (p - p * s); the parent's map is then
            // applied to that. With a parent of scale 1 and offset 0, pivot 100 and scale 2, the
            // offset is -100: 100 stays put and 110 goes to 120.
            map = {map.sx * ls.x, map.sy * ls.y, (px - px * ls.x) * map.sx + map.tx,
                   (py - py * ls.y) * map.sy + map.ty};
        }
        Rect r = map.apply(own);
        // The engine counts y from the bottom, SDL from the top: on 720 rows, a rect at y 100 and
        // 50 high starts at 570.
        SDL_FRect dst{r.x, float(world.screenHeight) - (r.y + r.height), r.width, r.height};
        if (hashing_) {
            auto* img = o.getComponent<Image>();
            auto* txt = o.getComponent<Text>();
            // Without a visible image or an enabled text the object adds nothing of its own, but
            // its children are still walked.
            if ((img && img->enabled && img->color.a > 0) || (txt && txt->enabled)) {
                mixPx(dst.x), mixPx(dst.y), mixPx(dst.w), mixPx(dst.h);
            }
            if (img && img->enabled && img->color.a > 0) {
                mixText(img->sprite.name);
                Color c = img->color;
                mix(uint64_t(byte(c.r)) | uint64_t(byte(c.g)) << 8 | uint64_t(byte(c.b)) << 16 |
                    uint64_t(byte(c.a)) << 24);
            }
            if (txt && txt->enabled && !txt->text.empty()) {
                mixText(txt->text);
                Color c = txt->color;
                // Colour in bits 0 to 31, bold in 32, the font size from 33 and the alignment from
                // 60.
                mix(uint64_t(byte(c.r)) | uint64_t(byte(c.g)) << 8 | uint64_t(byte(c.b)) << 16 |
                    uint64_t(byte(c.a)) << 24 | uint64_t(txt->bold) << 32 |
                    uint64_t(uint32_t(txt->fontSize)) << 33 | uint64_t(int(txt->alignment)) << 60);
                mixPx(canvasScale * map.sy);
            }
            drawChildren(o, world, canvasScale, map);
            return;
        }
        if (auto* img = o.getComponent<Image>();
            img && img->enabled && img->color.a > 0 && r.width > 0 && r.height > 0) {
            ++stats_.images;
            Color c = img->color;
            auto* button = o.getComponent<Button>();
            if (button && button->isPressed())
                c = {c.r * button->pressedTint.r, c.g * button->pressedTint.g,
                     c.b * button->pressedTint.b, c.a * button->pressedTint.a};
            SDL_Texture* tex =
                art_.texture(img->sprite.name, int(std::ceil(r.width)), int(std::ceil(r.height)));
            if (tex) {
                SDL_SetTextureColorMod(tex, byte(c.r), byte(c.g), byte(c.b));
                SDL_SetTextureAlphaMod(tex, byte(c.a));
                SDL_RenderCopyF(renderer_, tex, nullptr, &dst);
            } else {
                if (!img->sprite.name.empty()) ++stats_.plainRects;
                SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
                SDL_SetRenderDrawColor(renderer_, byte(c.r), byte(c.g), byte(c.b), byte(c.a));
                SDL_RenderFillRectF(renderer_, &dst);
            }
        }
        if (auto* button = o.getComponent<Button>(); button && button->hasFocus()) {
            // The keyboard focus: a light frame just outside the button.
            SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_BLEND);
            SDL_SetRenderDrawColor(renderer_, 255, 236, 140, 230);
            float t = std::max(2.0f, 4.0f * canvasScale);
            // The top and bottom bars take in the corners and the side bars stop short of them, so
            // the translucent colour is not laid twice.
            SDL_FRect edges[4] = {{dst.x - t, dst.y - t, dst.w + 2 * t, t},
                                  {dst.x - t, dst.y + dst.h, dst.w + 2 * t, t},
                                  {dst.x - t, dst.y, t, dst.h},
                                  {dst.x + dst.w, dst.y, t, dst.h}};
            SDL_RenderFillRectsF(renderer_, edges, 4);
        }
        if (auto* txt = o.getComponent<Text>(); txt && txt->enabled && !txt->text.empty()) {
            ++stats_.texts;
            // Font size 20 at canvas scale 1.5 and map scale 0.5 gives 15 pixels; of the map, only
            // the vertical scale counts.
            int px = int(std::lround(float(txt->fontSize) * canvasScale * map.sy));
            text_.draw(txt->text, px, txt->bold, txt->color, txt->alignment, dst);
        }
    }
    drawChildren(o, world, canvasScale, map);
}

void SceneRenderer::drawChildren(GameObject& o, const RenderWorld& world, float canvasScale,
                                 UiMap map) {
    const auto& children = o.transform.children();
    ScrollRect::Range range = visibleChildren(o);
    const ScrollRect* viewport = viewportOf(o);
    if (!viewport) {
        for (size_t i = range.first; i < range.last; ++i)
            drawCanvas(children[i]->gameObject(), world, canvasScale, map);
        return;
    }
    // The viewport clips its content; a viewport inside another clips to both.
    Rect r = map.apply(viewport->viewportRect());
    Rect flipped{r.x, float(world.screenHeight) - (r.y + r.height), r.width, r.height};
    // Kept on the stack and put back after the children, so nested viewports unwind in order and
    // later siblings are not clipped by this one.
    std::optional<Rect> outer = clip_;
    Rect inner = outer ? intersect(flipped, *outer) : flipped;
    clip_ = inner;
    if (hashing_) {
        mixPx(inner.x), mixPx(inner.y), mixPx(inner.width), mixPx(inner.height);
    } else {
        // Rounded outward to keep partly covered pixels: x 10.4 and width 20.2 reach 30.6, giving
        // x 10 and width 21.
        SDL_Rect c{int(std::floor(inner.x)), int(std::floor(inner.y)),
                   int(std::ceil(inner.x + inner.width)) - int(std::floor(inner.x)),
                   int(std::ceil(inner.y + inner.height)) - int(std::floor(inner.y))};
        SDL_RenderSetClipRect(renderer_, &c);
    }
    for (size_t i = range.first; i < range.last; ++i)
        drawCanvas(children[i]->gameObject(), world, canvasScale, map);
    clip_ = outer;
    if (!hashing_) {
        // SDL holds one clip rectangle, so the outer one must be set anew; null turns clipping
        // off.
        if (outer) {
            SDL_Rect c{int(std::floor(outer->x)), int(std::floor(outer->y)),
                       int(std::ceil(outer->x + outer->width)) - int(std::floor(outer->x)),
                       int(std::ceil(outer->y + outer->height)) - int(std::floor(outer->y))};
            SDL_RenderSetClipRect(renderer_, &c);
        } else {
            SDL_RenderSetClipRect(renderer_, nullptr);
        }
    }
}

}  // namespace engine::sdl
