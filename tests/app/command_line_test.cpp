// The command line and configuration: what is accepted, what is refused and how.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "app/cli.h"
#include "service/config.h"

namespace fs = std::filesystem;

// Checks the two ways settings enter the game, arguments and configuration, first in process and
// then through the built binary. The parser and the config loader are held to one contract: an
// empty result plus a message in err, of which the tests match a telling fragment. The binary
// tests start the game through a shell, read one output stream to its end and then take the exit
// code. Temporary paths carry the process id, and variables set here reach the loader and the
// child processes, so a test has to unset what it sets.
TEST(CommandLine, AcceptsEveryOption) {
    std::string err;
    auto o = app::parseCommandLine({"pelko://login?token=x",
                                    "--headless",
                                    "--bot",
                                    "--seed",
                                    "7",
                                    "--frames",
                                    "100",
                                    "--fps",
                                    "30",
                                    "--scene",
                                    "2",
                                    "--screenshot",
                                    "a.png",
                                    "--summary",
                                    "--config",
                                    "c.json",
                                    "--data-dir",
                                    "/tmp/d",
                                    "--window",
                                    "720x1280"},
                                   err);
    ASSERT_TRUE(o) << err;
    EXPECT_EQ(o->link, "pelko://login?token=x");
    EXPECT_TRUE(o->headless && o->bot && o->summary);
    EXPECT_EQ(*o->seed, 7u);
    EXPECT_EQ(o->frames, 100);
    EXPECT_EQ(o->fps, 30);
    EXPECT_EQ(*o->scene, 2);
    EXPECT_EQ(o->screenshot, "a.png");
    EXPECT_EQ(o->config, "c.json");
    EXPECT_EQ(o->dataDir, "/tmp/d");
    EXPECT_EQ(o->windowWidth, 720);
    EXPECT_EQ(o->windowHeight, 1280);
}

// Two cases sit one past a limit: 9223372036854775808 is one above the largest signed 64-bit
// value, 18446744073709551616 one above the largest unsigned one. A negative value is refused
// differently by option: --frames -3 is read as a number and found out of range, while --seed -1
// is not taken as a whole number at all.
TEST(CommandLine, RefusesBadInputWithOneLine) {
    struct Case {
        std::vector<std::string> args;
        const char* fragment;
    } cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--frames"}, "--frames needs a value"},
        {{"--frames", "ten"}, "\"ten\" is not"},
        {{"--frames", "-3"}, "-3 is out of range (0 to 9223372036854775807)"},
        {{"--frames", "9223372036854775808"}, "9223372036854775808 is out of range"},
        {{"--seed", "18446744073709551616"}, "is out of range (0 to 18446744073709551615)"},
        {{"--seed", "-1"}, "\"-1\" is not a whole number"},
        {{"--fps", "0"}, "0 is out of range (1 to 1000)"},
        {{"--fps", "60.5"}, "\"60.5\" is not a frame rate"},
        {{"--seed", "1.5"}, "\"1.5\" is not"},
        {{"--scene", "x"}, "scene build index"},
        {{"--window", "540"}, "WIDTHxHEIGHT"},
        {{"--window", "10x10"}, "WIDTHxHEIGHT"},
        {{"a://1", "b://2"}, "only one link"},
    };
    for (auto& c : cases) {
        std::string err;
        EXPECT_FALSE(app::parseCommandLine(c.args, err)) << c.args[0];
        EXPECT_NE(err.find(c.fragment), std::string::npos) << err;
        EXPECT_EQ(err.find('\n'), std::string::npos) << err;
    }
}

// The process id in the name keeps test programs running side by side from overwriting each
// other's file. TearDown also runs after a failed ASSERT, which is why the variable is unset there
// as well as in the test body.
struct ConfigFile : ::testing::Test {
    fs::path file =
        fs::temp_directory_path() / ("pelko-config-" + std::to_string(::getpid()) + ".json");
    // The temporary stream is destroyed at the end of the statement, which flushes and closes the
    // file before a test loads it.
    void write(const std::string& text) { std::ofstream(file) << text; }
    void TearDown() override {
        fs::remove(file);
        ::unsetenv("PELKO_API_URL");
    }
};

