/*
 * Assembles the process's settings and publishes them. load() starts from the struct's defaults,
 * lays the JSON file over them and then the environment, and returns the result without changing
 * shared state; apply() makes it current and copies three values into Constants. One table of
 * member pointers serves both file and environment. A problem in the file ends the load before the
 * environment is read.
 */
#include "service/config.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>

#include "service/constants.h"

namespace PelkoJump {

// Usable before apply() because it takes the default; the two package ids stay empty until then.
std::string Constants::API_URL = Config{}.API_URL;
std::string Constants::ANDROID_APP_ID;
std::string Constants::ANDROID_APP_ID_PROD;

namespace {
Config& currentConfig() {
    // Built on first use, so it is ready even for code that runs during static initialisation.
    static Config c;
    return c;
}

// One table instead of eight copies of the same lookup.
struct Field {
    const char* name;
    std::string Config::*member;
};
// Each name is both the JSON key and, after "PELKO_", the environment variable. A setting without
// a row here is refused as unknown.
constexpr Field kFields[] = {
    {"API_URL", &Config::API_URL},
    {"GRAPHQL_ENDPOINT", &Config::GRAPHQL_ENDPOINT},
    {"EDITOR_LOGIN_IDENTIFIER", &Config::EDITOR_LOGIN_IDENTIFIER},
    {"EDITOR_LOGIN_PASSWORD", &Config::EDITOR_LOGIN_PASSWORD},
    {"ANDROID_APP_ID", &Config::ANDROID_APP_ID},
    {"ANDROID_APP_ID_PROD", &Config::ANDROID_APP_ID_PROD},
    {"PRIVACY_POLICY_URL", &Config::PRIVACY_POLICY_URL},
    {"AD_KEYWORD", &Config::AD_KEYWORD},
};
}  // namespace

const Config& Config::current() {
    return currentConfig();
}

std::optional<Config> Config::load(const std::string& file, std::string& error) {
    Config c;
    if (!file.empty()) {
        std::ifstream in(file);
        if (!in) {
            error = "config file " + file + ": cannot be read";
            return std::nullopt;
        }
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        nlohmann::json doc;
        try {
            doc = nlohmann::json::parse(text);
        } catch (const nlohmann::json::parse_error& e) {
            // The place only: the parser's own text quotes what it read, a password among it.
            size_t at = std::min(e.byte > 0 ? e.byte - 1 : 0, text.size());
            size_t line =
                1 + static_cast<size_t>(std::count(text.begin(), text.begin() + at, '\n'));
            size_t lineStart = text.rfind('\n', at == 0 ? 0 : at - 1);
            size_t column = lineStart == std::string::npos || at == 0 ? at + 1 : at - lineStart;
            error = "config file " + file + ": not valid JSON at line " + std::to_string(line) +
                    ", column " + std::to_string(column);
            return std::nullopt;
        } catch (const nlohmann::json::exception&) {
            // A number too large for any type; its text is not repeated either.
            error = "config file " + file + ": not valid JSON (a number out of range)";
            return std::nullopt;
        }
        if (!doc.is_object()) {
            error = "config file " + file + ": must hold one JSON object";
            return std::nullopt;
        }
        for (auto& [key, value] : doc.items()) {
            const Field* f = nullptr;
            for (auto& cand : kFields)
                if (key == cand.name) f = &cand;
            if (!f) {
                error = "config file " + file + ": unknown setting \"" + key + "\"";
                return std::nullopt;
            }
            if (!value.is_string()) {
                error = "config file " + file + ": setting \"" + key + "\" must be a text";
                return std::nullopt;
            }
            c.*(f->member) = value.get<std::string>();
        }
    }
    // A variable that is set but empty still counts and clears the setting.
    for (auto& f : kFields)
        if (const char* v = std::getenv((std::string("PELKO_") + f.name).c_str()))
            c.*(f.member) = v;
    // Done last so it covers every source. Endpoint paths have no leading slash, so without this
    // "game" and "oauth/games" would join as "gameoauth/games".
    if (!c.API_URL.empty() && c.API_URL.back() != '/') c.API_URL += '/';
    return c;
}

void Config::apply() const {
    // Assigned in place, so references from current() stay valid and show the new values.
    currentConfig() = *this;
    Constants::API_URL = API_URL;
    Constants::ANDROID_APP_ID = ANDROID_APP_ID;
    Constants::ANDROID_APP_ID_PROD = ANDROID_APP_ID_PROD;
}

}  // namespace PelkoJump
