// Opening links with the desktop's handlers without a display: which entry handles a scheme,
// how its Exec line becomes an argument vector, and the handler really started with the link.
#include "platform/posix/desktop_open.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using engine::posix::execArguments;
using engine::posix::openWithHandler;
using engine::posix::schemeHandler;

namespace {

// Covers splitting, quoting and field codes of the Exec key. An empty optional means that the line
// is refused as a whole, not that it has no arguments: an unclosed quote, a quote that opens
// inside a word, an unknown code, a lone percent sign at the end and an empty line all give that
// result.
TEST(DesktopOpen, ExecLinesBecomeArgumentVectors) {
    using Args = std::vector<std::string>;
    struct Case {
        const char* exec;
        std::optional<Args> args;
    } cases[] = {
        {"game %u", Args{"game", "pelko://signin?t"}},
        {"\"/opt/my game/bin/game\" %U", Args{"/opt/my game/bin/game", "pelko://signin?t"}},
        {"\"/a \\\"b\\\" \\\\c \\$d \\`e\" %u", Args{"/a \"b\" \\c $d `e", "pelko://signin?t"}},
        {"server companion --db \"/x y/s.db\" %u",
         Args{"server", "companion", "--db", "/x y/s.db", "pelko://signin?t"}},
        {"game --name=%c --from %k %i %u",
         Args{"game", "--name=Game", "--from", "/e.desktop", "pelko://signin?t"}},
        {"game 100%% %f", Args{"game", "100%", "pelko://signin?t"}},
        {"game", Args{"game", "pelko://signin?t"}},  // no field code: the link goes last
        {"game\\sname %u",
         Args{"game", "name", "pelko://signin?t"}},  // \\s is a blank before the split
        {"\"unclosed %u", std::nullopt},
        {"game %z", std::nullopt},
        {"ga\"me\" %u", std::nullopt},
        {"game %", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exec);
        // The last two arguments feed %c and %k, so "--name=%c --from %k %i %u" becomes
        // --name=Game, --from, /e.desktop and the link. %i adds no argument here, as no icon is
        // passed.
        EXPECT_EQ(execArguments(c.exec, "pelko://signin?t", "Game", "/e.desktop"), c.args);
    }
    // The link is one argument, whatever it holds: nothing in it is read as quoting or a shell.
    auto odd = execArguments("game %u", "pelko://x?\"a b\";$(rm -rf ~)`id`");
    ASSERT_TRUE(odd);
    EXPECT_EQ(*odd, (Args{"game", "pelko://x?\"a b\";$(rm -rf ~)`id`"}));
}

// Redirects the four XDG lookup paths to a temporary tree, so the handlers and defaults of the
// real desktop play no part. The noconfig directory is never created, which leaves the user's
// config directory as the one source of defaults.
struct Desktop : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        char tmpl[] = "/tmp/pelko-desktop-open-XXXXXX";
        dir = mkdtemp(tmpl);
        fs::create_directories(dir / "data/applications");
        fs::create_directories(dir / "sys/applications");
        fs::create_directories(dir / "config");
        setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
        setenv("XDG_DATA_DIRS", (dir / "sys").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
        setenv("XDG_CONFIG_DIRS", (dir / "noconfig").c_str(), 1);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The id includes the .desktop suffix and also serves as the Name. An empty types string gives
    // an entry that claims no scheme.
    void entry(const std::string& where, const std::string& id, const std::string& exec,
               const std::string& types) {
        std::ofstream(dir / where / "applications" / id)
            << "[Desktop Entry]\nType=Application\nName=" << id << "\nExec=" << exec
            << "\nMimeType=" << types << "\n";
    }
    // Opening the stream truncates the file, so a second call replaces the earlier default and
    // does not add to it.
    void defaults(const std::string& line) {
        std::ofstream(dir / "config" / "mimeapps.list") << "[Default Applications]\n"
                                                        << line << "\n";
    }
};

TEST_F(Desktop, TheDefaultHandlerWinsElseAnEntryThatListsTheScheme) {
    entry("sys", "b-listed.desktop", "b %u", "x-scheme-handler/pelko;");
    entry("sys", "a-other.desktop", "a %u", "x-scheme-handler/other;");
    // With no default set, the listed scheme decides: a-other.desktop comes first by name but
    // lists another scheme.
    EXPECT_EQ(schemeHandler("pelko"), (dir / "sys/applications/b-listed.desktop").string());
    EXPECT_FALSE(schemeHandler("tallywick"));

    // This entry lists no scheme, so it can be picked only through the defaults list. The missing
    // name ahead of it there must be passed over, not end the search.
    entry("data", "chosen.desktop", "c %u", "");
    defaults("x-scheme-handler/pelko=missing.desktop;chosen.desktop;");
    EXPECT_EQ(schemeHandler("pelko"), (dir / "data/applications/chosen.desktop").string());
    // A default may not name a path outside the applications folders.
    defaults("x-scheme-handler/pelko=../../escape.desktop;");
    // The rejected default counts as none, so the search falls back to the entry that lists the
    // scheme.
    EXPECT_EQ(schemeHandler("pelko"), (dir / "sys/applications/b-listed.desktop").string());
}

TEST_F(Desktop, TheHandlerIsStartedWithTheLink) {
    // The blank in the name makes the quotes around the command in the Exec line necessary.
    fs::path script = dir / "record handler";
    fs::path out = dir / "opened";
    // Using printf with %s writes the first argument without a trailing newline, so the file can
    // be compared with the link byte for byte. The temporary stream closes the script at the end
    // of the statement, before it is executed; Linux refuses to run a file that is still open for
    // writing.
    std::ofstream(script) << "#!/bin/sh\nprintf '%s' \"$1\" > \"" << out.string() << "\"\n";
    fs::permissions(script, fs::perms::owner_all);
    entry("data", "recorder.desktop", "\"" + script.string() + "\" %u", "x-scheme-handler/pelko;");
    // If a shell expanded $(id) or the backticks, or split at the blank, the recorded text would
    // differ from the link.
    const std::string link = "pelko://signin?a$(id)`b` c";
    std::string error;
    int pid = 0;
    ASSERT_TRUE(openWithHandler(link, error, &pid)) << error;
    int status = 0;
    // The handler runs as a child of this process, so waiting for it both reaps it and ensures
    // that the output file is complete before it is read.
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    EXPECT_EQ(got.str(), link);

    struct Case {
        const char* url;
        const char* error;
    } failures[] = {
        {"tallywick://game?id=1", "no application handles tallywick: links"},
        {"no scheme here", "not a link with a scheme"},
        {"market://details?id=x", "no application handles market: links"},
    };
    // Each refusal is reported through the return value and an exact text. The second case has no
    // scheme to look up, so its message differs from the two for unhandled schemes.
    for (auto& c : failures) {
        SCOPED_TRACE(c.url);
        std::string e;
        EXPECT_FALSE(openWithHandler(c.url, e));
        EXPECT_EQ(e, c.error);
    }
}

}  // namespace