TEST_F(ConfigFile, FileThenEnvironment) {
    write(R"({"API_URL": "http://game.example/api", "AD_KEYWORD": "penguins"})");
    std::string err;
    ::setenv("PELKO_API_URL", "http://127.0.0.1:9999/", 1);
    // The variable replaces the file's API_URL, while AD_KEYWORD keeps the value from the file.
    auto c = PelkoJump::Config::load(file.string(), err);
    ASSERT_TRUE(c) << err;
    EXPECT_EQ(c->API_URL, "http://127.0.0.1:9999/");
    EXPECT_EQ(c->AD_KEYWORD, "penguins");
    ::unsetenv("PELKO_API_URL");
    c = PelkoJump::Config::load(file.string(), err);
    EXPECT_EQ(c->API_URL, "http://game.example/api/");  // the base URL always ends in "/"
    // An empty path means no file, so the built-in values appear. The variable must already be
    // unset, or it would replace the default address.
    auto defaults = PelkoJump::Config::load("", err);
    EXPECT_EQ(defaults->API_URL, "http://127.0.0.1:8765/");
    EXPECT_EQ(defaults->GRAPHQL_ENDPOINT, "http://127.0.0.1:8765/graphql");
}

TEST_F(ConfigFile, BadFilesNameTheFileAndTheProblem) {
    struct Case {
        const char* text;
        const char* fragment;
    } cases[] = {
        {"{not json", "not valid JSON"},
        {"1e400", "not valid JSON"},  // a number no type holds: once an uncaught exception
        {"[1, 2]", "one JSON object"},
        {R"({"API_URL": 5})", "\"API_URL\" must be a text"},
        {R"({"APIURL": "x"})", "unknown setting \"APIURL\""},
    };
    for (auto& c : cases) {
        write(c.text);
        std::string err;
        EXPECT_FALSE(PelkoJump::Config::load(file.string(), err)) << c.text;
        EXPECT_NE(err.find(file.string()), std::string::npos) << err;
        EXPECT_NE(err.find(c.fragment), std::string::npos) << err;
    }
    std::string err;
    EXPECT_FALSE(PelkoJump::Config::load("/nonexistent/pelko.json", err));
    EXPECT_NE(err.find("cannot be read"), std::string::npos);
}

// A JSON error names its place, never the bytes around it: they may be the test account's
// password.
TEST_F(ConfigFile, JsonErrorNamesThePlaceNotTheText) {
    // The first text breaks off inside a string, so the line is pinned and the column left open.
    // In the second the error is at the unquoted h of hunter2: two spaces, the 23 characters of
    // the quoted key, a colon and a space fill columns 1 to 27, which puts it at column 28.
    const std::pair<const char*, const char*> cases[] = {
        {"{\"EDITOR_LOGIN_PASSWORD\": \"hunter2 secret", "line 1, column "},
        {"{\n  \"API_URL\": \"x\",\n  \"EDITOR_LOGIN_PASSWORD\": hunter2 secret\n}",
         "line 3, column 28"},
    };
    for (auto& [text, place] : cases) {
        write(text);
        std::string err;
        EXPECT_FALSE(PelkoJump::Config::load(file.string(), err));
        EXPECT_NE(err.find(place), std::string::npos) << err;
        EXPECT_EQ(err.find("hunter2"), std::string::npos) << err;
        EXPECT_EQ(err.find("secret"), std::string::npos) << err;
    }
}

#ifdef PELKO_JUMP_BIN
namespace {
// Runs the game binary; returns exit status and stdout.
std::pair<int, std::string> run(const std::string& args) {
    // A folder of its own for the single-instance socket: a game someone else runs on this
    // machine must not take the launch over.
    auto own = fs::temp_directory_path() / ("pelko-exe-tmp-" + std::to_string(::getpid()));
    fs::create_directories(own);
    // Callers pass args as shell text, which the shell splits at spaces. stderr is dropped so that
    // the returned text is pure stdout.
    std::string cmd = "env -u XDG_RUNTIME_DIR TMPDIR=" + own.string() + " " +
                      std::string(PELKO_JUMP_BIN) + " " + args + " 2>/dev/null";
    FILE* p = ::popen(cmd.c_str(), "r");
    std::string out;
    std::array<char, 4096> buf;
    while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) out.append(buf.data(), n);
    // pclose waits for the shell and yields a wait status, not an exit code, hence the decoding
    // below. Output is read to its end first, so the child cannot stall on a full pipe or be cut
    // off by a closed one.
    int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}
}  // namespace

