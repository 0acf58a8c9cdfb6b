#pragma once
// The game's season information and the paid start. Class-wide only.
#include <cstdint>

#include "service/date_time.h"
#include "service/game_model.h"
#include "service/requester.h"
#include "service/slot_claim.h"

namespace Models {

class Game {
  public:
    // Season end of the last game information, seconds since 1970 UTC; 0: none, or ended.
    static int32_t _timeStamp;
    static PelkoJump::DateTime dateSeasonEnd;
    static int32_t prize;
    static int32_t tokensPerGame;
    // Success callbacks of the requests under way, each shared by all calls of its operation.
    static Action _onGameInfo;
    static Action playSuccessCallback;

    // Time left in the season, or zero. Once the end has passed, resets _timeStamp to 0.
    static PelkoJump::TimeSpan seasonEnd();

    // Fetches and keeps the season information, then callback.
    static engine::Routine getGameInfo(Action callback, ErrorCallback errorCallback);
    // Starts a paid run; on success takes tokensPerGame off User::user.tokens, then callback.
    static engine::Routine play(Action callback, ErrorCallback callbackError);

  private:
    static void onGameInfo(const GameModel& obj);
    static void onPlaySuccess();
    static uint64_t infoHolder_;
    static uint64_t playHolder_;
};

}  // namespace Models
