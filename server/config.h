// Server configuration: a JSON file (--config) overlaid by PELKO_SERVER_* environment variables.
// The test account's password is only ever held as a salted PBKDF2 hash.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

#include "server/crypto.h"

namespace PelkoServer {

class ConfigError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct LoginAccount {
    std::string identifier;
    std::string passwordHash;  // "pbkdf2-sha256$..."
};

struct ServerConfig {
    std::optional<LoginAccount> login;  // absent: test-account sign-in refuses everyone
    std::int64_t startingTokens = 10;   // balance of players the server creates itself
    std::string adsFile;                // empty: ads.json in the data directory
};

// $XDG_DATA_HOME/pelko-jump, else ~/.local/share/pelko-jump; throws ConfigError without HOME.
std::string defaultDataDir();
std::string defaultDbPath();
std::string defaultAdsPath();

using EnvLookup = std::function<const char*(const char*)>;

// Reads `file` (none when empty) and the environment:
//   PELKO_SERVER_LOGIN_IDENTIFIER, PELKO_SERVER_LOGIN_PASSWORD, PELKO_SERVER_LOGIN_PASSWORD_HASH.
// A clear-text password is hashed with `passwordIterations` and wiped. Throws ConfigError.
ServerConfig loadConfig(const std::string& file, const EnvLookup& env,
                        int passwordIterations = kDefaultPasswordIterations);

}  // namespace PelkoServer
