// The SQLite settings store: durability across reopen and SIGKILL, recovery, file mode.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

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
        // Clears leftovers but does not create the directory, so opening the store has to. In a
        // value-parameterised test the name holds a slash, and dir lies one level deeper.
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
    // The first store closed at the end of its scope, so these values have to come from the file.
    auto s = openSqliteSettings(dir.string());
    EXPECT_EQ(s->getInt("BestScore"), 1300);
    EXPECT_EQ(s->getString("API_TOKEN"), "Bearer abc");
    EXPECT_FLOAT_EQ(s->getFloat("volume"), 0.5f);
    EXPECT_FALSE(s->hasKey("gone"));
    EXPECT_EQ(s->getInt("gone"), 0);
    EXPECT_EQ(s->getInt("never"), 0);
    EXPECT_EQ(s->getString("never"), "");
    EXPECT_EQ(s->getInt("API_TOKEN"), 0);  // a text read as an integer is absent, not garbage
    // BestScore was written twice but counts once, and gone was deleted, which leaves three.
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
    // The child sends each number only after setInt has returned, so whatever the parent reads is
    // a write that must survive. It loops until killed, or leaves by _exit, so it does not run the
    // rest of the test or its teardown.
    if (child == 0) {
        ::close(pipefd[0]);
        auto s = openSqliteSettings(dir.string());
        for (int i = 0;; ++i) {
            s->setInt("k" + std::to_string(i), i);
            if (::write(pipefd[1], &i, sizeof i) != sizeof i) ::_exit(1);
        }
    }
    ::close(pipefd[1]);
    // With the parent's own write end closed, read returns 0 if the child dies early instead of
    // blocking; the loop then ends and the check on last fails.
    int last = -1, got;
    while (last < 200 && ::read(pipefd[0], &got, sizeof got) == sizeof got) last = got;
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(pipefd[0]);
    ASSERT_GE(last, 200);
    auto s = openSqliteSettings(dir.string());
    // The fallback -1 tells a lost key from a stored 0, which matters for k0.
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

// Raw SQL on the store's file, as another program (or a bad disk) would touch it.
void rawSql(const fs::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* err = nullptr;
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
    // The message is copied before sqlite3_free releases it, and the database is closed before the
    // ASSERT, which returns from this function on failure.
    std::string what = err ? err : "";
    sqlite3_free(err);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << what;
}

int64_t rootPage(const fs::path& file, const std::string& name) {
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db, ("SELECT rootpage FROM sqlite_schema WHERE name='" + name + "'").c_str(),
                       -1, &st, nullptr);
    // 0 means there is no such name. Page 1 holds the schema itself, so the root page of a named
    // table or index is above 1.
    int64_t page = sqlite3_step(st) == SQLITE_ROW ? sqlite3_column_int64(st, 0) : 0;
    sqlite3_finalize(st);
    sqlite3_close(db);
    return page;
}

void forEachKey(const std::function<void(const std::string&)>& f) {
    // Three digits each, key100 to key159, so text order is also number order.
    for (int i = 0; i < 60; ++i) f("key" + std::to_string(100 + i));
}

// A store with 60 keys; `damage` then spoils its file in one way.
struct Damage {
    const char* name;
    // Called while the test has no store open on the file.
    std::function<void(const fs::path& file)> damage;
    bool keepsEveryKey;  // every key but the spoilt row can still be read; else none
};

