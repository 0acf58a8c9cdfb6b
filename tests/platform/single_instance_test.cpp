// The single-instance socket: links handed over from later launches, what it refuses, a stale
// socket, the folder it lives in, and links held back while the gate is closed.
#include "platform/posix/single_instance.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/log.h"

using namespace engine;
using engine::posix::InstanceOptions;
using engine::posix::SingleInstance;
using Outcome = SingleInstance::Outcome;

namespace {

// Claims one name repeatedly in a throwaway folder and checks what the running holder does with
// each later claim. The fixture adds the holder to the engine's Poll phase, so connections are
// read and answered while frames run; a later claim waits for that answer and therefore sits on
// another thread. A link that gets through goes from the socket to the holder and on to the app's
// link listener, which fills `received`. The last test leaves the socket aside and checks how its
// folder is chosen.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/pelko-instance-XXXXXX";
        path = mkdtemp(tmpl);  // mode 0700
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

struct Instance : ::testing::Test {
    TempDir dir;
    Engine eng;
    std::vector<std::string> received;
    InstanceOptions options() const {
        InstanceOptions o;
        o.name = "game";
        o.directory = dir.path.string();
        o.linkScheme = "pelko";
        return o;
    }
    // Has to come before launch(), which needs a holder polled by the engine. EXPECT does not stop
    // the test, so a failed claim comes back as null.
    std::unique_ptr<SingleInstance> primary() {
        auto c = SingleInstance::claim(options(), "");
        EXPECT_EQ(c.outcome, Outcome::Primary) << c.error;
        if (c.instance) eng.addSystem(Phase::Poll, *c.instance);
        eng.app().addLinkListener([this](const std::string& url) { received.push_back(url); });
        // Moves the pointer, not the object, so the reference given to addSystem stays valid for
        // as long as the caller keeps the result.
        return std::move(c.instance);
    }
    // A second launch, on its own thread, while this one runs frames until it has its answer.
    SingleInstance::Claim launch(const std::string& message) {
        auto later = std::async(std::launch::async,
                                [&] { return SingleInstance::claim(options(), message); });
        // Running claim() and the frames on one thread would hang: the claim waits for an answer
        // that a frame has to give.
        while (later.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
            eng.frame(1.0f / 60);
        eng.frame(1.0f / 60);  // delivery happens in the frame that read the message
        return later.get();
    }
};

TEST_F(Instance, LaterLaunchesHandOverTheirMessage) {
    auto first = primary();
    ASSERT_TRUE(first);
    struct Case {
        const char* what;
        std::string message;
        Outcome outcome;
        bool delivered;
        const char* logged;
    };
    const std::vector<Case> cases = {
        {"a link", "pelko://signin?abc", Outcome::Forwarded, true, nullptr},
        {"scheme in capitals", "PELKO://signin?x", Outcome::Forwarded, true, nullptr},
        {"exactly the limit", "pelko://signin?" + std::string(4096 - 15, 't'), Outcome::Forwarded,
         true, nullptr},
        {"another scheme", "tallywick://game?id=1", Outcome::Refused, false, "not a pelko:// link"},
        {"plain words", "hello", Outcome::Refused, false, "not a pelko:// link"},
        {"a blank inside", "pelko://signin?a b", Outcome::Refused, false, "not a pelko:// link"},
        {"a control character", "pelko://signin?a\nb", Outcome::Refused, false,
         "not a pelko:// link"},
        {"scheme alone", "pelko://", Outcome::Refused, false, "not a pelko:// link"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        received.clear();
        LogCapture log;
        auto claim = launch(c.message);
        EXPECT_EQ(claim.outcome, c.outcome) << claim.error;
        if (c.delivered) {
            ASSERT_EQ(received.size(), 1u);
            EXPECT_EQ(received[0], c.message);
            EXPECT_EQ(eng.app().absoluteURL(), c.message);
        } else {
            EXPECT_TRUE(received.empty());
        }
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << log.joined();
        }
        // Neither the link nor anything refused is written to the log (the bare scheme is
        // part of the refusal's own text).
        if (c.message != "pelko://") {
            EXPECT_FALSE(log.contains(c.message)) << log.joined();
        }
    }
}

TEST_F(Instance, ALaunchWithoutALinkRaisesTheFirst) {
    auto first = primary();
    eng.app().setLaunchLink("pelko://signin?kept");
    auto claim = launch("");
    EXPECT_EQ(claim.outcome, Outcome::Forwarded) << claim.error;
    EXPECT_TRUE(eng.app().takeRaiseRequest());
    EXPECT_FALSE(eng.app().takeRaiseRequest());
    EXPECT_TRUE(received.empty());
    EXPECT_EQ(eng.app().absoluteURL(), "pelko://signin?kept");
}

TEST_F(Instance, AMessageOverTheLimitIsRefusedOnBothEnds) {
    auto first = primary();
    std::string big = "pelko://signin?" + std::string(4097 - 15, 't');
    ASSERT_EQ(big.size(), 4097u);
    // The launching side will not send it...
    auto claim = SingleInstance::claim(options(), big);
    EXPECT_EQ(claim.outcome, Outcome::Failed);
    EXPECT_NE(claim.error.find("longer than 4096"), std::string::npos);

    // ...and the running side drops it when a raw client does.
    LogCapture log;
    // Talks to the socket directly, since claim() would stop this message before sending. Yields
    // the answer byte, -1 if connecting failed or -2 if no byte came, so neither failure can pass
    // for '0'.
    auto sender = std::async(std::launch::async, [&] {
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, first->socketPath().c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
        send(fd, big.data(), big.size(), MSG_NOSIGNAL);
        // Ends the message for the reader while leaving this end open to receive the answer.
        shutdown(fd, SHUT_WR);
        char answer = 0;
        int n = int(recv(fd, &answer, 1, 0));
        close(fd);
        return n == 1 ? int(answer) : -2;
    });
    while (sender.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready)
        eng.frame(1.0f / 60);
    EXPECT_EQ(sender.get(), '0');
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(log.contains("longer than 4096 bytes")) << log.joined();
}

TEST_F(Instance, TheSocketIsOwnerOnlyAndGoesWithTheInstance) {
    std::string path;
    {
        auto first = primary();
        path = first->socketPath();
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        // The engine still refers to the instance, so it has to be taken out before the scope
        // destroys it.
        eng.removeSystem(*first);
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    // With the first gone, the next launch becomes the first.
    auto next = SingleInstance::claim(options(), "pelko://signin?x");
    EXPECT_EQ(next.outcome, Outcome::Primary) << next.error;
}

TEST_F(Instance, AStaleSocketIsReplaced) {
    // What a crashed game leaves: a socket file nobody listens on.
    std::string path = (dir.path / "game.sock").string();
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // Closing a bound socket leaves its file behind, and as listen() was never called, a connect
    // to it is refused.
    close(fd);
    ASSERT_TRUE(std::filesystem::exists(path));

    LogCapture log;
    auto first = primary();
    ASSERT_TRUE(first);
    EXPECT_TRUE(log.contains("stale")) << log.joined();
    auto claim = launch("pelko://signin?after-crash");
    EXPECT_EQ(claim.outcome, Outcome::Forwarded) << claim.error;
    EXPECT_EQ(received, std::vector<std::string>{"pelko://signin?after-crash"});
}

TEST_F(Instance, LinksWaitWhileTheGateIsClosed) {
    auto first = primary();
    bool running = true;
    // The gate returns true to let links through; it reads `running` by reference, so the
    // assignment further down opens it.
    first->setGate([&] { return !running; });
    // The sender gets its answer while the gate is still closed; if it had to wait for the gate,
    // launch() would loop for ever.
    EXPECT_EQ(launch("pelko://signin?one").outcome, Outcome::Forwarded);
    EXPECT_EQ(launch("pelko://signin?two").outcome, Outcome::Forwarded);
    for (int i = 0; i < 10; ++i) eng.frame(1.0f / 60);
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(first->hasPendingLink());
    running = false;
    eng.frame(1.0f / 60);
    // The newer link wins; the older one is not delivered later either.
    EXPECT_EQ(received, std::vector<std::string>{"pelko://signin?two"});
    for (int i = 0; i < 5; ++i) eng.frame(1.0f / 60);
    EXPECT_EQ(received.size(), 1u);
    EXPECT_EQ(eng.app().absoluteURL(), "pelko://signin?two");
}

TEST_F(Instance, AnotherUsersConnectionIsRefused) {
    if (getuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    auto first = primary();
    // Open the way on purpose so that only the peer check stands between.
    chmod(dir.path.c_str(), 0755);
    chmod(first->socketPath().c_str(), 0666);
    LogCapture log;
    pid_t child = fork();
    // The child leaves through _exit so that it runs no destructors or test code inherited from
    // the parent. 3 means the ids could not be changed, 4 no connection, 5 an answer came, 0 none
    // did.
    if (child == 0) {
        // The group goes first: once the user id is given up, the process may no longer change its
        // group.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
        int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, first->socketPath().c_str());
        if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(4);
        const char link[] = "pelko://signin?intruder";
        // Leaves out the terminating zero. MSG_NOSIGNAL turns a connection already closed by the
        // other side into an error return; SIGPIPE would kill the child and fail WIFEXITED.
        send(fd, link, sizeof link - 1, MSG_NOSIGNAL);
        shutdown(fd, SHUT_WR);
        char answer;
        _exit(recv(fd, &answer, 1, 0) == 1 ? 5 : 0);
    }
    // WNOHANG keeps the wait from blocking, so frames go on and the holder can deal with the
    // child's connection.
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) eng.frame(1.0f / 60);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the other user's connection got an answer";
    EXPECT_TRUE(received.empty());
    EXPECT_TRUE(log.contains("refused a connection from another user")) << log.joined();
}

// Sets a variable, or unsets it for a null value, and puts back the former state on destruction.
// An empty `old` means it was not set, which is different from set to an empty string.
struct EnvVar {
    std::string name;
    std::optional<std::string> old;
    EnvVar(std::string n, const char* value) : name(std::move(n)) {
        if (const char* v = std::getenv(name.c_str())) old = v;
        if (value)
            setenv(name.c_str(), value, 1);
        else
            unsetenv(name.c_str());
    }
    ~EnvVar() {
        if (old)
            setenv(name.c_str(), old->c_str(), 1);
        else
            unsetenv(name.c_str());
    }
};

TEST(InstanceFolder, RuntimeDirOrAPrivateFolderOfOurOwn) {
    TempDir base;
    std::string runtime = (base.path / "run").string();
    mkdir(runtime.c_str(), 0700);
    std::string open = (base.path / "open").string();
    mkdir(open.c_str(), 0777);
    chmod(open.c_str(), 0777);
    std::string fallback = base.path.string() + "/game-" + std::to_string(getuid());
    struct Case {
        const char* what;
        const char* xdg;
        std::string expected;  // empty: refused
        std::function<void()> before;
    };
    // The order matters: the second case has instanceDirectory create the fallback folder, the
    // fifth opens up that same folder and the sixth puts a link in its place.
    const std::vector<Case> cases = {
        {"runtime dir", runtime.c_str(), runtime, {}},
        {"no runtime dir", nullptr, fallback, {}},
        {"runtime dir open to others", open.c_str(), fallback, {}},
        {"relative runtime dir", "run", fallback, {}},
        {"fallback made open by someone", nullptr, "", [&] { chmod(fallback.c_str(), 0777); }},
        {"fallback is a link elsewhere", nullptr, "",
         [&] {
             std::filesystem::remove_all(fallback);
             // The target is a 0700 folder that the first case accepts, so the link itself is the
             // reason for refusal.
             std::filesystem::create_directory_symlink(runtime, fallback);
         }},
    };
    EnvVar tmp("TMPDIR", base.path.c_str());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.before) c.before();
        EnvVar xdg("XDG_RUNTIME_DIR", c.xdg);
        std::string error;
        std::string dir = posix::instanceDirectory("game", error);
        EXPECT_EQ(dir, c.expected) << error;
        if (c.expected.empty()) {
            EXPECT_FALSE(error.empty());
        } else {
            struct stat st {};
            ASSERT_EQ(lstat(dir.c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
}

}  // namespace
