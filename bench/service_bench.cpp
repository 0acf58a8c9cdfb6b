// Service client costs: mapping a leaderboard page, and one request through the whole stack
// (request layer, curl backend, frame loop) against a server on loopback.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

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

// A frame that issues 50 requests at once: the 50 starts (each hands its request over) and the
// frame that follows them are timed. Then, without frames, the answers are let arrive, and the
// frame that hands them over is timed too (handover_us; handed_over: how many of the 50 it
// did). A kept-alive server answers, so later iterations can reuse what the first ones set up.
// httplib listens with a backlog of 5, which drops connections that arrive together.
struct BackloggedServer : httplib::Server {
    void raiseBacklog() { ::listen(svr_sock_, SOMAXCONN); }
};

void BM_FrameIssuing50Requests(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    BackloggedServer server;
    // Each kept-alive connection holds one of httplib's threads; curl may keep more than 50.
    server.new_task_queue = [] { return new httplib::ThreadPool(256); };
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);
    std::atomic<int64_t> served{0};
    server.Get(".*", [&served](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"({"id":9,"tokens":12})", "application/json");
        ++served;
    });
    int port = server.bind_to_any_port("127.0.0.1");
    server.raiseBacklog();
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto owned = std::make_unique<engine::Engine>();
    engine::Engine& eng = *owned;
    engine::installCurlHttp(eng);
    Host* host = nullptr;
    eng.scenes().registerScene(
        0, "bench", [&](engine::Scene& s) { host = &s.createObject("host").addComponent<Host>(); });
    eng.scenes().loadScene(0);
    eng.frame(1.0f / 60);
    Models::Requester::install(eng);
    PelkoJump::Constants::API_URL = "http://127.0.0.1:" + std::to_string(port) + "/";

    auto seconds = [](Clock::time_point a, Clock::time_point b) {
        return std::chrono::duration<double>(b - a).count();
    };
    int64_t failures = 0, handedOver = 0, expected = 0;
    double worst = 0, startSeconds = 0, handoverSeconds = 0, worstHandover = 0;
    for (auto _ : state) {
        int done = 0;
        auto begin = Clock::now();
        for (int i = 0; i < 50; ++i)
            host->startRoutine(Models::Requester::getInstance().get<Models::UserModel>(
                PelkoJump::ApiDefinition::GET_USER, [&](const Models::UserModel&) { ++done; },
                [&](const Models::ErrorModel&) {
                    ++done;
                    ++failures;
                }));
        auto started = Clock::now();
        eng.frame(1.0f / 60);
        auto end = Clock::now();
        state.SetIterationTime(seconds(begin, end));
        worst = std::max(worst, seconds(begin, end));
        startSeconds += seconds(begin, started);

        // The answers, all arrived before the next frame (bounded: a lost one shows as
        // handed_over below 50).
        expected += 50;
        auto limit = Clock::now() + std::chrono::seconds(2);
        while (served < expected && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        begin = Clock::now();
        eng.frame(1.0f / 60);
        end = Clock::now();
        handoverSeconds += seconds(begin, end);
        worstHandover = std::max(worstHandover, seconds(begin, end));
        handedOver += done;
        while (done < 50) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            eng.frame(1.0f / 60);
        }
    }
    double n = static_cast<double>(state.iterations());
    state.counters["worst_us"] = worst * 1e6;
    state.counters["starts_us"] = startSeconds * 1e6 / n;
    state.counters["handover_us"] = handoverSeconds * 1e6 / n;
    state.counters["worst_handover_us"] = worstHandover * 1e6;
    state.counters["handed_over"] = static_cast<double>(handedOver) / n;
    state.counters["failures"] = static_cast<double>(failures);
    owned.reset();  // closes the kept-alive connections, which hold the server's threads
    server.stop();
    serving.join();
}
// Fixed iterations: each waits some milliseconds for its answers, untimed.
BENCHMARK(BM_FrameIssuing50Requests)
    ->Unit(benchmark::kMicrosecond)
    ->UseManualTime()
    ->Iterations(400);

// The worst frame while a leaderboard page of almost 4 MB (the answer cap) arrives and maps,
// against a frame of the same loop without a request. The mapping itself, on the main thread,
// is what the same frame would have cost before it moved off it (map_ms).
void BM_WorstFrameWhileA4MBAnswerArrives(benchmark::State& state) {
    int rows = 1;
    std::string text = highscorePage(rows);
    while (text.size() < (4u << 20) - 4096) {
        rows = static_cast<int>(rows * ((4u << 20) - 4096) / text.size());
        text = highscorePage(rows);
    }
    while (text.size() > (4u << 20) - 4096) text = highscorePage(--rows);
    httplib::Server server;
    server.Get(".*", [&text](const httplib::Request&, httplib::Response& res) {
        res.set_content(text, "application/json");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    auto owned = std::make_unique<engine::Engine>();
    engine::Engine& eng = *owned;
    engine::installCurlHttp(eng);
    Host* host = nullptr;
    eng.scenes().registerScene(
        0, "bench", [&](engine::Scene& s) { host = &s.createObject("host").addComponent<Host>(); });
    eng.scenes().loadScene(0);
    eng.frame(1.0f / 60);
    Models::Requester::install(eng);
    PelkoJump::Constants::API_URL = "http://127.0.0.1:" + std::to_string(port) + "/";

    double worst = 0;
    int64_t failures = 0, mapped = 0;
    for (auto _ : state) {
        bool done = false;
        host->startRoutine(
            Models::Requester::getInstance().get<Models::ResponseModel<Models::HighScoresModel>>(
                PelkoJump::ApiDefinition::GET_USER,
                [&](const Models::ResponseModel<Models::HighScoresModel>& page) {
                    done = true;
                    mapped = static_cast<int64_t>(page.data.highscores.size());
                },
                [&](const Models::ErrorModel&) {
                    done = true;
                    ++failures;
                }));
        double longest = 0;
        while (!done) {
            auto begin = std::chrono::steady_clock::now();
            eng.frame(1.0f / 60);
            longest = std::max(
                longest,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
        }
        state.SetIterationTime(longest);
        worst = std::max(worst, longest);
    }
    auto begin = std::chrono::steady_clock::now();
    Models::ResponseModel<Models::HighScoresModel> page;
    engine::json::fromJson(text, page);
    state.counters["map_ms"] =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    state.counters["worst_ms"] = worst * 1e3;
    state.counters["bytes"] = static_cast<double>(text.size());
    state.counters["rows"] = static_cast<double>(mapped);
    state.counters["failures"] = static_cast<double>(failures);
    owned.reset();
    server.stop();
    serving.join();
}
BENCHMARK(BM_WorstFrameWhileA4MBAnswerArrives)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(20);

}  // namespace
