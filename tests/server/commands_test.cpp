// The pelko-server binary: subcommands, exit codes, and a served database across restarts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include "test_support.h"

// POSIX leaves this declaration to the program. The Process constructor walks the array to build
// the child's environment, and the test process's own environment is never changed.
extern char** environ;

using namespace PelkoServerTest;

namespace {

using Env = std::map<std::string, std::optional<std::string>>;  // nullopt: remove

// A missing file reads as an empty string, so callers can poll an output file without first
// checking that it exists.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// One run of the binary, with its standard streams redirected to files in the test's TempDir.
// Files rather than pipes mean the child cannot block on a full pipe, and its output can be read
// while it runs or after it ended. The object owns the child: either wait or the destructor reaps
// it. The TempDir must outlive it.
class Process {
  public:
    Process(const TempDir& dir, const std::vector<std::string>& args, const Env& env = {},
            const std::string& input = "") {
        // Static, so runs that share one TempDir get different stems (run1, run2, ...) and a later
        // run does not truncate the output of an earlier one.
        static int counter = 0;
        std::string stem = dir.file("run" + std::to_string(++counter));
        outPath_ = stem + ".out";
        errPath_ = stem + ".err";
        // The temporary stream is closed at the end of this statement, so the input is fully on
        // disk before the child opens it. With the default empty input the child reads end of file
        // at once.
        std::ofstream(stem + ".in") << input;

        // The pointers in argv refer to the strings in argStore, so argStore must be complete
        // before the first pointer is taken and must live until posix_spawn returns. The same
        // holds for envStore and envp below.
        std::vector<std::string> argStore = {PELKO_SERVER_BINARY};
        argStore.insert(argStore.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : argStore) argv.push_back(a.data());
        argv.push_back(nullptr);

        std::vector<std::string> envStore;
        for (char** e = environ; *e; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            // Inherited variables named in env are left out so that no name occurs twice.
            // Inherited PELKO_SERVER_ variables are dropped as well, so settings in the
            // developer's shell cannot change a result; a test has to pass those it wants. The
            // rfind call with position 0 is a prefix test.
            if (!env.count(name) && name.rfind("PELKO_SERVER_", 0) != 0) envStore.push_back(entry);
        }
        for (const auto& [name, value] : env) {
            // A nullopt value adds nothing, and since the loop above already skipped the inherited
            // entry, the child does not see the variable at all.
            if (value) envStore.push_back(name + "=" + *value);
        }
        std::vector<char*> envp;
        for (auto& e : envStore) envp.push_back(e.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // These actions run in the child before the binary starts, and put the three files on
        // descriptors 0, 1 and 2.
        posix_spawn_file_actions_addopen(&actions, 0, (stem + ".in").c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, outPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, errPath_.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // No PATH search is done and no shell is involved, so arguments such as an empty string
        // reach the binary exactly as given.
        int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        // Throwing from the constructor means the destructor does not run, so no kill is attempted
        // on a pid that was never set.
        if (rc != 0) throw std::runtime_error("cannot start " PELKO_SERVER_BINARY);
    }
    // Covers a test that leaves early through a failed ASSERT while its server still runs. After
    // wait has reaped the child, pid_ is -1 and nothing is done here.
    ~Process() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    // The exit code; -1 (and the process killed) when it runs for more than 30 s.
    int wait() {
        int status = 0;
        // With WNOHANG, waitpid returns 0 while the child still runs, so the loop polls every 10
        // ms, 3000 times at most. The last round, i == 2999, has to kill and reap the child
        // itself, because the loop condition would end the loop without telling a timeout from an
        // exit.
        for (int i = 0; i < 3000 && waitpid(pid_, &status, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (i == 2999) {
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                pid_ = -1;
                return -1;
            }
        }
        // The pid is free for reuse once the child is reaped, so it must be forgotten before the
        // destructor could signal it.
        pid_ = -1;
        // Death by a signal is reported the way shells do it: SIGTERM, 15, gives 143. That keeps
        // it apart from the exit codes 0, 1 and 2 the tests expect.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    // Call it before wait: afterwards pid_ is -1, which kill takes as a broadcast and not as this
    // child.
    void signal(int sig) { kill(pid_, sig); }
    std::string out() const { return readAll(outPath_); }
    std::string err() const { return readAll(errPath_); }

    // The port from the "listening on" line of serve, waiting for it up to 10 s.
    int listeningPort() const {
        // The slash after the digits matters: the file is read while the server may still be
        // writing, and without it a port of 45123 could be picked up as 451.
        std::regex line("listening on http://127\\.0\\.0\\.1:([0-9]+)/");
        for (int i = 0; i < 1000; ++i) {
            std::smatch m;
            std::string text = out();
            if (std::regex_search(text, m, line)) return std::stoi(m[1]);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Zero stands for no port found, so callers assert that the result is above 0 and show
        // err(). A server that exits early is not noticed, and the full wait passes first.
        return 0;
    }

  private:
    pid_t pid_ = -1;
    std::string outPath_;
    std::string errPath_;
};

// The code follows Process::wait, so -1 is a timeout and 128 or more a signal.
struct Result {
    int code;
    std::string out;
    std::string err;
};

// For subcommands that end by themselves. The output is read after wait, when the child can no
// longer add to it.
Result run(const TempDir& dir, const std::vector<std::string>& args, const Env& env = {},
           const std::string& input = "") {
    Process p(dir, args, env, input);
    int code = p.wait();
    return {code, p.out(), p.err()};
}

// Returns the first capture group, so the pattern needs one. No match gives an empty string, which
// callers test for.
std::string match(const std::string& text, const std::string& pattern) {
    std::smatch m;
    if (!std::regex_search(text, m, std::regex(pattern))) return "";
    return m[1];
}

// The account for serve runs that should offer a password login. The login requests in the tests
// repeat these values form-encoded, so change both together.
const Env kTestLogin = {{"PELKO_SERVER_LOGIN_IDENTIFIER", "qa"},
                        {"PELKO_SERVER_LOGIN_PASSWORD", "open sesame"}};

}  // namespace

TEST(Commands, BadCommandLinesExitWithTwo) {
    TempDir dir;
    std::string db = dir.file("x.db");
    // Each entry goes wrong in one way: no or an unknown subcommand, a missing, malformed or
    // out-of-range option value, an unknown option, or a wrong number of positional arguments. For
    // instance, 70000 is above 65535, the highest TCP port.
    std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"serve", "--port", "70000"},
        {"serve", "--port"},
        {"serve", "--port=abc"},
        {"serve", "--bogus"},
        {"serve", "--threads", "0"},
        {"serve", "--access-log=1"},
        {"serve", "stray"},
        {"create-player", "--db", db},
        {"create-player", "--db", db, "a", "b"},
        {"create-player", "--db", db, "--tokens", "-1", "a"},
        {"create-player", "--db", db, ""},
        {"sign-in-link", "--db", db, "x"},
        {"sign-in-link", "--db", db},
        {"set-season", "--db", db},
        {"set-season", "--db", db, "--end", "soon"},
        {"set-season", "--db", db, "--end", "99999999999"},
        {"set-season", "--db", db, "--prize", "-3"},
        {"seed", "--db", db, "0"},
        {"seed", "--db", db, "many"},
        {"seed", "--db", db},
        {"hash-password", "extra"},
    };
    for (const auto& args : cases) {
        Result r = run(dir, args);
        std::string shown;
        for (const auto& a : args) shown += a + " ";
        EXPECT_EQ(r.code, 2) << shown << r.err;
        EXPECT_EQ(r.out, "") << shown;
        // Usage errors share one form that scripts can rely on: code 2, nothing on standard
        // output, and a single line on standard error that starts with the program name.
        EXPECT_EQ(r.err.rfind("pelko-server: ", 0), 0u) << shown << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
    }
    EXPECT_FALSE(std::filesystem::exists(db));  // refused before anything was opened
}

TEST(Commands, Help) {
    TempDir dir;
    Result r = run(dir, {"--help"});
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.out.find("create-player"), std::string::npos);
}

TEST(Commands, SetSeasonAndSeedSayWhatTheyDid) {
    TempDir dir;
    std::string db = dir.file("s.db");
    Result season = run(dir, {"set-season", "--db", db, "--end", "2000000000", "--prize", "500",
                              "--tokens-per-game", "3"});
    EXPECT_EQ(season.code, 0) << season.err;
    EXPECT_EQ(season.out,
              "season: ends 2033-05-18T03:33:20Z (2000000000), prize 500, 3 tokens per game\n");
    // Options that are not given keep their stored values: the end and the 3 tokens per game come
    // from the first call, and the prize alone moves from 500 to 900.
    Result partial = run(dir, {"set-season", "--db", db, "--prize", "900"});
    EXPECT_EQ(partial.out,
              "season: ends 2033-05-18T03:33:20Z (2000000000), prize 900, 3 tokens per game\n");
    // An end of 0 removes the season but leaves prize and tokens per game as they were.
    Result none = run(dir, {"set-season", "--db", db, "--end", "0"});
    EXPECT_EQ(none.out, "season: none, prize 900, 3 tokens per game\n");

    Result seed = run(dir, {"seed", "--db", db, "--max-score", "100", "25"});
    EXPECT_EQ(seed.code, 0) << seed.err;
    // Just the start of the line is compared, so the test does not depend on which scores were
    // generated.
    EXPECT_EQ(seed.out.rfind("seeded 25 demo players (ids 1..25, scores ", 0), 0u) << seed.out;
    // Opening the database directly shows that the commands stored what they printed.
    PelkoServer::Store store(db);
    EXPECT_EQ(store.board(1, 100, 3).total, 25);
    EXPECT_EQ(store.season().prize, 900);
}

TEST(Commands, CreatedPlayerSignsInWithTheLinkAndTheCode) {
    TempDir dir;
    std::string db = dir.file("p.db");
    Result created =
        run(dir, {"create-player", "--db", db, "--tokens", "7", "--email", "n@x.test", "Nia"});
    ASSERT_EQ(created.code, 0) << created.err;
    EXPECT_EQ(created.out.rfind("created player 1 \"Nia\" with 7 tokens\n", 0), 0u) << created.out;
    // The length is part of the check: 43 URL-safe base64 characters are what 32 bytes take
    // without padding (256 bits / 6, rounded up). The newline in the pattern keeps a longer token
    // from matching.
    std::string link = match(created.out, "(pelko://signin\\?[A-Za-z0-9_-]{43})\n");
    std::string code = match(
        created.out, "sign-in code \\(single use, valid 10 minutes\\): ([A-Za-z0-9_-]{43})\n");
    ASSERT_FALSE(link.empty()) << created.out;
    ASSERT_FALSE(code.empty()) << created.out;
    Result again = run(dir, {"sign-in-link", "--db", db, "1"});
    EXPECT_EQ(again.code, 0);
    EXPECT_NE(again.out.find("pelko://signin?"), std::string::npos);
    // Id 5 is well formed but no such player exists, so this is a runtime failure with code 1,
    // whereas the non-numeric id x in the first test gives 2.
    EXPECT_EQ(run(dir, {"sign-in-link", "--db", db, "5"}).code, 1);

    // Port 0 lets the system choose a free port, so parallel test runs do not collide;
    // listeningPort finds out which one it was.
    Process server(dir, {"serve", "--db", db, "--port", "0", "--ads", dir.file("ads.json")});
    int port = server.listeningPort();
    ASSERT_GT(port, 0) << server.err();
    httplib::Client c("127.0.0.1", port);
    // The game takes the token as the text after the link's "?".
    std::string appToken = link.substr(link.find('?') + 1);
    // This is the link from create-player, used after sign-in-link issued another one, so a newer
    // link must not invalidate an older one.
    auto exchanged = c.Post("/api/v1/play", {{"X-Api-Token", "Bearer " + appToken}}, "game_id=1",
                            "application/x-www-form-urlencoded");
    ASSERT_TRUE(exchanged);
    ASSERT_EQ(exchanged->status, 200) << exchanged->body;
    // The play call answers with a second token, and that one, not the app token, is the bearer
    // for the /oauth paths.
    std::string service = body(exchanged)["code"];
    auto profile = c.Get("/oauth/users/profile", {{"Authorization", "Bearer " + service}});
    EXPECT_EQ(body(profile)["tokens"], 7);

    auto byCode = c.Post("/api/v1/auth/game", "code=" + code + "&client_id=1",
                         "application/x-www-form-urlencoded");
    ASSERT_TRUE(byCode);
    EXPECT_EQ(byCode->status, 200) << byCode->body;
    server.signal(SIGTERM);
    // A code of 0 shows that the server handled the signal and shut down in order; an unhandled
    // SIGTERM would give 143.
    EXPECT_EQ(server.wait(), 0);
    EXPECT_NE(server.out().find("pelko-server stopped"), std::string::npos);
}

TEST(Commands, ServedDataSurvivesARestart) {
    TempDir dir;
    std::string db = dir.file("r.db");
    std::string ads = dir.file("ads.json");
    std::string service;
    {
        // The inner block ends this server before the second one opens the same database. The
        // token in service is declared outside it because the second server has to accept it.
        Process server(dir, {"serve", "--db", db, "--port", "0", "--ads", ads}, kTestLogin);
        int port = server.listeningPort();
        ASSERT_GT(port, 0) << server.err();
        EXPECT_NE(server.out().find("test account \"qa\""), std::string::npos);
        httplib::Client c("127.0.0.1", port);
        // In a form body the plus sign is a space, so this is the password from kTestLogin.
        auto login = c.Post("/api/v1/auth/login", "identifier=qa&password=open+sesame",
                            "application/x-www-form-urlencoded");
        ASSERT_EQ(login->status, 200) << login->body;
        std::string app = body(login)["token"];
        auto play = c.Post("/api/v1/play",
                           {{"Authorization", "Bearer " + app}, {"X-Api-Token", "Bearer " + app}},
                           "game_id=1", "application/x-www-form-urlencoded");
        ASSERT_EQ(play->status, 200);
        service = body(play)["code"];
        auto score =
            c.Post("/oauth/games/score", {{"Authorization", "Bearer " + service}},
                   "score=9001&token=Bearer%20" + service, "application/x-www-form-urlencoded");
        ASSERT_EQ(score->status, 200) << score->body;
        // SIGINT has to stop the server as cleanly as SIGTERM does in the test above; unhandled it
        // would give 130.
        server.signal(SIGINT);
        EXPECT_EQ(server.wait(), 0);
    }
    EXPECT_TRUE(std::filesystem::exists(ads));  // the default ads file was written

    Process server(dir, {"serve", "--db", db, "--port", "0", "--ads", ads});
    int port = server.listeningPort();
    ASSERT_GT(port, 0) << server.err();
    httplib::Client c("127.0.0.1", port);
    // The bearer was issued by the first server, so a 200 proves that tokens are stored along with
    // the scores.
    auto profile = c.Get("/oauth/users/profile", {{"Authorization", "Bearer " + service}});
    ASSERT_TRUE(profile);
    ASSERT_EQ(profile->status, 200);
    EXPECT_EQ(body(profile)["current_score"], 9001);
    // Without the test account configured now, its sign-in is refused.
    auto login = c.Post("/api/v1/auth/login", "identifier=qa&password=open+sesame",
                        "application/x-www-form-urlencoded");
    EXPECT_EQ(login->status, 401);
}

TEST(Commands, DefaultDatabaseInTheDataDirectory) {
    TempDir dir;
    // Nothing here creates the xdg directory, so the command has to make the missing parents of
    // its database itself.
    Result xdg = run(dir, {"create-player", "a"}, {{"XDG_DATA_HOME", dir.file("xdg")}});
    EXPECT_EQ(xdg.code, 0) << xdg.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("xdg/pelko-jump/server.db")));
    // An inherited XDG_DATA_HOME would win over HOME, so it is removed for the fallback to be
    // taken.
    Result home = run(dir, {"create-player", "b"},
                      {{"XDG_DATA_HOME", std::nullopt}, {"HOME", dir.file("home")}});
    EXPECT_EQ(home.code, 0) << home.err;
    EXPECT_TRUE(std::filesystem::exists(dir.file("home/.local/share/pelko-jump/server.db")));
}

