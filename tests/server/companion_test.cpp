// The stand-in companion app of pelko-server: its install, and the handler that signs the
// local player in and opens the game's link with the desktop's handler.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "server/auth.h"
#include "server/crypto.h"
#include "server/store.h"
#include "test_support.h"

using namespace PelkoServerTest;
namespace fs = std::filesystem;

namespace {

// A file that does not exist yet reads as empty, which openedLinks relies on while it waits for
// the game script to write.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives each test its own home, data directory and database below one TempDir, so that installing
// or opening links leaves the desktop of the person running the tests alone. The members are
// initialised in the order they are declared: dir has to come first, and home before data.
struct Companion : ::testing::Test {
    TempDir dir;
    std::string home = dir.file("home");
    std::string data = home + "/.local/share";
    std::string db = dir.file("server.db");
    std::string opened = dir.file("opened");
    // These hold the paths of the latest run's output files, not their text; pass them to readAll.
    std::string out, err;
    int runs = 0;

    void SetUp() override {
        fs::create_directories(data + "/applications");
        // The game's stand-in: records the link it is opened with.
        std::string script = dir.file("game");
        // The script appends, so the links of several runs are kept, one per line. The file first
        // appears when the script is run.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" << opened << "\"\n";
        // A file made through ofstream has no execute permission, and the desktop entry could not
        // start it.
        fs::permissions(script, fs::perms::owner_all);
        // Makes the script the handler for pelko: links. The desktop's opener puts the link in
        // place of %u, and the script sees it as its first argument.
        std::ofstream(data + "/applications/pelko-jump.desktop")
            << "[Desktop Entry]\nType=Application\nName=Game\nExec=\"" << script
            << "\" %u\nMimeType=x-scheme-handler/pelko;\n";
    }

