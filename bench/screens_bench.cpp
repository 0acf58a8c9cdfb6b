// Frames of the main menu: idle, with a click going through the UI's routing every frame,
// with an alert dialog over it, and the cost of presenting a dialog (built from its template)
// and taking it down again.
#include <benchmark/benchmark.h>

#include "content/scenes.h"
#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/log.h"
#include "platform/render.h"
#include "platform/settings.h"
#include "platform/ui.h"
#include "screens/session.h"
#include "service/config.h"
#include "service/constants.h"

namespace {

enum class Case { Idle, ClickEveryFrame, UnderADialog };

AlertRequest tryAgain() {
    AlertRequest r;
    r.title = "Sorry!";
    r.description = "Please try again.";
    r.cancel = "Quit";
    r.submit = "Retry";
    return r;
}

struct Menu {
    engine::Engine eng;
    Menu() {
        PelkoJump::Config{}.apply();
        eng.setSettings(engine::makeMemorySettings());
        engine::installHeadlessBackends(eng);
        engine::renderWorld(eng).setScreen(540, 960);
        content::registerScenes(eng.scenes());
        eng.scenes().loadScene(PelkoJump::Constants::HOME_SCENE);
        for (int i = 0; i < 10; ++i) eng.frame(1.0f / 60);
    }
};

void BM_MenuFrame(benchmark::State& state) {
    auto which = static_cast<Case>(state.range(0));
    auto previous = engine::log::setSink([](engine::LogLevel, std::string_view) {});
    Menu m;
    if (which == Case::UnderADialog) {
        Session::of(m.eng).presenter().present(tryAgain());
        m.eng.frame(1.0f / 60);
    }
    // A spot on the player line: a target, but no button that would leave the menu.
    engine::Vec2 at{270, 100};
    bool down = false;
    for (auto _ : state) {
        if (which == Case::ClickEveryFrame) {
            if (down)
                m.eng.input().releaseButton(0, at);
            else
                m.eng.input().pressButton(0, at);
            down = !down;
        }
        m.eng.frame(1.0f / 60);
    }
    engine::log::setSink(previous);
}
BENCHMARK(BM_MenuFrame)
    ->Arg(static_cast<int>(Case::Idle))
    ->Arg(static_cast<int>(Case::ClickEveryFrame))
    ->Arg(static_cast<int>(Case::UnderADialog))
    ->Unit(benchmark::kMicrosecond);

void BM_PresentAndDismissADialog(benchmark::State& state) {
    auto previous = engine::log::setSink([](engine::LogLevel, std::string_view) {});
    Menu m;
    auto& presenter = Session::of(m.eng).presenter();
    for (auto _ : state) {
        presenter.present(tryAgain());
        presenter.dismiss();
        m.eng.frame(1.0f / 60);  // the dismissed dialog goes at the frame's end
    }
    engine::log::setSink(previous);
}
BENCHMARK(BM_PresentAndDismissADialog)->Unit(benchmark::kMicrosecond);

}  // namespace
