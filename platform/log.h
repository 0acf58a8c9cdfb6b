#pragma once
// Plain diagnostic lines. Lines go to stderr unless a capture sink is installed (tests).
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

enum class LogLevel { Info, Error };

namespace log {
void info(std::string_view line);
void error(std::string_view line);

using Sink = std::function<void(LogLevel, std::string_view)>;
// Replaces the stderr writer; an empty sink restores it. Returns the previous sink.
Sink setSink(Sink sink);
}  // namespace log

// Collects every line while alive (tests): restores the previous sink on destruction.
class LogCapture {
  public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    struct Line {
        LogLevel level;
        std::string text;
    };
    const std::vector<Line>& lines() const { return lines_; }
    bool contains(std::string_view fragment) const;
    size_t count(std::string_view fragment) const;
    std::string joined() const;

  private:
    std::vector<Line> lines_;
    log::Sink previous_;
};

}  // namespace engine
