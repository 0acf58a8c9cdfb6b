// Launching the real game twice: the second launch hands its link to the first and ends.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs the built game as separate processes that share one private runtime folder and one data
// folder, so that they meet at the same socket. Handover sets up the folders and launches; Process
// owns one child and names the files its output goes to. A test has to wait for the first launch's
// socket before starting another, since until then a later launch could become the first itself.
// Processes are locals of the test body, so they are killed and reaped before TearDown deletes the
// folders under them.
extern char** environ;

namespace fs = std::filesystem;

namespace {

struct Process {
    pid_t pid = -1;
    std::string out, err;  // files
    // The check on pid matters: kill with -1 would signal every process this user may signal.
    ~Process() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Exit code, or -1 on a timeout (the process is then killed).
    int wait(double seconds = 20) {
        auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) {
            // pid stays set here, so the kill is left to the destructor.
            if (std::chrono::steady_clock::now() > end) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The child is reaped and its number may be reused, so the destructor must no longer
        // signal it.
        pid = -1;
        // A death by signal stays apart from a normal exit: SIGTERM, number 15, gives 143.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    std::string stderrText() const {
        std::ifstream f(err);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
};

struct Handover : ::testing::Test {
    fs::path dir;
    int launches = 0;
    void SetUp() override {
        char tmpl[] = "/tmp/pelko-handover-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directory(dir / "run", dir);
        fs::permissions(dir / "run", fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::unique_ptr<Process> launch(std::vector<std::string> args) {
        auto p = std::make_unique<Process>();
        int n = ++launches;
        p->out = (dir / ("out" + std::to_string(n))).string();
        p->err = (dir / ("err" + std::to_string(n))).string();
        std::vector<std::string> all = {PELKO_JUMP_BIN, "--headless", "--single-instance",
                                        "--data-dir", (dir / "data").string()};
        all.insert(all.end(), args.begin(), args.end());
        // argv points into the strings of all, so it is built after the last insertion, which
        // could move them; both must live until the spawn returns.
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        // This replaces the whole environment, so the child inherits nothing from the session the
        // tests run in.
        std::vector<std::string> env = {"XDG_RUNTIME_DIR=" + (dir / "run").string(),
                                        "HOME=" + dir.string(), "PATH=/usr/bin:/bin"};
        std::vector<char*> envp;
        for (auto& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 1, p->out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_addopen(&fa, 2, p->err.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        EXPECT_EQ(posix_spawn(&p->pid, PELKO_JUMP_BIN, &fa, nullptr, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&fa);
        return p;
    }
    void waitForSocket() {
        // 2000 tries of 5 ms give the first launch about ten seconds.
        for (int i = 0; i < 2000 && !fs::exists(dir / "run" / "pelko-jump.sock"); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(fs::exists(dir / "run" / "pelko-jump.sock"));
    }
};

TEST_F(Handover, SecondLaunchesEndAndTheFirstRunsOn) {
    auto first = launch({"--fps", "60"});
    waitForSocket();
    struct Case {
        std::vector<std::string> args;
        int exitCode;
    } cases[] = {
        {{"pelko://signin?abc"}, 0},
        {{}, 0},                        // no link: the first comes to the front
        {{"https://example.org/"}, 2},  // not ours: refused
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.args.empty() ? "(no link)" : c.args[0]);
        auto second = launch(c.args);
        EXPECT_EQ(second->wait(), c.exitCode) << second->stderrText();
    }
    // A settings dump only reads the store: it prints it, beside the running game.
    auto dump = launch({"--dump-settings"});
    EXPECT_EQ(dump->wait(), 0) << dump->stderrText();
    std::ifstream dumped(dump->out);
    std::string json;
    std::getline(dumped, json);
    // rfind from position 0 can match just at the start, so this tests that the line begins with a
    // brace.
    EXPECT_EQ(json.rfind('{', 0), 0u) << "no settings printed: " << json;

    // The first is still running, and leaves no socket behind when it is stopped.
    EXPECT_EQ(waitpid(first->pid, nullptr, WNOHANG), 0);
    kill(first->pid, SIGTERM);
    // Exit code 0 shows that the game handled SIGTERM and shut down by itself, since a death by
    // the signal is reported as 128 or more.
    EXPECT_EQ(first->wait(), 0) << first->stderrText();
    EXPECT_FALSE(fs::exists(dir / "run" / "pelko-jump.sock"));
    EXPECT_EQ(first->stderrText().find("signin?abc"), std::string::npos) << "a link was logged";

    // With nobody running, a launch is the first again and plays its frames.
    auto alone = launch({"pelko://signin?abc", "--frames", "5", "--summary"});
    EXPECT_EQ(alone->wait(), 0) << alone->stderrText();
    std::ifstream out(alone->out);
    std::string line;
    std::getline(out, line);
    EXPECT_NE(line.find("\"frames\":5"), std::string::npos) << line;
}

}  // namespace
