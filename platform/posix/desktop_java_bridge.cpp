/*
 * Answers Java bridge calls on a desktop by looking at files instead of a Java host. packageInfo
 * checks the id, then searches the data directories in order and returns the first matching
 * desktop entry, while callActivity reports failure for each method.
 */
#include "platform/posix/desktop_java_bridge.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace engine::posix {

namespace {

// A package id as Android has them (segments of letters, digits and "_" joined by "."), so
// that it names one file and never a path.
bool packageId(const std::string& id) {
    // The first and last characters are checked here, the inner ones in the loop, where `last`
    // catches doubled dots: "a.b" passes, "a..b" fails at its second dot.
    if (id.empty() || id.front() == '.' || id.back() == '.') return false;
    char last = 0;
    for (char c : id) {
        bool word =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        if (!word && !(c == '.' && last != '.')) return false;
        last = c;
    }
    return true;
}

// The user's directory comes first, so its entries win over system ones. Relative paths are
// skipped, and a relative XDG_DATA_HOME falls back to HOME.
std::vector<std::filesystem::path> dataDirectories() {
    std::vector<std::filesystem::path> dirs;
    const char* home = std::getenv("XDG_DATA_HOME");
    if (home && *home == '/')
        dirs.emplace_back(home);
    else if (const char* h = std::getenv("HOME"); h && *h == '/')
        dirs.emplace_back(std::filesystem::path(h) / ".local" / "share");
    const char* env = std::getenv("XDG_DATA_DIRS");
    std::string list = env && *env ? env : "/usr/local/share:/usr/share";
    // For "/a:/b" the pieces start at 0 and 3; `at` then becomes 6, past the size of 5, and the
    // loop ends.
    for (std::size_t at = 0; at <= list.size();) {
        std::size_t end = list.find(':', at);
        if (end == std::string::npos) end = list.size();
        std::string d = list.substr(at, end - at);
        if (!d.empty() && d.front() == '/') dirs.emplace_back(d);
        at = end + 1;
    }
    return dirs;
}

}  // namespace

JavaResult DesktopJavaBridge::callActivity(std::string_view method, const std::string&, int32_t,
                                           const std::string&, const std::string&,
                                           const std::string&) {
    return {JavaResult::Status::Failed,
            {},
            "no Java host activity on this desktop: " + std::string(method) + " was not called"};
}

JavaResult DesktopJavaBridge::packageInfo(const std::string& packageName) {
    if (!packageId(packageName))
        return {JavaResult::Status::Failed, {}, "not a package id: \"" + packageName + "\""};
    // With an error code, a directory that cannot be read counts as no match instead of throwing.
    std::error_code ec;
    for (auto& dir : dataDirectories()) {
        auto entry = dir / "applications" / (packageName + ".desktop");
        if (std::filesystem::is_regular_file(entry, ec))
            return {JavaResult::Status::Ok, entry.string(), {}};
    }
    return {JavaResult::Status::Failed, {}, "package " + packageName + " is not installed"};
}

}  // namespace engine::posix
