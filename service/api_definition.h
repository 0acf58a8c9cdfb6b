#pragma once
// Paths of the game service's endpoints, relative to Constants::API_URL (never a leading "/").
#include <string>

namespace PelkoJump {

struct ApiDefinition {
    static constexpr const char* LOGIN = "api/v1/auth/game";
    static constexpr const char* LOGIN_APP = "api/v1/auth/login";
    static constexpr const char* LOGIN_ACCESS = "api/v1/play";
    static constexpr const char* GET_USER = "oauth/users/profile";
    static const std::string CAN_PLAY;   // ends in "game_id=" + Constants::GAME_ID
    static const std::string FREE_PLAY;  // likewise
    static constexpr const char* GAME = "oauth/games";
    static constexpr const char* PLAY = "oauth/games/start";
    static constexpr const char* HIGHSCORE = "oauth/games/highscore?";  // the query follows
    static constexpr const char* SEND_HIGHSCORE = "oauth/games/score";
};

}  // namespace PelkoJump
