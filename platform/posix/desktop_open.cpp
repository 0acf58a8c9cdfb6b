/*
 * Opens a link in the application the desktop has registered for it. When a display variable is
 * set, openOnDesktop passes the link to xdg-open; otherwise openWithHandler takes the scheme, lets
 * schemeHandler find a desktop entry, and turns its Exec line into arguments with execArguments.
 * Both ways start the program through posix_spawnp with an argument array, so no shell parses the
 * link. openOnDesktop remembers the processes it started and reaps the finished ones on its next
 * call.
 */
#include "platform/posix/desktop_open.h"

#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

extern char** environ;

namespace engine::posix {

namespace {

namespace fs = std::filesystem;

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// The fallback applies only when the list is empty. Empty and relative pieces are dropped, so
// "/a::b:/c" gives /a and /c.
std::vector<fs::path> splitDirs(const std::string& list, const char* fallback) {
    std::vector<fs::path> out;
    std::string l = list.empty() ? fallback : list;
    size_t at = 0;
    while (at <= l.size()) {
        // When no colon is left, find returns npos and min turns it into the end of the string.
        size_t end = std::min(l.find(':', at), l.size());
        std::string d = l.substr(at, end - at);
        if (!d.empty() && d.front() == '/') out.emplace_back(d);
        at = end + 1;
    }
    return out;
}

// A relative value in the variable is ignored in favour of HOME. The result is empty when HOME is
// unset too, which callers must test before appending to it.
fs::path home(const char* var, const char* below) {
    std::string v = env(var);
    if (!v.empty() && v.front() == '/') return v;
    std::string h = env("HOME");
    return h.empty() ? fs::path() : fs::path(h) / below;
}

std::vector<fs::path> dataDirs() {
    std::vector<fs::path> dirs;
    if (auto h = home("XDG_DATA_HOME", ".local/share"); !h.empty()) dirs.push_back(h);
    for (auto& d : splitDirs(env("XDG_DATA_DIRS"), "/usr/local/share:/usr/share"))
        dirs.push_back(d);
    return dirs;
}

// The id has to be a plain file name because it is appended to a directory. Directories are tried
// in dataDirs order, so a user's entry hides a system one of the same name.
std::optional<fs::path> findEntry(const std::string& id) {
    if (id.empty() || id.find('/') != std::string::npos || id == "." || id == "..") return {};
    std::error_code ec;
    for (auto& d : dataDirs()) {
        auto p = d / "applications" / id;
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

// Stripping "\r" lets files with CRLF line ends parse, since getline leaves that character in
// place.
std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t\r") - b + 1);
}

// The value of `key` in `section` of an ini-style file ("" when absent).
std::string keyOf(const fs::path& file, const std::string& section, const std::string& key) {
    std::ifstream in(file);
    std::string line, current;
    while (std::getline(in, line)) {
        line = trim(line);
        if (line.empty() || line[0] == '#') continue;
        if (line.front() == '[') {
            // The brackets stay in the name, so callers pass the section as "[Desktop Entry]".
            current = line;
            continue;
        }
        if (current != section) continue;
        // Only the first "=" separates key and value; later ones stay in the value.
        size_t eq = line.find('=');
        if (eq != std::string::npos && trim(line.substr(0, eq)) == key)
            return trim(line.substr(eq + 1));
    }
    // A file that cannot be opened also ends up here, as its first getline fails.
    return {};
}

// Empty pieces are skipped, so the usual closing semicolon adds nothing: "a;b;" gives two items.
std::vector<std::string> splitList(const std::string& v) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < v.size()) {
        size_t end = std::min(v.find(';', at), v.size());
        if (end > at) out.push_back(trim(v.substr(at, end - at)));
        at = end + 1;
    }
    return out;
}

// String-level escapes of a desktop-entry value.
std::string unescapeValue(const std::string& v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept.
        if (v[i] != '\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        char c = v[++i];
        switch (c) {
            case 's':
                out += ' ';
                break;
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case '\\':
                out += '\\';
                break;
            default:
                out += '\\';
                out += c;  // left for the quoting rules
        }
    }
    return out;
}

}  // namespace

// Defaults are searched first, in the user's configuration, then the system's, then the data
// directories. A listed id without an installed entry is passed over and the next one tried.
std::optional<std::string> schemeHandler(const std::string& scheme) {
    std::string type = "x-scheme-handler/" + scheme;
    std::vector<fs::path> lists;
    if (auto h = home("XDG_CONFIG_HOME", ".config"); !h.empty())
        lists.push_back(h / "mimeapps.list");
    for (auto& d : splitDirs(env("XDG_CONFIG_DIRS"), "/etc/xdg"))
        lists.push_back(d / "mimeapps.list");
    for (auto& d : dataDirs()) lists.push_back(d / "applications" / "mimeapps.list");
    for (auto& list : lists)
        for (auto& id : splitList(keyOf(list, "[Default Applications]", type)))
            if (auto p = findEntry(id)) return p->string();
    // No default: the first entry, by name, that lists the type.
    std::error_code ec;
    for (auto& d : dataDirs()) {
        std::vector<fs::path> entries;
        for (auto& e : fs::directory_iterator(d / "applications", ec))
            if (e.path().extension() == ".desktop") entries.push_back(e.path());
        // Directory iteration has no defined order, so sorting makes the choice repeatable. It
        // sorts within one directory only; an earlier directory still wins whatever the names.
        std::sort(entries.begin(), entries.end());
        for (auto& e : entries) {
            auto types = splitList(keyOf(e, "[Desktop Entry]", "MimeType"));
            if (std::find(types.begin(), types.end(), type) != types.end()) return e.string();
        }
    }
    return {};
}

