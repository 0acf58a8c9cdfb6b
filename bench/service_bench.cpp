// Service client costs: mapping a leaderboard page, and one request through the whole stack
// (request layer, curl backend, frame loop) against a server on loopback.
#include <benchmark/benchmark.h>

#include <string>

#include "platform/curl/curl_http.h"
#include "platform/engine.h"
#include "platform/json.h"
#include "service/api_definition.h"
#include "service/constants.h"
#include "service/high_scores_model.h"
#include "service/requester.h"
#include "service/user_model.h"
#include "tests/service/raw_server.h"

namespace {

std::string highscorePage(int rows) {
    Models::ResponseModel<Models::HighScoresModel> page;
    page.data.current_score = 640;
    page.data.current_rank = 25;
    for (int i = 0; i < rows; ++i) {
        Models::HighScoreModel row{100000 - i, "Player Number " + std::to_string(i),
                                   "player" + std::to_string(i) + "@example.org", i + 1,
                                   "player_" + std::to_string(i)};
        page.data.highscores.push_back(row);
        if (i < 3) page.data.top_highscores.push_back(row);
    }
    page.pagination = {4000, rows, 1, true, rows};
    return engine::json::toJson(page);
}

void BM_MapHighscorePage(benchmark::State& state) {
    const std::string text = highscorePage(20);
    for (auto _ : state) {
        Models::ResponseModel<Models::HighScoresModel> page;
        bool ok = engine::json::fromJson(text, page);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(page);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
    state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_MapHighscorePage)->Unit(benchmark::kMicrosecond);

// The document tree alone, to tell the parser's share from the mapping's.
void BM_ParseHighscorePage(benchmark::State& state) {
    const std::string text = highscorePage(20);
    for (auto _ : state) {
        auto doc = engine::json::parse(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseHighscorePage)->Unit(benchmark::kMicrosecond);

class Host : public engine::Behaviour {};

// One GET of the profile per iteration: started on a behaviour, frames stepped (no sleep)
// until its callback ran. The server keeps the connection alive, as a real service would.
void BM_GetRoundTripLoopback(benchmark::State& state) {
    using testing_servers::RawServer;
    const std::string body = R"({"id":9,"tokens":12,"current_user_page":3,"current_score":1234})";
    RawServer server([&body](RawServer& s, int fd) {
        while (!s.stopping()) {
            if (s.readRequest(fd).empty()) return;
            RawServer::sendAll(fd, RawServer::answer(200, body, true));
        }
    });
    engine::Engine eng;
    engine::installCurlHttp(eng);
    Host* host = nullptr;
    eng.scenes().registerScene(
        0, "bench", [&](engine::Scene& s) { host = &s.createObject("host").addComponent<Host>(); });
    eng.scenes().loadScene(0);
    eng.frame(1.0f / 60);
    Models::Requester::install(eng);
    PelkoJump::Constants::API_URL = server.url();

    int64_t frames = 0, failures = 0;
    for (auto _ : state) {
        bool done = false;
        host->startRoutine(Models::Requester::getInstance().get<Models::UserModel>(
            PelkoJump::ApiDefinition::GET_USER, [&](const Models::UserModel&) { done = true; },
            [&](const Models::ErrorModel&) {
                done = true;
                ++failures;
            }));
        while (!done) {
            eng.frame(1.0f / 60);
            ++frames;
        }
    }
    state.counters["frames/request"] =
        benchmark::Counter(static_cast<double>(frames) / static_cast<double>(state.iterations()));
    state.counters["failures"] = static_cast<double>(failures);
}
BENCHMARK(BM_GetRoundTripLoopback)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
