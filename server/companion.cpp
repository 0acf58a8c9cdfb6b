#include "server/companion.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include "platform/posix/desktop_open.h"
#include "server/auth.h"
#include "server/command_line.h"
#include "server/commands.h"
#include "server/config.h"
#include "server/store.h"

extern char** environ;

namespace PelkoServer {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kGameId = 1;

// Accepts words of letters, digits and '_' joined by single dots: "com.example_1" passes, while
// "a..b", ".a" and "a-b" fail. With no '/' allowed, the id stays a single file name when
// ".desktop" is added to it.
bool packageId(const std::string& id) {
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

// A relative XDG_DATA_HOME is passed over in favour of HOME, so the result does not depend on the
// current directory.
fs::path dataHome() {
    if (const char* d = std::getenv("XDG_DATA_HOME"); d && *d == '/') return d;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') throw std::runtime_error("neither XDG_DATA_HOME nor HOME is set");
    return fs::path(home) / ".local" / "share";
}

// Desktop-entry quoting of one argument of Exec.
std::string quoted(const std::string& arg) {
    // The path /opt/a$b becomes "/opt/a\$b", quotes included.
    std::string out = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        out += c;
    }
    return out + "\"";
}

// Runs a program with an argument vector (no shell) and waits for it.
int run(const std::vector<std::string>& argv) {
    // The spawn call wants writable char pointers. They point into copy, which must not change
    // until the program has been started, and the list has to end with a null pointer.
    std::vector<std::string> copy = argv;
    std::vector<char*> raw;
    for (auto& a : copy) raw.push_back(a.data());
    raw.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, raw[0], nullptr, nullptr, raw.data(), environ) != 0) return -1;
    int status = 0;
    // A signal can interrupt the wait, so it is repeated until the child has been collected.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A normal end gives the exit code, 0 to 255. Death by a signal gives -1, the same as a
    // program that could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The link gives an absolute path, so the desktop entry works from any directory. It has to be
// installed again if the program is moved.
std::string selfPath() {
    std::error_code ec;
    fs::path p = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw std::runtime_error("cannot find this program's own path");
    return p.string();
}

// Takes --package first, then a non-empty PELKO_ANDROID_APP_ID, then the built-in id. An empty
// "--package=" does not fall through to the others but is refused by the check, which covers all
// three sources.
std::string packageOf(const CommandLine& cl) {
    std::string package;
    if (auto p = cl.value("package"))
        package = *p;
    else if (const char* env = std::getenv("PELKO_ANDROID_APP_ID"); env && *env)
        package = env;
    else
        package = kCompanionPackage;
    if (!packageId(package))
        throw UsageError("\"" + package + "\" is not a package id (letters, digits, _ and .)");
    return package;
}

// Follows the same rule as dataHome; uninstall needs it to find mimeapps.list.
fs::path configHome() {
    if (const char* d = std::getenv("XDG_CONFIG_HOME"); d && *d == '/') return d;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') throw std::runtime_error("neither XDG_CONFIG_HOME nor HOME is set");
    return fs::path(home) / ".config";
}

int install(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CommandLine cl("companion install", args, {"package", "db"});
    cl.positional(0, "");
    std::string package = packageOf(cl);

    fs::path apps = dataHome() / "applications";
    fs::create_directories(apps);
    fs::path entry = apps / (package + ".desktop");
    std::string exec = quoted(selfPath()) + " companion";
    // Made absolute because the desktop may start the entry from another directory than the one
    // install ran in.
    if (auto db = cl.value("db")) exec += " --db " + quoted(fs::absolute(*db).string());
    {
        // The enclosing block closes the file before the tools below read the folder.
        std::ofstream f(entry, std::ios::trunc);
        f << "[Desktop Entry]\n"
             "Type=Application\n"
             "Name=Tallywick (stand-in)\n"
             "Comment=Signs the local player in to Pelko Jump\n"
             "Exec="
          << exec
          << " %u\n"
             "Terminal=false\n"
             "NoDisplay=true\n"
             "MimeType=x-scheme-handler/tallywick;\n";
        if (!f) {
            err << "pelko-server: cannot write " << entry.string() << "\n";
            return kExitFailure;
        }
    }
    // The result is ignored, so a missing update-desktop-database does not stop the install. The
    // xdg-mime step decides, since it makes this entry the default for the links.
    run({"update-desktop-database", apps.string()});
    if (run({"xdg-mime", "default", package + ".desktop", "x-scheme-handler/tallywick"}) != 0) {
        err << "pelko-server: wrote " << entry.string()
            << " but xdg-mime could not register it for tallywick:// (install xdg-utils)\n";
        return kExitFailure;
    }
    out << "companion installed: " << entry.string() << " handles tallywick:// links\n";
    return kExitOk;
}

