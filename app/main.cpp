// pelko-jump: reads the command line and configuration, picks the backends, runs the frames.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "content/application.h"
#include "content/link_gate.h"
#include "content/scenes.h"
#include "content/sounds.h"
#include "gameplay/autopilot.h"
#include "gameplay/game_play_script.h"
#include "gameplay/player_movement_script.h"
#include "platform/box2d/box2d_physics.h"
#include "platform/curl/curl_http.h"
#include "platform/engine.h"
#include "platform/headless/headless_backends.h"
#include "platform/headless/headless_loop.h"
#include "platform/log.h"
#include "platform/posix/desktop_java_bridge.h"
#include "platform/posix/desktop_open.h"
#include "platform/posix/single_instance.h"
#include "platform/random.h"
#include "platform/render.h"
#include "platform/sqlite/sqlite_settings.h"
#include "platform/testads/test_ad_network.h"
#ifdef PELKO_WITH_SDL
#include "platform/sdl/art_library.h"
#include "platform/sdl/sdl_window.h"
#endif
#include "screens/generic_scene.h"
#include "screens/main_activity.h"
#include "screens/session.h"
#include "service/config.h"
#include "service/constants.h"
#include "service/helpers.h"
#include "service/requester.h"
#include "service/user.h"

namespace {

volatile std::sig_atomic_t gStop = 0;
void onSignal(int) {
    gStop = 1;
}

// A screenshot that cannot be written is known before the run: the file is opened for
// appending (created and removed again when it did not exist).
bool screenshotWritable(const std::string& file, std::string& error) {
    std::error_code ec;
    bool existed = std::filesystem::exists(file, ec);
    std::FILE* f = std::fopen(file.c_str(), "ab");
    if (!f) {
        error = "screenshot: " + file + ": " + std::strerror(errno);
        return false;
    }
    std::fclose(f);
    if (!existed) std::filesystem::remove(file, ec);
    return true;
}

std::string fromEnvironment(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

#ifdef PELKO_WITH_SDL
// The art folder, looked for only when something is drawn: $PELKO_ASSET_DIR, else the
// places the game's art ships in.
std::string artDirectory() {
    std::vector<std::string> places;
    if (auto env = fromEnvironment("PELKO_ASSET_DIR"); !env.empty()) places.push_back(env);
    for (auto& p : content::artSearchPath()) places.push_back(p);
    return engine::sdl::findArtDirectory(places);
}
#endif

// Every stored key; the service token and the stored link (it carries a sign-in token) are
// shown redacted, so that a dump can be pasted into a bug report.
nlohmann::json settingsJson(const engine::Settings& s) {
    nlohmann::json out = nlohmann::json::object();
    for (auto& [key, value] : s.entries()) {
        if (key == PelkoJump::Constants::API_TOKEN || key == PelkoJump::Constants::DEEP_LINK_URL)
            out[key] = "<redacted>";
        else
            std::visit([&out, &k = key](auto&& v) { out[k] = v; }, value);
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string error;
    auto opts = app::parseCommandLine(args, error);
    if (!opts) {
        std::fprintf(stderr, "pelko-jump: %s\n%s", error.c_str(), app::kUsage);
        return 2;
    }
    if (opts->help) {
        std::fputs(app::kUsage, stdout);
        return 0;
    }
    auto config = PelkoJump::Config::load(opts->config, error);
    if (!config) {
        std::fprintf(stderr, "pelko-jump: %s\n", error.c_str());
        return 2;
    }
    config->apply();
    PelkoJump::Helpers::readLocale();

    if (!opts->screenshot.empty() && !screenshotWritable(opts->screenshot, error)) {
        std::fprintf(stderr, "pelko-jump: %s\n", error.c_str());
        return 1;
    }

    uint64_t seed = opts->seed ? *opts->seed : static_cast<uint64_t>(std::time(nullptr));
    engine::random::seed(seed);

    // A later launch hands its link to the game that runs, before it touches the settings. A
    // settings dump is no launch: it only reads the store, beside a game that may run.
    std::unique_ptr<engine::posix::SingleInstance> instance;
    if ((opts->singleInstance || !opts->headless) && !opts->dumpSettings) {
        using Outcome = engine::posix::SingleInstance::Outcome;
        engine::posix::InstanceOptions io;
        io.name = std::string(content::kInstanceName);
        io.linkScheme = std::string(content::kLinkScheme);
        auto claim = engine::posix::SingleInstance::claim(io, opts->link);
        switch (claim.outcome) {
            case Outcome::Primary:
                instance = std::move(claim.instance);
                break;
            case Outcome::Forwarded:
                engine::log::info(opts->link.empty()
                                      ? "pelko-jump: the running game comes to the front"
                                      : "pelko-jump: the link went to the running game");
                return 0;
            case Outcome::Refused:
                std::fprintf(stderr, "pelko-jump: the running game takes only pelko:// links\n");
                return 2;
            case Outcome::Unanswered:
                std::fprintf(stderr,
                             "pelko-jump: a game is running but did not take the link: %s\n",
                             claim.error.c_str());
                return 1;
            case Outcome::Failed:
                engine::log::error(
                    "pelko-jump: links of later launches will not reach this game: " + claim.error);
                break;
        }
    }

    const std::string dataDir =
        opts->dataDir.empty() ? engine::userDataDirectory(content::kDataFolder) : opts->dataDir;
    // A run whose results cannot be kept is never played.
    std::string storeError;
    auto store = engine::openSqliteSettings(dataDir, &storeError);
    if (!store) {
        std::fprintf(stderr, "pelko-jump: %s\n", storeError.c_str());
        return 2;
    }
    engine::Engine eng(std::move(store));
    // Rasterised art is kept beside the settings, so that a start decodes images.
    const std::string artCache = (std::filesystem::path(dataDir) / "art-cache").string();
    if (opts->dumpSettings) {
        std::cout << settingsJson(eng.settings()).dump() << "\n";
        return 0;
    }

    engine::installBox2DPhysics(eng);
    engine::installHeadlessBackends(eng);
    // No Java host on a desktop: packages are desktop entries, host calls are refused.
    auto& bridge =
        eng.provide<engine::JavaBridge>(std::make_unique<engine::posix::DesktopJavaBridge>());
    MainActivity::bridge = &bridge;
    // The request layer reads the stored token when it is installed: after the settings.
    engine::installCurlHttp(eng);
    Models::Requester::install(eng);
    // The desktop's ads SDK: the test ad network, drawn in the game's own window.
    engine::ads::TestAdNetworkOptions ads;
    ads.advertiser = content::kTestAdAdvertiser;
    ads.rewardType = content::kTestAdReward;
    engine::ads::installTestAdNetwork(eng, ads);
    engine::renderWorld(eng).setScreen(opts->windowWidth, opts->windowHeight);
    if (opts->bot) installAutopilot(eng);
    content::installSounds(eng);
    content::registerScenes(eng.scenes());
    eng.app().setLaunchLink(opts->link);
    // A link forwarded by a later launch goes to the screen base, as a launch link would.
    eng.app().addLinkListener(
        [&eng](const std::string& url) { Session::of(eng).onDeepLinkActivated(url); });
    eng.app().setUrlOpener([](const std::string& url) {
        std::string error;
        if (!engine::posix::openOnDesktop(url, error)) engine::log::error("openURL: " + error);
    });
    if (instance) {
        // A link never cuts a run off: it waits until the run is over.
        instance->setGate([&eng] { return content::linkMayArrive(eng.scenes()); });
        eng.addSystem(engine::Phase::Poll, *instance);
    }
    // The game starts in the loading scene, which signs in and leads on to the menu. The
    // autopilot plays runs, not menus: with --bot a plain start goes straight into a run.
    int first = opts->scene.value_or(opts->bot ? PelkoJump::Constants::GAME_SCENE
                                               : PelkoJump::Constants::LOADING_SCENE);
    if (!eng.scenes().hasScene(first)) {
        std::fprintf(stderr, "pelko-jump: --scene %d: no such scene\n", first);
        return 2;
    }
    eng.scenes().loadScene(first);

    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);

    auto beforeFrame = [](engine::Engine& e) {
        if (gStop) e.app().quit();
    };
    int64_t frames = -1;
    std::string shotError;
#ifdef PELKO_WITH_SDL
    if (!opts->headless) {
        engine::sdl::WindowOptions window;
        window.width = opts->windowWidth;
        window.height = opts->windowHeight;
        window.fps = opts->fps;
        window.maxFrames = opts->frames;
        window.screenshot = opts->screenshot;
        window.beforeFrame = beforeFrame;
        window.stopRequested = [] { return gStop != 0; };
        window.whileHidden = [&instance](engine::Engine& e) {
            if (instance) instance->run(e);
        };
        window.title = content::kTitle;
        window.artDirectory = artDirectory();
        window.fontFile = fromEnvironment("PELKO_FONT_FILE");
        window.artCache = artCache;
        auto run = engine::sdl::runWindowed(eng, window);
        using Status = engine::sdl::RunResult::Status;
        if (run.status == Status::Failed) {
            std::fprintf(stderr, "pelko-jump: %s\n", run.error.c_str());
            return 1;
        }
        if (run.status == Status::NoDisplay)
            engine::log::info("pelko-jump: no display (" + run.error + "); running headless");
        else
            frames = run.frames;
        if (!run.error.empty() && run.status == Status::Ran) shotError = run.error;
    }
#else
    if (!opts->headless)
        engine::log::info("pelko-jump: no window backend in this build; running headless");
#endif
    if (frames < 0) {
        engine::HeadlessOptions loop;
        loop.fps = opts->fps;
        loop.maxFrames = opts->frames;
        loop.beforeFrame = beforeFrame;
        frames = engine::runHeadless(eng, loop);
#ifdef PELKO_WITH_SDL
        if (!opts->screenshot.empty())
            engine::sdl::captureScreenshot(eng, opts->screenshot, shotError, artDirectory(),
                                           fromEnvironment("PELKO_FONT_FILE"), artCache);
#else
        if (!opts->screenshot.empty()) shotError = "screenshot: no renderer in this build";
#endif
    }

    if (instance) eng.removeSystem(*instance);
    if (opts->summary) {
        nlohmann::json summary{{"frames", frames},
                               {"scene", eng.scenes().activeSceneIndex()},
                               {"distance", GamePlayScript::mtsNumberScore},
                               {"coins", GamePlayScript::coinsNumberScore},
                               {"stage", GamePlayScript::stage},
                               {"gameOvers", PlayerMovementScript::gameOvers},
                               {"seed", seed}};
        // The signed-in player's id once the profile has loaded.
        if (Models::User::user.id != 0) summary["player"] = Models::User::user.id;
        std::cout << summary.dump() << "\n";
    }
    if (!shotError.empty()) {
        std::fprintf(stderr, "pelko-jump: %s\n", shotError.c_str());
        return 1;
    }
    return 0;
}