const Damage kDamages[] = {
    {"NotADatabase",
     [](const fs::path& file) {
         std::ofstream f(file, std::ios::binary | std::ios::trunc);
         f << "this is not a database" << std::string(8192, 'x');
     },
     false},
    // A header whose file format numbers SQLite does not know: "unsupported file format".
    {"UnknownFileFormat",
     [](const fs::path& file) {
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         // Bytes 18 and 19 of an SQLite header are the write and read format versions. Opening
         // without trunc leaves the rest of the file as it was.
         f.seekp(18);
         f.put(char(9));
         f.put(char(9));
     },
     false},
    // One key in the key index no longer matches its row: this passes quick_check and then
    // makes every write fail as malformed.
    {"IndexEntryChanged",
     [](const fs::path& file) {
         int64_t page = rootPage(file, "sqlite_autoindex_settings_1");
         ASSERT_GT(page, 1);
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         std::string bytes((std::istreambuf_iterator<char>(f)), {});
         // Pages count from 1 and are 4096 bytes here: page 3 starts at 8192. The search begins at
         // the index page because the table's row holds the same text; a hit past that page, or
         // none, fails the ASSERT.
         size_t from = static_cast<size_t>(page - 1) * 4096;
         size_t at = bytes.find("key130", from);
         ASSERT_LT(at, from + 4096);
         f.seekp(static_cast<std::streamoff>(at + 4));
         f.put('!');  // "key1!0" still sorts between key129 and key131
     },
     true},
    {"NullKey",
     [](const fs::path& file) {
         // SQLite accepts NULL in a TEXT PRIMARY KEY that is not declared NOT NULL. The rows are
         // copied to a new table, one with a null key is added, and the table takes the old name,
         // so the 60 good rows stay.
         rawSql(file,
                "CREATE TABLE s2 (key TEXT PRIMARY KEY, kind INTEGER NOT NULL, value);"
                "INSERT INTO s2 SELECT * FROM settings; INSERT INTO s2 VALUES (NULL, 0, 5);"
                "DROP TABLE settings; ALTER TABLE s2 RENAME TO settings;");
     },
     true},
    {"UnknownKind",
     [](const fs::path& file) { rawSql(file, "INSERT INTO settings VALUES ('odd', 7, 1)"); }, true},
    {"TextUnderAnIntegerKind",
     [](const fs::path& file) { rawSql(file, "INSERT INTO settings VALUES ('odd', 0, 'x')"); },
     true},
};

class DamagedStore : public SettingsStore, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedStore, IsMovedAsideOnceAndKeepsEveryLaterWrite) {
    {
        auto s = openSqliteSettings(dir.string());
        forEachKey([&](const std::string& k) { s->setInt(k, 1); });
    }
    GetParam().damage(dir / "settings.db");
    // Captures from the reopening on, so the single "damaged" line has to cover the opening and
    // the 62 writes after it.
    LogCapture cap;
    {
        auto s = openSqliteSettings(dir.string());
        ASSERT_NE(s, nullptr);
        s->setInt("BestScore", 4321);
        s->setString("API_TOKEN", "Bearer after");
        forEachKey([&](const std::string& k) { s->setInt(k, 2); });
    }
    EXPECT_EQ(cap.count("damaged"), 1u) << cap.joined();
    EXPECT_FALSE(cap.contains("write failed")) << cap.joined();
    size_t aside = 0;
    for (auto& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind("settings.db.damaged-", 0) == 0 &&
            e.path().extension() != ".db-wal")
            ++aside;
    EXPECT_GE(aside, 1u);
    auto again = openSqliteSettings(dir.string());
    EXPECT_EQ(again->getInt("BestScore"), 4321);
    EXPECT_EQ(again->getString("API_TOKEN"), "Bearer after");
    // The keys held 1 before the damage, so 2 can only come from the writes after it.
    forEachKey([&](const std::string& k) { EXPECT_EQ(again->getInt(k), 2) << k; });
}

TEST_P(DamagedStore, KeepsTheRowsThatCanStillBeRead) {
    {
        auto s = openSqliteSettings(dir.string());
        forEachKey([&](const std::string& k) { s->setInt(k, 7); });
    }
    GetParam().damage(dir / "settings.db");
    LogCapture cap;
    auto s = openSqliteSettings(dir.string());
    ASSERT_NE(s, nullptr);
    // For IndexEntryChanged even key130 must read 7: only its copy in the index was changed, not
    // the row in the table.
    if (GetParam().keepsEveryKey)
        forEachKey([&](const std::string& k) { EXPECT_EQ(s->getInt(k), 7) << k; });
    else
        EXPECT_TRUE(s->entries().empty());
    // UnknownKind and TextUnderAnIntegerKind insert this key with a kind or value that does not
    // fit; the row must be dropped, not recovered.
    EXPECT_FALSE(s->hasKey("odd"));
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedStore, ::testing::ValuesIn(kDamages),
                         [](const auto& info) { return std::string(info.param.name); });

