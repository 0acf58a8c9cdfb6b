#pragma once
// Named values shared across the game, and the deployment settings read at start-up.
#include <string>

namespace PelkoJump {

struct Constants {
    static constexpr int LOADING_SCENE = 0;
    static constexpr int HOME_SCENE = 1;
    static constexpr int GAME_SCENE = 2;
    static constexpr int TUTORIAL_SCENE = 3;
    static constexpr int HIGHSCORE_SCENE = 4;
    static constexpr int PLAYAGAIN_SCENE = 5;

    static constexpr int MIN_BARRELS = 6;
    static constexpr int MAX_BARRELS = 75;
    static constexpr int ADD_BARRELS_PER_STAGE = 10;
    static constexpr float ADD_GAME_SPEED_PER_STAGE = 0.5f;
    static constexpr int NEW_LVL_MULTIPLIER = 2;
    static constexpr int POINTS = 4;
    static constexpr int CAMERA_SPEED_WHEN_NORMAL = 3;
    static constexpr int CAMERA_SPEED_WHEN_IMPULSE = 7;
    static constexpr float SCORE_MULTIPLIER = 3.3f;

    static constexpr const char* API_TOKEN = "API_TOKEN";
    static constexpr const char* API_TOKEN_HEADER = "Authorization";
    static constexpr int GAME_ID = 1;
    static constexpr int HIGHSCORE_PER_PAGE = 20;
    static constexpr const char* TALLYWICK_GAME_PROFILE = "tallywick://game?id=1";
    static constexpr const char* DEEP_LINK_URL = "tallywick://dashbord";

    // Deployment settings (Config::load fills them): the game service's base URL, ending in
    // "/", and the companion app's package ids.
    static std::string API_URL;
    static std::string ANDROID_APP_ID;
    static std::string ANDROID_APP_ID_PROD;
};

}  // namespace PelkoJump