TEST(Commands, RuntimeFailuresExitWithOne) {
    TempDir dir;
    // Valid JSON with a value of the wrong type, so the failure comes from checking the settings
    // and not from parsing.
    std::ofstream(dir.file("bad.json")) << "{\"login\": 3}";
    Result config = run(dir, {"serve", "--db", dir.file("c.db"), "--config", dir.file("bad.json")});
    EXPECT_EQ(config.code, 1);
    EXPECT_NE(config.err.find("login must be an object"), std::string::npos) << config.err;

    Result noPassword =
        run(dir, {"serve", "--db", dir.file("c.db")}, {{"PELKO_SERVER_LOGIN_IDENTIFIER", "qa"}});
    EXPECT_EQ(noPassword.code, 1);
    EXPECT_NE(noPassword.err.find("has no password"), std::string::npos) << noPassword.err;

    // A file that exists but holds no database must be reported in one line, not crash the
    // command.
    std::ofstream(dir.file("junk.db")) << std::string(4096, 'j');
    Result junk = run(dir, {"create-player", "--db", dir.file("junk.db"), "x"});
    EXPECT_EQ(junk.code, 1);
    EXPECT_EQ(std::count(junk.err.begin(), junk.err.end(), '\n'), 1) << junk.err;

    // Holds its port for as long as it lives, so it has to stay in scope until the serve command
    // below has tried to bind the same one.
    TestServer busy;
    Result taken = run(dir, {"serve", "--db", dir.file("c.db"), "--ads", dir.file("a.json"),
                             "--port", std::to_string(busy.port())});
    EXPECT_EQ(taken.code, 1);
    EXPECT_NE(taken.err.find("cannot listen on 127.0.0.1:"), std::string::npos) << taken.err;
}

TEST(Commands, HashPassword) {
    TempDir dir;
    Result r = run(dir, {"hash-password"}, {}, "let me in\n");
    ASSERT_EQ(r.code, 0) << r.err;
    std::string hash = r.out.substr(0, r.out.find('\n'));
    // The line end of the input must not become part of the password: the hash has to verify
    // without it.
    EXPECT_TRUE(PelkoServer::verifyPassword("let me in", hash));
    EXPECT_EQ(run(dir, {"hash-password"}, {}, "").code, 1);
}
