#pragma once
// The command line of pelko-jump.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
    std::string link;  // launch link, e.g. "pelko://login?token=..."
    bool headless = false;
    // One running game takes the links of later launches: on with a window, and with this
    // option also headless (a headless run is otherwise a test or a bot of its own).
    bool singleInstance = false;
    bool bot = false;
    std::optional<uint64_t> seed;
    int64_t frames = -1;  // -1: until quit
    int fps = 60;
    std::optional<int> scene;
    std::string screenshot;
    bool summary = false;
    std::string config;
    std::string dataDir;
    bool dumpSettings = false;
    int windowWidth = 540;
    int windowHeight = 960;
    bool help = false;
};

// Parses argv[1..]. On a bad command line returns nothing and sets `error` to one line.
std::optional<Options> parseCommandLine(const std::vector<std::string>& args, std::string& error);

extern const char* const kUsage;

}  // namespace app
