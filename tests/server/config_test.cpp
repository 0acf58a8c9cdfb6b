/*
 * Exercises loadConfig, which builds a ServerConfig from an optional JSON file plus settings
 * looked up by name. The tests write the file into a temporary directory and hand in a map in
 * place of the process environment, so a case states both of its inputs itself. Accepted settings
 * are read back from the returned struct, with passwords checked through verifyPassword because
 * only a hash is kept. Mistakes must end in a ConfigError whose message points at the faulty part.
 */
#include "server/config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "test_support.h"

using namespace PelkoServer;
using PelkoServerTest::TempDir;

namespace {

// The map is captured by value, so the lookup owns its strings and the pointers it returns stay
// good while it lives, even though callers pass temporary maps. An unset name gives null, which
// differs from a variable set to empty text.
EnvLookup envOf(const std::map<std::string, std::string>& vars) {
    return [vars](const char* name) -> const char* {
        auto it = vars.find(name);
        return it == vars.end() ? nullptr : it->second.c_str();
    };
}

std::string writeFile(const TempDir& dir, const std::string& text) {
    std::string path = dir.file("config.json");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before loadConfig opens it. Opening also truncates, so one TempDir can serve many cases
    // in turn.
    std::ofstream(path) << text;
    return path;
}

}  // namespace

TEST(Config, NothingGivenMeansNoTestAccount) {
    ServerConfig c = loadConfig("", envOf({}), 1000);
    EXPECT_FALSE(c.login);
    EXPECT_EQ(c.startingTokens, 10);
}

TEST(Config, FileWithClearPasswordKeepsOnlyAHash) {
    TempDir dir;
    std::string path = writeFile(dir, R"({"login": {"identifier": "qa", "password": "s3cret"},
                                          "starting_tokens": 25, "ads_file": "/tmp/ads.json"})");
    ServerConfig c = loadConfig(path, envOf({}), 1000);
    ASSERT_TRUE(c.login);
    EXPECT_EQ(c.login->identifier, "qa");
    EXPECT_EQ(c.login->passwordHash.find("s3cret"), std::string::npos);
    EXPECT_TRUE(verifyPassword("s3cret", c.login->passwordHash));
    EXPECT_EQ(c.startingTokens, 25);
    EXPECT_EQ(c.adsFile, "/tmp/ads.json");
}

TEST(Config, EnvironmentOverridesTheFile) {
    TempDir dir;
    std::string path = writeFile(dir, R"({"login": {"identifier": "qa", "password": "file"}})");
    ServerConfig c = loadConfig(path,
                                envOf({{"PELKO_SERVER_LOGIN_IDENTIFIER", "env-user"},
                                       {"PELKO_SERVER_LOGIN_PASSWORD", "env-pass"}}),
                                1000);
    ASSERT_TRUE(c.login);
    EXPECT_EQ(c.login->identifier, "env-user");
    EXPECT_TRUE(verifyPassword("env-pass", c.login->passwordHash));
}

TEST(Config, PreparedHashFromTheEnvironment) {
    // Hashes are salted, so hashing "pw" a second time would give other text. Comparing with this
    // one string shows that a prepared hash is stored as given.
    std::string hash = hashPassword("pw", 1000);
    ServerConfig c = loadConfig(
        "",
        envOf({{"PELKO_SERVER_LOGIN_IDENTIFIER", "u"}, {"PELKO_SERVER_LOGIN_PASSWORD_HASH", hash}}),
        1000);
    ASSERT_TRUE(c.login);
    EXPECT_EQ(c.login->passwordHash, hash);
}

TEST(Config, Mistakes) {
    TempDir dir;
    // Passes only if a ConfigError is thrown and its message contains part. Empty text stands for
    // no file at all, not for an empty file.
    auto refuses = [&](const std::string& text, const std::map<std::string, std::string>& env,
                       const std::string& part) {
        std::string path = text.empty() ? "" : writeFile(dir, text);
        try {
            loadConfig(path, envOf(env), 1000);
        } catch (const ConfigError& e) {
            EXPECT_NE(std::string(e.what()).find(part), std::string::npos) << e.what();
            return;
        }
        ADD_FAILURE() << "accepted " << text;
    };
    refuses("not json", {}, "not a JSON object");
    refuses(R"({"logn": {}})", {}, "unknown key \"logn\"");
    refuses(R"({"login": {"identifier": "a", "pasword": "b"}})", {}, "unknown key \"pasword\"");
    refuses(R"({"login": {"identifier": "a"}})", {}, "has no password");
    refuses(R"({"login": {"password": "a"}})", {}, "no identifier");
    refuses(R"({"login": {"identifier": "a", "password_hash": "plain"}})", {},
            "not a pbkdf2-sha256 hash");
    refuses(R"({"starting_tokens": -1})", {}, "starting_tokens");
    refuses(R"({"login": {"identifier": 5, "password": "x"}})", {}, "must be a string");
    refuses("", {{"PELKO_SERVER_LOGIN_PASSWORD", "x"}}, "no identifier");
    // An empty path means no file and is accepted, but a named file that does not exist is an
    // error.
    EXPECT_THROW(loadConfig(dir.file("missing.json"), envOf({}), 1000), ConfigError);
}
