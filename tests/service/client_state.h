#pragma once
// The service client keeps its callbacks and last answers in class-wide fields that outlive a
// test; every fixture that talks to a service starts from this one clean state.
#include "service/auth.h"
#include "service/game.h"
#include "service/high_scores.h"
#include "service/user.h"

namespace testing_state {

inline void resetServiceClient() {
    using namespace Models;
    Auth::loggedCallback = nullptr;
    Auth::loggedErrorCallback = nullptr;
    Auth::gameObj = nullptr;
    User::user = {};
    User::_onUser = nullptr;
    Game::_timeStamp = 0;
    Game::dateSeasonEnd = {};
    Game::prize = 0;
    Game::tokensPerGame = 0;
    Game::_onGameInfo = nullptr;
    Game::playSuccessCallback = nullptr;
    HighScores::pendingHighscore = false;
    HighScores::pendingScore = 0;
    HighScores::score = 0;
}

}  // namespace testing_state
