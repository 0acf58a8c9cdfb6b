/* pelko-sdl-reference: the least an SDL2 program does to show the game's window, as the
 * yardstick for the game's start-up time and memory (bench/compare.sh runs the two in turn).
 *
 *   pelko-sdl-reference [--frames N] [--window WxH]   a shown window, the game's renderer
 *                                                     flags, N presented frames (default 1)
 *   pelko-sdl-reference --png FILE [--window WxH]     offscreen: one software-rendered frame
 *                                                     written as a PNG
 *
 * It sets up what the game's own SDL start does and nothing else: the same hints, video and
 * event subsystems, a window of the same size and a renderer created with the same flags. */
#include <SDL.h>
#include <SDL_image.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int fail(const char* what) {
    fprintf(stderr, "pelko-sdl-reference: %s: %s\n", what, SDL_GetError());
    SDL_Quit();
    return 1;
}

/* The game's background blue, so that the PNG is not an empty file. */
static void drawFrame(SDL_Renderer* r) {
    SDL_SetRenderDrawColor(r, 70, 140, 210, 255);
    SDL_RenderClear(r);
}

int main(int argc, char** argv) {
    int frames = 1, w = 540, h = 960;
    const char* png = NULL;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "--frames") == 0 && i + 1 < argc) {
            frames = atoi(argv[++i]);
        } else if (strcmp(argv[i], "--window") == 0 && i + 1 < argc) {
            if (sscanf(argv[++i], "%dx%d", &w, &h) != 2) {
                fprintf(stderr, "pelko-sdl-reference: --window WxH\n");
                return 2;
            }
        } else if (strcmp(argv[i], "--png") == 0 && i + 1 < argc) {
            png = argv[++i];
        } else {
            fprintf(stderr, "usage: pelko-sdl-reference [--frames N] [--window WxH] [--png FILE]\n");
            return 2;
        }
    }
    if (png) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    }
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("SDL_Init");
    SDL_Window* window =
        SDL_CreateWindow("Pelko Jump", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                         png ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN);
    if (!window) return fail("window");
    SDL_Renderer* r = png ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE)
                          : SDL_CreateRenderer(window, -1,
                                               SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
    if (!r && !png) r = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!r) return fail("renderer");

    if (png) {
        drawFrame(r);
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
        if (!s) return fail("surface");
        if (SDL_RenderReadPixels(r, NULL, SDL_PIXELFORMAT_ARGB8888, s->pixels, s->pitch) != 0)
            return fail("read pixels");
        if (IMG_SavePNG(s, png) != 0) return fail("png");
        SDL_FreeSurface(s);
    } else {
        for (int i = 0; i < frames; ++i) {
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
            }
            drawFrame(r);
            SDL_RenderPresent(r);
        }
    }
    SDL_DestroyRenderer(r);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
