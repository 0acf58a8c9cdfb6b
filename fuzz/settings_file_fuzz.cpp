// Opens arbitrary bytes as the settings store's file. Properties: no crash or sanitizer report;
// the store always opens (the folder is writable, so a bad file is damage, moved aside); a
// value written afterwards reads back, also after reopening.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/log.h"
#include "platform/sqlite/sqlite_settings.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // In memory where the system has it: every input syncs the file a few times.
    static const fs::path dir =
        (fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path()) /
        ("pelko-fuzz-settings-" + std::to_string(::getpid()));
    static engine::LogCapture quiet;  // damage is logged on every other input
    fs::remove_all(dir);
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "settings.db", std::ios::binary);
        f.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    {
        std::string error;
        auto store = engine::openSqliteSettings(dir.string(), &error);
        if (!store) __builtin_trap();
        for (auto& [key, value] : store->entries()) (void)key, (void)value;
        store->setInt("BestScore", 1234);
        store->setString("API_TOKEN", "Bearer after");
        if (store->getInt("BestScore") != 1234) __builtin_trap();
    }
    auto again = engine::openSqliteSettings(dir.string());
    if (!again || again->getInt("BestScore") != 1234 ||
        again->getString("API_TOKEN") != "Bearer after")
        __builtin_trap();
    return 0;
}
