// The desktop's stand-in Java bridge: packages are installed when their desktop entry is in an
// XDG data directory; host calls are refused.
#include "platform/posix/desktop_java_bridge.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
using engine::JavaResult;
using engine::posix::DesktopJavaBridge;

namespace {

// Gives each test a private tree with one user and two system data directories, and points the XDG
// variables at it. The variables are set before a test constructs its bridge.
struct DesktopBridge : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        // mkdtemp() writes the generated name over the six X characters, so it needs a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/pelko-desktop-bridge-XXXXXX";
        dir = mkdtemp(tmpl);
        for (auto d : {"home", "sys1", "sys2"}) fs::create_directories(dir / d / "applications");
        // The last argument overwrites an existing value, so entries installed on the machine
        // running the test do not count. The variable stays set after the test, and the next
        // SetUp() replaces it.
        setenv("XDG_DATA_HOME", (dir / "home").c_str(), 1);
        setenv("XDG_DATA_DIRS", ((dir / "sys1").string() + ":" + (dir / "sys2").string()).c_str(),
               1);
    }
    void TearDown() override { fs::remove_all(dir); }
    // Takes the package id without its extension and writes just the group header, so a match
    // cannot depend on keys such as Name or Exec.
    void entry(const char* where, const std::string& name) {
        std::ofstream(dir / where / "applications" / (name + ".desktop")) << "[Desktop Entry]\n";
    }
};

TEST_F(DesktopBridge, APackageIsInstalledWhenItsDesktopEntryIsFound) {
    entry("home", "com.example.dev");
    entry("sys2", "com.example.prod");
    fs::create_directories(dir / "home" / "applications" / "com.example.folder.desktop");
    fs::create_directories(dir / "outside");
    entry("outside", "escape");
    struct Case {
        std::string id;
        bool installed;
    } cases[] = {
        {"com.example.dev", true},   // XDG_DATA_HOME
        {"com.example.prod", true},  // the second of XDG_DATA_DIRS
        {"com.example.none", false},
        {"com.example.folder", false},  // a folder of that name is no entry
        {"", false},                    // an id not configured
        {"../../outside/applications/escape", false},
        {"com.example..dev", false},
        {".com", false},
        {"com/example", false},
    };
    DesktopJavaBridge bridge;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto r = bridge.packageInfo(c.id);
        EXPECT_EQ(r.ok(), c.installed) << r.error;
        if (c.installed) {
            // On success the value mentions the entry file that was found, so the check covers
            // more than the status.
            EXPECT_NE(r.value.find(c.id + ".desktop"), std::string::npos) << r.value;
        } else {
            // An id that is not found and one that is malformed both end as Failed with a text,
            // not as a success with an empty value.
            EXPECT_EQ(r.status, JavaResult::Status::Failed);
            EXPECT_FALSE(r.error.empty());
        }
    }
}

TEST_F(DesktopBridge, HostCallsAreRefusedWithAClearError) {
    DesktopJavaBridge bridge;
    auto r = bridge.callActivity("startActivityForResult", "tallywick://game?id=1", 1,
                                 "LoadingScript", "handleAndroidUrl", "handleAndroidError");
    EXPECT_EQ(r.status, JavaResult::Status::Failed);
    // The message has to give the reason and also name the method that was called, so a log line
    // is enough to find the caller.
    EXPECT_NE(r.error.find("no Java host activity"), std::string::npos) << r.error;
    EXPECT_NE(r.error.find("startActivityForResult"), std::string::npos) << r.error;
}

}  // namespace
