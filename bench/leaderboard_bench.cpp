// The leaderboard's frame with many rows loaded while the list is dragged and glides: the
// engine's frame (input routing, the scroll view, the screen's paging checks), and the draw
// with SDL's software renderer. Rows are built from the screen's own row template, as the
// pages would build them; the service is not asked (its first page fails fast).
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "content/application.h"
#include "content/scenes.h"
#include "platform/curl/curl_http.h"
#include "platform/headless/headless_backends.h"
#include "platform/input.h"
#include "platform/sdl/art_library.h"
#include "platform/sdl/offscreen_renderer.h"
#include "platform/ui.h"
#include "screens/highscore_script.h"
#include "screens/session.h"
#include "service/constants.h"
#include "service/requester.h"

namespace {

constexpr float kFrame = 1.0f / 60;

struct Board {
    engine::Engine eng;
    HighscoreScript* screen = nullptr;
    engine::ScrollRect* scroll = nullptr;
    int frame = 0;

    explicit Board(int rows) {
        engine::installHeadlessBackends(eng);
        engine::installCurlHttp(eng);
        Models::Requester::install(eng);
        PelkoJump::Constants::API_URL = "http://127.0.0.1:1/";
        content::registerScenes(eng.scenes());
        eng.scenes().loadScene(PelkoJump::Constants::HIGHSCORE_SCENE);
        eng.frame(kFrame);
        auto* view = eng.scenes().find("highScoreScroll");
        screen = view->transform.parent()->parent()->gameObject().getComponent<HighscoreScript>();
        scroll = screen->highScoreScroll;
        engine::Scene& scene = view->scene();
        for (int i = 0; i < rows; ++i) {
            auto& row = scene.instantiate(screen->HighScoreRow, {}, 0, screen->highScoresContent);
            row.child("scorePanel/nameTxt")->getComponent<engine::Text>()->text =
                std::to_string(i + 4) + ". Player " + std::to_string(i);
            row.child("scorePanel/scoreTxt")->getComponent<engine::Text>()->text =
                std::to_string(1'000'000 - i);
        }
        // The failed first page's alert would take the drags.
        for (int i = 0; i < 30; ++i) eng.frame(kFrame);
        if (auto* s = Session::find(eng)) s->presenter().dismiss();
        eng.frame(kFrame);
        scroll->setVerticalNormalizedPosition(0.5f);
        eng.frame(kFrame);
    }
    // One frame of a repeating gesture: a drag up, a glide, a drag down, a glide.
    void step() {
        engine::Input& in = eng.input();
        engine::Rect v = scroll->viewportRect();
        float x = v.x + v.width / 2, y = v.y + v.height / 2;
        int t = frame++ % 120;
        // Up by 175 pixels over 7 frames, then down again a second later.
        float dy = t < 60 ? 25.0f * float(t) : -25.0f * float(t - 60);
        if (t == 0 || t == 60) in.pressButton(0, {x, y});
        if ((t > 0 && t < 8) || (t > 60 && t < 68)) in.moveMouse({x, y + dy});
        if (t == 8 || t == 68) in.releaseButton(0, in.mousePosition());
        eng.frame(kFrame);
    }
};

void BM_LeaderboardFrameWhileScrolling(benchmark::State& state) {
    Board board(static_cast<int>(state.range(0)));
    for (int i = 0; i < 240; ++i) board.step();
    for (auto _ : state) board.step();
    engine::ScrollRect::Range r = board.scroll->visibleRows();
    state.counters["rowsInView"] = double(r.last - r.first);
}
BENCHMARK(BM_LeaderboardFrameWhileScrolling)
    ->Arg(20)
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMicrosecond);

void BM_DrawLeaderboard(benchmark::State& state) {
    Board board(static_cast<int>(state.range(0)));
    std::string error;
    static const std::string art = engine::sdl::findArtDirectory(content::artSearchPath());
    auto target = engine::sdl::OffscreenRenderer::open(540, 960, error, art);
    if (!target) {
        state.SkipWithError(error.c_str());
        return;
    }
    target->draw(board.eng);
    for (auto _ : state) {
        board.step();
        target->draw(board.eng);
    }
    state.counters["texts"] = target->scene().stats().texts;
}
BENCHMARK(BM_DrawLeaderboard)->Arg(20)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
