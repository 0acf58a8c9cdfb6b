// Reads arbitrary bytes as the game's --config file. Properties: no crash or sanitizer report;
// a refusal always says why and names the file; a file that loads applies.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "service/config.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string file =
        (fs::temp_directory_path() / ("pelko-fuzz-config-" + std::to_string(::getpid()) + ".json"))
            .string();
    {
        std::ofstream f(file, std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    std::string error;
    auto config = PelkoJump::Config::load(file, error);
    if (!config) {
        if (error.find(file) == std::string::npos) __builtin_trap();
        return 0;
    }
    config->apply();
    return 0;
}