    // Runs the binary to its end and returns its exit code, or -1 if a signal ended it. There is
    // no time limit.
    int run(std::vector<std::string> args, std::vector<std::string> extraEnv = {}) {
        std::vector<std::string> all = {PELKO_SERVER_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        // The environment is built from nothing instead of being inherited. The XDG variables
        // point into the TempDir, so neither the user's nor the system's link handlers are found.
        // USER is what the sign-in test later expects as the player's name.
        std::vector<std::string> env = {"HOME=" + home,
                                        "XDG_DATA_HOME=" + data,
                                        "XDG_CONFIG_HOME=" + home + "/.config",
                                        "XDG_DATA_DIRS=" + dir.file("system"),
                                        "PATH=/usr/bin:/bin",
                                        "USER=alice"};
        // Extra entries are appended and do not replace those above, so use them for names that
        // are not in the list yet.
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<char*> argv, envp;
        for (auto& a : all) argv.push_back(a.data());
        for (auto& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        // A new pair of files for each run; the files of earlier runs stay, but out and err no
        // longer name them.
        out = dir.file("out" + std::to_string(++runs));
        err = out + ".err";
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid;
        EXPECT_EQ(posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        int status = 0;
        waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // The links the game was opened with so far (the handler runs on after the companion ends).
    std::vector<std::string> openedLinks(size_t expected) {
        for (int i = 0; i < 500; ++i) {
            std::istringstream in(readAll(opened));
            std::vector<std::string> lines;
            for (std::string l; std::getline(in, l);) lines.push_back(l);
            if (lines.size() >= expected) return lines;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return {};
    }
};

TEST_F(Companion, InstallRegistersTheEntryForTallywickLinks) {
    // The package id comes from the built-in default, from the environment or from the option, one
    // source per case. The cases share one home, so each install must take over the link
    // registration from the one before it, while the earlier desktop entries remain.
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> env;
        std::string package;
    } cases[] = {
        {{"companion", "install", "--db", dir.file("server.db")},
         {},
         "com.tallywick.companion.dev"},
        {{"companion", "install"}, {"PELKO_ANDROID_APP_ID=org.example.dev"}, "org.example.dev"},
        {{"companion", "install", "--package", "org.example.other"}, {}, "org.example.other"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.package);
        ASSERT_EQ(run(c.args, c.env), 0) << readAll(err);
        std::string entry = readAll(data + "/applications/" + c.package + ".desktop");
        EXPECT_NE(entry.find("MimeType=x-scheme-handler/tallywick;\n"), std::string::npos) << entry;
        EXPECT_NE(entry.find("\" companion "), std::string::npos) << entry;
        std::string list = readAll(home + "/.config/mimeapps.list");
        EXPECT_NE(list.find("x-scheme-handler/tallywick=" + c.package + ".desktop"),
                  std::string::npos)
            << list;
    }
    // The first case gave --db, and the installed command has to carry that path, quoted, because
    // the desktop later starts the companion without the options used at install time.
    EXPECT_NE(readAll(data + "/applications/com.tallywick.companion.dev.desktop")
                  .find("--db \"" + dir.file("server.db") + "\""),
              std::string::npos);
    // An id that would name a path is refused, and nothing is written for it.
    EXPECT_EQ(run({"companion", "install", "--package", "../../evil"}), 2);
    EXPECT_FALSE(fs::exists(data + "/evil.desktop"));

    // Uninstalled: the entry and its registration go, another handler's line stays.
    std::ofstream(home + "/.config/mimeapps.list", std::ios::app)
        << "x-scheme-handler/pelko=pelko-jump.desktop;\n";
    ASSERT_EQ(run({"companion", "uninstall", "--package", "org.example.other"}), 0) << readAll(err);
    EXPECT_FALSE(fs::exists(data + "/applications/org.example.other.desktop"));
    std::string list = readAll(home + "/.config/mimeapps.list");
    EXPECT_EQ(list.find("tallywick=org.example.other"), std::string::npos) << list;
    EXPECT_NE(list.find("x-scheme-handler/pelko=pelko-jump.desktop;"), std::string::npos) << list;
    // Uninstalling one package must leave the entries of the others in place.
    EXPECT_TRUE(fs::exists(data + "/applications/com.tallywick.companion.dev.desktop"));
}

TEST_F(Companion, SignsTheLocalPlayerInAndOpensTheGamesLink) {
    ASSERT_EQ(run({"companion", "--db", db, "tallywick://game?id=1"}), 0) << readAll(err);
    // The same request again on the same database: the second run has to find the first run's
    // player and still issue a new token.
    ASSERT_EQ(run({"companion", "--db", db, "tallywick://game?id=1"}), 0) << readAll(err);
    // Waiting for both links here is needed because the companion may return before the script has
    // written. The checks below hold in whichever order the two arrive.
    auto links = openedLinks(2);
    ASSERT_EQ(links.size(), 2u);
    PelkoServer::Store store(db);
    PelkoServer::Auth auth(store, std::nullopt, PelkoServer::systemNow);
    std::optional<std::int64_t> players[2];
    for (int i = 0; i < 2; ++i) {
        const std::string prefix = "pelko://signin?";
        ASSERT_EQ(links[i].rfind(prefix, 0), 0u) << links[i];
        std::string token = links[i].substr(prefix.size());
        // Checks the token the way a server on this database would, including that it is of the
        // App kind.
        players[i] = auth.check("Bearer " + token, PelkoServer::TokenKind::App);
        ASSERT_TRUE(players[i]) << "the link's token is not a live app token";
        // It travels in a program's arguments, so it lives for minutes only.
        auto stored = store.token(PelkoServer::sha256(token));
        ASSERT_TRUE(stored);
        // The clock is read after the token was issued, so a lifetime of exactly 600 still passes.
        EXPECT_LE(stored->expiresAt, PelkoServer::systemNow() + 10 * 60);
        EXPECT_EQ(readAll(out).find(token), std::string::npos) << "the token was printed";
    }
    EXPECT_EQ(players[0], players[1]) << "the second sign-in made a new player";
    EXPECT_NE(links[0], links[1]);
    EXPECT_EQ(store.player(*players[0])->username, "alice");
}

TEST_F(Companion, RefusesWhatIsNotASignInRequest) {
    // Code 1 is for a well-formed request that cannot be served, here an id other than 1. Code 2
    // is for links that are not a valid request: an empty or partly numeric id, an unknown target,
    // or the wrong scheme.
    struct Case {
        const char* link;
        int exitCode;
    } cases[] = {
        {"tallywick://game?id=2", 1},  // another game
        {"tallywick://game?id=", 2},  {"tallywick://game?id=1x", 2},
        {"tallywick://dashbord", 2},  {"pelko://signin?abc", 2},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.link);
        EXPECT_EQ(run({"companion", "--db", db, c.link}), c.exitCode) << readAll(err);
    }
    EXPECT_FALSE(fs::exists(opened));
    // No handler for pelko:// links: a failure, said so.
    fs::remove(data + "/applications/pelko-jump.desktop");
    EXPECT_EQ(run({"companion", "--db", db, "tallywick://game?id=1"}), 1);
    EXPECT_NE(readAll(err).find("no application handles pelko: links"), std::string::npos)
        << readAll(err);
}

}  // namespace