// Removes the entry and its registration as the default for tallywick:// (other defaults and
// the player, who stays in the service's database, are left alone).
int uninstall(const std::vector<std::string>& args, std::ostream& out) {
    CommandLine cl("companion uninstall", args, {"package"});
    cl.positional(0, "");
    std::string package = packageOf(cl);
    fs::path apps = dataHome() / "applications";
    // A missing entry gives false, not an error, so a second uninstall still cleans the list and
    // reports that nothing was installed.
    bool removed = fs::remove(apps / (package + ".desktop"));
    fs::path list = configHome() / "mimeapps.list";
    if (std::ifstream in(list); in) {
        std::string text, line;
        const std::string ours = "x-scheme-handler/tallywick=" + package + ".desktop";
        // Only a line that names this entry alone is dropped, with or without the closing ';'. The
        // rest is gathered in memory first, because opening the file for writing empties it.
        while (std::getline(in, line))
            if (line != ours && line != ours + ";") text += line + "\n";
        in.close();
        std::ofstream(list, std::ios::trunc) << text;
    }
    run({"update-desktop-database", apps.string()});
    out << "companion " << (removed ? "uninstalled" : "was not installed") << ": " << package
        << "\n";
    return kExitOk;
}

// The game's id from "tallywick://game?id=N"; nothing for any other link.
std::optional<std::int64_t> gameOf(const std::string& link) {
    const std::string prefix = "tallywick://game?id=";
    if (link.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    std::int64_t id = 0;
    const char* begin = link.data() + prefix.size();
    const char* end = link.data() + link.size();
    auto [at, ec] = std::from_chars(begin, end, id);
    // The number must fill the rest of the link: "id=1" gives 1, while "id=", "id=1x" and a number
    // too large for 64 bits give nothing.
    if (ec != std::errc() || at != end || begin == end) return std::nullopt;
    return id;
}

std::int64_t localPlayer(Store& store, const fs::path& idFile) {
    std::int64_t id = 0;
    // The saved id counts only if this database still has that player. Otherwise a new one is
    // created with 10 tokens and the file is overwritten.
    if (std::ifstream in(idFile); in >> id && store.player(id)) return id;
    const char* user = std::getenv("USER");
    std::string name = user && *user ? user : "player";
    id = store.createPlayer({name, name, "", 10}, systemNow());
    std::ofstream(idFile, std::ios::trunc) << id << "\n";
    return id;
}

int handle(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    CommandLine cl("companion", args, {"db"});
    const std::string& link = cl.positional(1, "a LINK (tallywick://game?id=1)")[0];
    // The link is judged before the store is opened, so a wrong one creates neither a database nor
    // a player.
    auto game = gameOf(link);
    if (!game) throw UsageError("not a sign-in request: \"" + link + "\"");
    if (*game != kGameId) {
        err << "pelko-server: companion: no game " << *game << " here\n";
        return kExitFailure;
    }
    std::string db = cl.value("db").value_or(defaultDbPath());
    // A bare file name such as "server.db" has no parent folder of its own, hence the absolute
    // path.
    fs::create_directories(fs::absolute(db).parent_path());
    Store store(db);
    // The id file lies beside the database: server.db goes with server.companion-player, so each
    // database keeps its own local player.
    std::int64_t player = localPlayer(store, fs::path(db).replace_extension(".companion-player"));
    TokenLifetimes life;
    // Replaces the default 30 days for app tokens issued here.
    life.app = kCompanionTokenSeconds;
    Auth auth(store, std::nullopt, systemNow, life);
    std::string answer = "pelko://signin?" + auth.issue(TokenKind::App, player);
    // With a display the desktop's own xdg-open decides; without, the same entries are read
    // here. Neither the link nor its token is printed.
    std::string why;
    bool display = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
    if (display) {
        // The link is passed as one argument without a shell, so its '?' needs no quoting.
        int rc = run({"xdg-open", answer});
        if (rc != 0) why = rc < 0 ? "xdg-open not found" : "xdg-open exit " + std::to_string(rc);
    } else {
        engine::posix::openWithHandler(answer, why);
    }
    // Both ways of opening report failure through why; an empty text counts as success.
    if (!why.empty()) {
        err << "pelko-server: companion: the game's link could not be opened: " << why << "\n";
        return kExitFailure;
    }
    out << "companion: signed in player " << player << " and opened the game's link\n";
    return kExitOk;
}

}  // namespace

int companionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    // With no arguments there is no first element to skip, and stepping past it would leave the
    // valid range.
    std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    if (!args.empty() && args[0] == "install") return install(rest, out, err);
    if (!args.empty() && args[0] == "uninstall") return uninstall(rest, out);
    // handle gets the full list, because here the first argument is the link or --db and not a
    // subcommand. An empty list ends there as a UsageError that asks for a LINK.
    return handle(args, out, err);
}

}  // namespace PelkoServer
