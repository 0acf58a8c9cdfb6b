/*
 * Routes each log line to one replaceable sink, or to stderr while that sink is empty. LogCapture
 * installs a sink that stores lines in its own list, and its destructor puts back the sink it
 * found, so nested captures must end in reverse order of creation.
 */
#include "platform/log.h"

#include <cstdio>

namespace engine {
namespace {
log::Sink& sink() {
    static log::Sink s;
    return s;
}
void write(LogLevel level, std::string_view line) {
    if (auto& s = sink()) {
        s(level, line);
        return;
    }
    // A string_view need not end in a null byte, so the length is passed explicitly.
    std::fprintf(stderr, "%s%.*s\n", level == LogLevel::Error ? "error: " : "",
                 static_cast<int>(line.size()), line.data());
}
}  // namespace

namespace log {
void info(std::string_view line) {
    write(LogLevel::Info, line);
}
void error(std::string_view line) {
    write(LogLevel::Error, line);
}
Sink setSink(Sink s) {
    Sink old = std::move(sink());
    sink() = std::move(s);
    return old;
}
}  // namespace log

LogCapture::LogCapture() {
    previous_ = log::setSink([this](LogLevel level, std::string_view text) {
        lines_.push_back({level, std::string(text)});
    });
}
LogCapture::~LogCapture() {
    log::setSink(std::move(previous_));
}

bool LogCapture::contains(std::string_view fragment) const {
    return count(fragment) > 0;
}

// Counts matching lines, not occurrences: a line holding the fragment twice adds one.
size_t LogCapture::count(std::string_view fragment) const {
    size_t n = 0;
    for (auto& l : lines_)
        if (l.text.find(fragment) != std::string::npos) ++n;
    return n;
}

std::string LogCapture::joined() const {
    std::string out;
    for (auto& l : lines_) out += l.text + "\n";
    return out;
}

}  // namespace engine
