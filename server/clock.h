// Wall-clock seconds since 1970-01-01 UTC, injectable so tests can move days and expiries.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace PelkoServer {

using Clock = std::function<std::int64_t()>;

inline std::int64_t systemNow() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Free plays count per UTC calendar day.
inline std::int64_t utcDay(std::int64_t seconds) {
    return seconds >= 0 ? seconds / 86400 : (seconds - 86399) / 86400;
}

}  // namespace PelkoServer
