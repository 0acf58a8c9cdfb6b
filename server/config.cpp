/*
 * Builds one ServerConfig from an optional JSON file and an environment lookup. loadConfig lets
 * readFile store the plain settings directly, but gathers the login in a RawLogin, lays the
 * environment values over it and checks the result only then, since each source may hold just part
 * of the account. Every problem the code detects itself is thrown as ConfigError. The path helpers
 * stand apart and derive default locations from XDG_DATA_HOME or HOME.
 */
#include "server/config.h"

#include <cstdlib>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

namespace PelkoServer {
namespace {

using Json = nlohmann::json;

// at() throws the JSON library's own exception for a missing key, so callers test contains()
// first.
std::string stringField(const Json& object, const char* key, const std::string& where) {
    const Json& value = object.at(key);
    if (!value.is_string()) throw ConfigError(where + ": \"" + key + "\" must be a string");
    return value.get<std::string>();
}

// A misspelt setting stops the load here instead of silently leaving its default in force.
void rejectUnknownKeys(const Json& object, const std::set<std::string>& known,
                       const std::string& where) {
    for (const auto& [key, value] : object.items()) {
        if (!known.count(key)) throw ConfigError(where + ": unknown key \"" + key + "\"");
    }
}

struct RawLogin {
    std::string identifier;
    std::string password;
    std::string passwordHash;
};

void readFile(const std::string& file, ServerConfig& config, RawLogin& login) {
    std::ifstream in(file);
    if (!in) throw ConfigError("cannot read config file " + file);
    // With exceptions off, a syntax error yields a discarded value, which the next check turns
    // into a ConfigError.
    Json root = Json::parse(in, nullptr, false);
    if (root.is_discarded() || !root.is_object()) {
        throw ConfigError("config file " + file + " is not a JSON object");
    }
    rejectUnknownKeys(root, {"login", "starting_tokens", "ads_file"}, file);
    if (root.contains("login")) {
        Json& section = root["login"];
        std::string where = file + ": login";
        if (!section.is_object()) throw ConfigError(where + " must be an object");
        rejectUnknownKeys(section, {"identifier", "password", "password_hash"}, where);
        if (section.contains("identifier"))
            login.identifier = stringField(section, "identifier", where);
        if (section.contains("password_hash")) {
            login.passwordHash = stringField(section, "password_hash", where);
        }
        if (section.contains("password")) {
            login.password = stringField(section, "password", where);
            // stringField returned a copy, so the text inside the JSON tree has to be wiped
            // separately.
            wipe(section["password"].get_ref<std::string&>());
        }
    }
    if (root.contains("starting_tokens")) {
        const Json& v = root["starting_tokens"];
        // 10.0 and "10" are refused because neither is stored as an integer. An unsigned value
        // above the int64 range converts to a negative one and fails the same test.
        if (!v.is_number_integer() || v.get<std::int64_t>() < 0 ||
            v.get<std::int64_t>() > std::numeric_limits<std::int32_t>::max()) {
            throw ConfigError(file + ": \"starting_tokens\" must be a whole number from 0");
        }
        config.startingTokens = v.get<std::int64_t>();
    }
    if (root.contains("ads_file")) config.adsFile = stringField(root, "ads_file", file);
}

}  // namespace

std::string defaultDataDir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME is used instead.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/pelko-jump";
    const char* home = std::getenv("HOME");
    if (!home || !home[0]) throw ConfigError("neither XDG_DATA_HOME nor HOME is set; pass --db");
    return std::string(home) + "/.local/share/pelko-jump";
}

std::string defaultDbPath() {
    return defaultDataDir() + "/server.db";
}

std::string defaultAdsPath() {
    return defaultDataDir() + "/ads.json";
}

ServerConfig loadConfig(const std::string& file, const EnvLookup& env, int passwordIterations) {
    ServerConfig config;
    RawLogin login;
    if (!file.empty()) readFile(file, config, login);
    // A null result means unset and keeps the file's value; an empty string replaces it.
    if (const char* v = env("PELKO_SERVER_LOGIN_IDENTIFIER")) login.identifier = v;
    if (const char* v = env("PELKO_SERVER_LOGIN_PASSWORD_HASH")) login.passwordHash = v;
    if (const char* v = env("PELKO_SERVER_LOGIN_PASSWORD")) login.password = v;

    bool hasSecret = !login.password.empty() || !login.passwordHash.empty();
    if (login.identifier.empty() && hasSecret) {
        wipe(login.password);
        throw ConfigError("a test-account password is set but no identifier");
    }
    if (!login.identifier.empty()) {
        if (!hasSecret)
            throw ConfigError("the test account \"" + login.identifier + "\" has no password");
        // A clear-text password from either source takes precedence over a hash from either
        // source.
        if (!login.password.empty()) {
            login.passwordHash = hashPassword(login.password, passwordIterations);
            wipe(login.password);
        } else if (!isPasswordHash(login.passwordHash)) {
            // Checking the format here reports a malformed hash at load, not as a failed sign-in
            // later.
            throw ConfigError("the test account's password hash is not a pbkdf2-sha256 hash");
        }
        config.login = LoginAccount{login.identifier, login.passwordHash};
    }
    return config;
}

}  // namespace PelkoServer