// Splits an Exec value into arguments and fills in its field codes: "app --open %u" with link
// "x:1" gives app, --open, x:1. Returns nullopt for an empty line, bad quoting, an unknown code or
// a lone "%" at the end.
std::optional<std::vector<std::string>> execArguments(const std::string& exec,
                                                      const std::string& url,
                                                      const std::string& name,
                                                      const std::string& entryPath) {
    // Value escapes are undone before quoting is read, so two backslashes and a "$" inside quotes
    // first become "\$" and then "$".
    std::string v = unescapeValue(exec);
    std::vector<std::string> args;
    bool placed = false;
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && v[i] == ' ') ++i;
        if (i == v.size()) break;
        std::string arg;
        if (v[i] == '"') {
            // Quoted: taken literally but for the escaped \" \` \$ \\ ; no field codes inside.
            ++i;
            bool closed = false;
            while (i < v.size()) {
                char c = v[i++];
                if (c == '"') {
                    closed = true;
                    break;
                }
                if (c == '\\' && i < v.size() && std::strchr("\"`$\\", v[i])) c = v[i++];
                arg += c;
            }
            // A closing quote must be followed by a space or the end of the line.
            if (!closed || (i < v.size() && v[i] != ' ')) return std::nullopt;
            args.push_back(arg);
            continue;
        }
        bool dropped = false;
        while (i < v.size() && v[i] != ' ') {
            char c = v[i++];
            if (c == '"') return std::nullopt;  // a quote inside a word
            if (c != '%') {
                arg += c;
                continue;
            }
            if (i == v.size()) return std::nullopt;
            char code = v[i++];
            switch (code) {
                case '%':
                    arg += '%';
                    break;
                case 'u':
                case 'U':
                case 'f':
                case 'F':
                    // The link is appended to the current argument and not scanned again, so
                    // spaces or "%" in it neither split it nor count as codes.
                    arg += url;
                    placed = true;
                    break;
                case 'c':
                    arg += name;
                    break;
                case 'k':
                    arg += entryPath;
                    break;
                case 'i':
                case 'd':
                case 'D':
                case 'n':
                case 'N':
                case 'v':
                case 'm':
                    dropped = true;
                    break;
                default:
                    return std::nullopt;
            }
        }
        // A word made only of codes without a value disappears, while "--x%i" still yields "--x".
        // A quoted "" is pushed above and stays as an empty argument.
        if (!(dropped && arg.empty())) args.push_back(arg);
    }
    if (args.empty()) return std::nullopt;
    if (!placed) args.push_back(url);  // as xdg-open does for a handler without a field code
    return args;
}

// Fills `error` whenever it returns false. On success a non-null `pid` receives the child's id,
// and waiting for that child is left to the caller.
bool openWithHandler(const std::string& url, std::string& error, int* pid) {
    size_t colon = url.find(':');
    std::string scheme = colon == std::string::npos ? "" : url.substr(0, colon);
    bool valid = !scheme.empty() && std::isalpha(static_cast<unsigned char>(scheme[0]));
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.')
            valid = false;
    if (!valid) {
        error = "not a link with a scheme";
        return false;
    }
    // Schemes ignore case, so "HTTP:" looks up the same handler type as "http:".
    for (auto& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    auto entry = schemeHandler(scheme);
    if (!entry) {
        error = "no application handles " + scheme + ": links";
        return false;
    }
    auto args = execArguments(keyOf(*entry, "[Desktop Entry]", "Exec"), url,
                              keyOf(*entry, "[Desktop Entry]", "Name"), *entry);
    if (!args) {
        error = *entry + ": its Exec line cannot be read";
        return false;
    }
    // These pointers refer to the strings in `args`, which must stay alive and unchanged until the
    // spawn call. The closing null marks the end of the array.
    std::vector<char*> argv;
    for (auto& a : *args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t child;
    int rc = posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ);
    if (rc != 0) {
        // posix_spawnp returns its error number, so `rc` is used here and not errno.
        error = std::string("cannot start ") + argv[0] + ": " + std::strerror(rc);
        return false;
    }
    if (pid) *pid = child;
    return true;
}

// True means a program was started, not that it managed to open the link.
bool openOnDesktop(const std::string& url, std::string& error) {
    // waitpid with WNOHANG gives 0 while a child still runs, which keeps it in the list. Its pid,
    // or -1 on an error, removes it.
    static std::vector<pid_t> children;
    // Reap what earlier opens started, without waiting.
    std::erase_if(children, [](pid_t p) { return waitpid(p, nullptr, WNOHANG) != 0; });
    // xdg-open would take a leading "-" as an option.
    if (!url.empty() && url.front() == '-') {
        error = "a link may not start with \"-\"";
        return false;
    }
    pid_t child = 0;
    if (!env("DISPLAY").empty() || !env("WAYLAND_DISPLAY").empty()) {
        // argv needs writable characters, hence the local string copies.
        std::string prog = "xdg-open", arg = url;
        char* argv[] = {prog.data(), arg.data(), nullptr};
        int rc = posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ);
        if (rc != 0) {
            error = std::string("cannot start xdg-open: ") + std::strerror(rc);
            return false;
        }
    } else if (!openWithHandler(url, error, &child)) {
        return false;
    }
    children.push_back(child);
    return true;
}

}  // namespace engine::posix