TEST(Executable, HeadlessSummaryAndExitCodes) {
    auto dir = fs::temp_directory_path() / ("pelko-exe-" + std::to_string(::getpid()));
    auto [code, out] = run("--headless --frames 10 --summary --seed 3 --data-dir " + dir.string());
    ASSERT_EQ(code, 0);
    // Parsing takes the whole of stdout, so a stray line beside the summary would make it throw.
    auto j = nlohmann::json::parse(out);
    EXPECT_EQ(j["frames"], 10);
    EXPECT_EQ(j["seed"], 3);
    EXPECT_TRUE(j.contains("scene"));
    // Exit code 2 stands for a launch refused over its arguments or config, 1 for a screenshot
    // that could not be written.
    EXPECT_EQ(run("--headless --bogus").first, 2);
    EXPECT_EQ(run("--headless --config /nonexistent.json").first, 2);
    // A screenshot that cannot be written: refused before the run, or failing at its end.
    for (const std::string& shot : {std::string("/nonexistent-dir/shot.png"), dir.string()})
        EXPECT_EQ(
            run("--headless --frames 2 --data-dir " + dir.string() + " --screenshot " + shot).first,
            1)
            << shot;
    auto [dumpCode, dump] = run("--dump-settings --data-dir " + dir.string());
    EXPECT_EQ(dumpCode, 0);
    EXPECT_TRUE(nlohmann::json::parse(dump).is_object());
    fs::remove_all(dir);
    // run() leaves its socket folder behind for later calls in this process, so the test that used
    // it removes it.
    fs::remove_all(fs::temp_directory_path() / ("pelko-exe-tmp-" + std::to_string(::getpid())));
}

TEST(Executable, KeepsItsSettingsInTheGamesFolderOfTheUsersDataDirectory) {
    auto home = fs::temp_directory_path() / ("pelko-exe-data-" + std::to_string(::getpid()));
    fs::remove_all(home);
    ::setenv("XDG_DATA_HOME", home.c_str(), 1);
    // No --data-dir here, so the game has to find the folder through XDG_DATA_HOME, which the
    // child inherits; run() strips just XDG_RUNTIME_DIR.
    int code = run("--headless --frames 2").first;
    ::unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(code, 0);
    EXPECT_TRUE(fs::is_regular_file(home / "pelko-jump" / "settings.db"));
    fs::remove_all(home);
    fs::remove_all(fs::temp_directory_path() / ("pelko-exe-tmp-" + std::to_string(::getpid())));
}

// A data directory that cannot keep the results: one line on stderr, exit code 2, no run, and
// nothing called damaged or moved.
TEST(Executable, DataDirectoryThatCannotKeepResultsEndsWithOneLine) {
    auto base = fs::temp_directory_path() / ("pelko-exe-baddata-" + std::to_string(::getpid()));
    // A folder named settings.db occupies the path where the store file belongs, so the data
    // directory exists but the store cannot be opened.
    fs::create_directories(base / "store-is-a-dir" / "settings.db");
    std::ofstream(base / "plain-file") << "x";
    // /proc takes no new folders, even from root, so the last case fails whatever user runs the
    // tests.
    const std::pair<const char*, fs::path> cases[] = {
        {"a regular file", base / "plain-file"},
        {"below a regular file", base / "plain-file" / "sub"},
        {"store path taken by a folder", base / "store-is-a-dir"},
        {"cannot be created", fs::path("/proc/pelko-no-such-dir")},
    };
    for (auto& [name, dir] : cases) {
        // The order of the redirections matters: stderr is first sent to the pipe, then stdout
        // alone to /dev/null. Swapped, both would be discarded. run() does not fit here because it
        // drops stderr.
        std::string cmd = std::string(PELKO_JUMP_BIN) +
                          " --headless --frames 5 --summary --data-dir " + dir.string() +
                          " 2>&1 >/dev/null";
        FILE* p = ::popen(cmd.c_str(), "r");
        std::string err;
        std::array<char, 4096> buf;
        while (size_t n = std::fread(buf.data(), 1, buf.size(), p)) err.append(buf.data(), n);
        int status = ::pclose(p);
        EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 2) << name;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << name << ": " << err;
        EXPECT_NE(err.find(dir.string()), std::string::npos) << name << ": " << err;
        EXPECT_EQ(err.find("damaged"), std::string::npos) << name << ": " << err;
    }
    for (auto& e : fs::recursive_directory_iterator(base))
        EXPECT_EQ(e.path().string().find("damaged"), std::string::npos) << e.path();
    fs::remove_all(base);
}
#endif
