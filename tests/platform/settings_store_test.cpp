// The SQLite settings store: durability across reopen and SIGKILL, recovery, file mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "platform/log.h"
#include "platform/settings.h"
#include "platform/sqlite/sqlite_settings.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

struct SettingsStore : ::testing::Test {
    fs::path dir;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("pelko-settings-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
};

TEST_F(SettingsStore, ValuesSurviveReopeningAndMissingKeysReadEmpty) {
    {
        auto s = openSqliteSettings(dir.string());
        s->setInt("BestScore", 1234);
        s->setString("API_TOKEN", "Bearer abc");
        s->setFloat("volume", 0.5f);
        s->setInt("gone", 1);
        s->deleteKey("gone");
        s->setInt("BestScore", 1300);  // overwrite
    }
    auto s = openSqliteSettings(dir.string());
    EXPECT_EQ(s->getInt("BestScore"), 1300);
    EXPECT_EQ(s->getString("API_TOKEN"), "Bearer abc");
    EXPECT_FLOAT_EQ(s->getFloat("volume"), 0.5f);
    EXPECT_FALSE(s->hasKey("gone"));
    EXPECT_EQ(s->getInt("gone"), 0);
    EXPECT_EQ(s->getInt("never"), 0);
    EXPECT_EQ(s->getString("never"), "");
    EXPECT_EQ(s->getInt("API_TOKEN"), 0);  // a text read as an integer is absent, not garbage
    EXPECT_EQ(s->entries().size(), 3u);
}

TEST_F(SettingsStore, FileIsReadableByItsOwnerOnly) {
    auto s = openSqliteSettings(dir.string());
    s->setString("API_TOKEN", "Bearer secret");
    struct stat st {};
    ASSERT_EQ(::stat((dir / "settings.db").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsStore, KillRightAfterAWriteLosesNothing) {
    int pipefd[2];
    ASSERT_EQ(::pipe(pipefd), 0);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipefd[0]);
        auto s = openSqliteSettings(dir.string());
        for (int i = 0;; ++i) {
            s->setInt("k" + std::to_string(i), i);
            if (::write(pipefd[1], &i, sizeof i) != sizeof i) ::_exit(1);
        }
    }
    ::close(pipefd[1]);
    int last = -1, got;
    while (last < 200 && ::read(pipefd[0], &got, sizeof got) == sizeof got) last = got;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipefd[0]);
    ASSERT_GE(last, 200);
    auto s = openSqliteSettings(dir.string());
    for (int i = 0; i <= last; ++i)
        ASSERT_EQ(s->getInt("k" + std::to_string(i), -1), i) << "key k" << i;
}

TEST_F(SettingsStore, DamagedFileIsMovedAsideAndReplaced) {
    fs::create_directories(dir);
    {
        std::ofstream f(dir / "settings.db", std::ios::binary);
        f << "this is not a database, just some bytes that took its place"
          << std::string(4096, 'x');
    }
    LogCapture cap;
    auto s = openSqliteSettings(dir.string());
    EXPECT_TRUE(cap.contains("damaged")) << cap.joined();
    s->setInt("NewGame", 1);
    EXPECT_EQ(s->getInt("NewGame"), 1);
    bool aside = false;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("settings.db.damaged-", 0) == 0) aside = true;
    EXPECT_TRUE(aside);
    auto again = openSqliteSettings(dir.string());
    EXPECT_EQ(again->getInt("NewGame"), 1);
}

TEST_F(SettingsStore, EmptyDirectoryGivesAMemoryStore) {
    auto s = openSqliteSettings("");
    s->setInt("a", 3);
    EXPECT_EQ(s->getInt("a"), 3);
    s->deleteAll();
    EXPECT_FALSE(s->hasKey("a"));
}

}  // namespace
