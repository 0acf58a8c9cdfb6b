// What every settings store promises its callers, checked on the in-memory store and on the
// SQLite one alike: missing keys, values read as another type, overwrites, deletes, order.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/settings.h"
#include "platform/sqlite/sqlite_settings.h"

using namespace engine;
namespace fs = std::filesystem;

namespace {

struct Store {
    const char* name;
    std::function<std::unique_ptr<Settings>(const fs::path& dir)> open;
};

// The name becomes both the test's suffix and part of its directory, so it must be unique and, for
// gtest, alphanumeric. A row added here runs through every test of the contract.
const Store kStores[] = {
    {"Memory", [](const fs::path&) { return makeMemorySettings(); }},
    {"Sqlite", [](const fs::path& dir) { return openSqliteSettings(dir.string()); }},
};

struct SettingsContract : ::testing::TestWithParam<Store> {
    fs::path dir;
    std::unique_ptr<Settings> s;
    void SetUp() override {
        dir = fs::temp_directory_path() /
              ("pelko-contract-" + std::to_string(::getpid()) + "-" + GetParam().name);
        fs::remove_all(dir);
        s = GetParam().open(dir);
    }
    void TearDown() override {
        // The store closes before its files are deleted, since the SQLite one works on a database
        // in that directory.
        s.reset();
        fs::remove_all(dir);
    }
};

// Nothing is converted: 7 read as a string gives "y", not "7", and 0.25 read as an integer gives
// 9, not 0. The last three reads show that mistyped reads leave the stored values alone.
TEST_P(SettingsContract, MissingAndMistypedKeysReadAsTheFallback) {
    s->setInt("count", 7);
    s->setFloat("volume", 0.25f);
    s->setString("name", "Alice");
    EXPECT_EQ(s->getInt("never"), 0);
    EXPECT_EQ(s->getInt("never", -1), -1);
    EXPECT_EQ(s->getString("never"), "");
    EXPECT_EQ(s->getString("never", "x"), "x");
    EXPECT_EQ(s->getFloat("never", 2.5f), 2.5f);
    EXPECT_EQ(s->getInt("name", 5), 5);
    EXPECT_EQ(s->getString("count", "y"), "y");
    EXPECT_EQ(s->getInt("volume", 9), 9);
    EXPECT_EQ(s->getFloat("count", 1.5f), 1.5f);
    EXPECT_EQ(s->getInt("count"), 7);
    EXPECT_EQ(s->getFloat("volume"), 0.25f);
    EXPECT_EQ(s->getString("name"), "Alice");
}

TEST_P(SettingsContract, OverwritesChangeTypeDeletesForgetAndEntriesAreSorted) {
    s->setInt("b", 1);
    s->setString("b", "text");  // the last write decides the type too
    s->setInt("c", 3);
    s->setInt("a", 2);
    s->setInt("gone", 4);
    s->deleteKey("gone");
    s->deleteKey("never");  // deleting a missing key is harmless
    EXPECT_EQ(s->getString("b"), "text");
    // The earlier integer 1 is gone: a key holds one value, not one per type.
    EXPECT_EQ(s->getInt("b"), 0);
    EXPECT_FALSE(s->hasKey("gone"));
    using Entries = std::vector<std::pair<std::string, Settings::Value>>;
    // Written in the order b, c, a; the entries come sorted by key and hold b once, with its last
    // value.
    EXPECT_EQ(s->entries(), (Entries{{"a", 2}, {"b", std::string("text")}, {"c", 3}}));
    s->deleteAll();
    EXPECT_TRUE(s->entries().empty());
    EXPECT_FALSE(s->hasKey("a"));
}

INSTANTIATE_TEST_SUITE_P(Stores, SettingsContract, ::testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EngineSettings, AnEngineWithoutAStoreKeepsItsSettingsInMemory) {
    Engine a, b;
    a.settings().setInt("k", 1);
    EXPECT_EQ(a.settings().getInt("k"), 1);
    EXPECT_FALSE(b.settings().hasKey("k"));  // two engines never share a store
}

// Sets or clears environment variables for one scope, then puts them back.
struct Environment {
    // An empty optional means the variable was not set, which differs from being set to an empty
    // string.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The old value is copied before the change below, because setenv and unsetenv may
        // invalidate the pointer that getenv returned.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~Environment() {
        // Backwards, so the oldest value wins when a name was set twice: going from A to B to C
        // saves A and B, then puts back B first and A last.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                ::unsetenv(it->first.c_str());
        }
    }
};

TEST(UserDataDirectory, FollowsXdgThenHomeThenTheWorkingDirectory) {
    struct Case {
        const char* xdg;
        const char* home;
        std::string expected;
    } cases[] = {
        {"/x/data", "/home/u", "/x/data/game"},
        {"", "/home/u", "/home/u/.local/share/game"},  // an empty variable counts as unset
        {nullptr, "/home/u", "/home/u/.local/share/game"},
        {nullptr, nullptr, "game-data"},
    };
    for (auto& c : cases) {
        // Built anew for each case, so its destructor restores the real environment before the
        // next case changes it.
        Environment env;
        env.set("XDG_DATA_HOME", c.xdg);
        env.set("HOME", c.home);
        EXPECT_EQ(userDataDirectory("game"), c.expected) << (c.xdg ? c.xdg : "(no XDG)");
    }
}

}  // namespace