// Damage that appears while the store is open shows at the next write: the file goes aside
// and a fresh one is written from memory, the value of that write with it.
TEST_F(SettingsStore, WriteThatFindsTheFileDamagedRebuildsItFromMemory) {
    auto s = openSqliteSettings(dir.string());
    forEachKey([&](const std::string& k) { s->setInt(k, 1); });
    // The index entry is then pointed at this page, so table and index both claim it.
    // writable_schema is what lets the UPDATE touch sqlite_schema.
    int64_t table = rootPage(dir / "settings.db", "settings");
    // The key index now names the table's own pages as its tree.
    // The schema version moves on, so the open store reads the changed schema.
    rawSql(dir / "settings.db",
           "PRAGMA writable_schema=ON; UPDATE sqlite_schema SET rootpage=" + std::to_string(table) +
               " WHERE name='sqlite_autoindex_settings_1'; PRAGMA schema_version=1000;");
    LogCapture cap;
    // This write meets the damage, and its value must reach the new file along with the keys held
    // in memory. The two calls after it work on the rebuilt file, so the log keeps a single
    // "damaged" line.
    s->setInt("BestScore", 99);
    s->setInt("key130", 3);
    s->deleteKey("key131");
    EXPECT_EQ(cap.count("damaged"), 1u) << cap.joined();
    s.reset();
    auto again = openSqliteSettings(dir.string());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getInt("BestScore"), 99);
    EXPECT_EQ(again->getInt("key130"), 3);
    EXPECT_FALSE(again->hasKey("key131"));
    EXPECT_EQ(again->getInt("key159"), 1);
}

// A store that cannot be created or written is not damaged: nothing is moved, the caller is
// told why, and no store is handed out.
TEST_F(SettingsStore, UnwritablePlaceGivesNoStoreAndMovesNothing) {
    fs::create_directories(dir);
    struct Case {
        const char* name;
        fs::path directory;
        std::function<void()> prepare;
    };
    // Each obstacle is made by prepare just before its own case, under its own name, so the cases
    // do not disturb each other. /proc refuses new directories even to root, whom plain file
    // permissions would not stop.
    const Case cases[] = {
        {"DirectoryIsAFile", dir / "file", [&] { std::ofstream(dir / "file") << "x"; }},
        {"ParentIsAFile", dir / "file2" / "sub", [&] { std::ofstream(dir / "file2") << "x"; }},
        {"StoreIsADirectory", dir / "d",
         [&] { fs::create_directories(dir / "d" / "settings.db"); }},
        {"CannotCreate", fs::path("/proc/pelko-no-such-dir"), [] {}},
    };
    for (auto& c : cases) {
        c.prepare();
        LogCapture cap;
        std::string error;
        auto s = openSqliteSettings(c.directory.string(), &error);
        EXPECT_EQ(s, nullptr) << c.name;
        EXPECT_NE(error.find(c.directory.string()), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find("damaged"), std::string::npos) << error;
        // The reason goes to the caller through error; nothing may be logged.
        EXPECT_TRUE(cap.lines().empty()) << c.name << ": " << cap.joined();
    }
    // Recursive, because StoreIsADirectory opens its store one level down.
    for (auto& e : fs::recursive_directory_iterator(dir))
        EXPECT_EQ(e.path().string().find("damaged"), std::string::npos) << e.path();
}

TEST_F(SettingsStore, EmptyDirectoryGivesAMemoryStore) {
    auto s = openSqliteSettings("");
    s->setInt("a", 3);
    EXPECT_EQ(s->getInt("a"), 3);
    s->deleteAll();
    EXPECT_FALSE(s->hasKey("a"));
}

}  // namespace
