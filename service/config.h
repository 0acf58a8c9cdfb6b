#pragma once
// Deployment settings: defaults for a local stand-in service, then a JSON config file, then
// environment variables PELKO_<NAME> (the environment wins).
#include <map>
#include <optional>
#include <string>

namespace PelkoJump {

struct Config {
    std::string API_URL = "http://127.0.0.1:8765/";
    std::string GRAPHQL_ENDPOINT = "http://127.0.0.1:8765/graphql";
    std::string EDITOR_LOGIN_IDENTIFIER;
    std::string EDITOR_LOGIN_PASSWORD;  // secret: never logged
    // The stand-in companion of pelko-server installs itself under the development id.
    std::string ANDROID_APP_ID = "com.tallywick.companion.dev";
    std::string ANDROID_APP_ID_PROD = "com.tallywick.companion";
    std::string PRIVACY_POLICY_URL;
    std::string AD_KEYWORD;

    // The values in effect for this process (set by apply()).
    static const Config& current();

    // Reads `file` (empty: no file) and the environment. On failure returns nothing and sets
    // `error` to a one-line message naming the file and the problem.
    static std::optional<Config> load(const std::string& file, std::string& error);
    // Makes this the current configuration and copies the constants' values.
    void apply() const;
};

}  // namespace PelkoJump
