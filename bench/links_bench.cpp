// The single-instance socket's cost: what an idle frame pays for listening (the Poll step with
// nobody connecting), and a whole hand-over of a link from a later launch to the running game.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <future>

#include "platform/engine.h"
#include "platform/posix/single_instance.h"

namespace {

using engine::posix::InstanceOptions;
using engine::posix::SingleInstance;

struct Socket {
    std::filesystem::path dir;
    engine::Engine eng;
    std::unique_ptr<SingleInstance> instance;
    InstanceOptions options;
    Socket() {
        char tmpl[] = "/tmp/pelko-links-bench-XXXXXX";
        dir = mkdtemp(tmpl);
        options = {"game", dir.string(), "pelko"};
        instance = SingleInstance::claim(options, "").instance;
        eng.app().addLinkListener([](const std::string&) {});
    }
    ~Socket() {
        instance.reset();
        std::filesystem::remove_all(dir);
    }
};

void BM_LinkSocketIdleFrame(benchmark::State& state) {
    Socket s;
    for (auto _ : state) s.instance->run(s.eng);
}
BENCHMARK(BM_LinkSocketIdleFrame);

void BM_LinkHandover(benchmark::State& state) {
    Socket s;
    for (auto _ : state) {
        auto later = std::async(std::launch::async, [&] {
            return SingleInstance::claim(s.options, "pelko://signin?t");
        });
        while (later.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            s.instance->run(s.eng);
        s.instance->run(s.eng);
        benchmark::DoNotOptimize(later.get().outcome);
    }
}
BENCHMARK(BM_LinkHandover)->Unit(benchmark::kMicrosecond);

}  // namespace
