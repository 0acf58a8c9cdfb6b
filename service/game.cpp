/*
 * Keeps the season figures of the last fetch and charges tokens for a paid run. Each operation
 * parks its callback in a static slot and sends one request; a static handler then updates the
 * state before calling the slot. onPlaySuccess subtracts the tokensPerGame held at that moment, so
 * until getGameInfo has succeeded a run takes nothing off the balance.
 */
#include "service/game.h"

#include <algorithm>
#include <cstdint>

#include "service/api_definition.h"
#include "service/helpers.h"
#include "service/user.h"

namespace Models {

using PelkoJump::ApiDefinition;
using PelkoJump::DateTime;
using PelkoJump::TimeSpan;

int32_t Game::_timeStamp = 0;
DateTime Game::dateSeasonEnd;
int32_t Game::prize = 0;
int32_t Game::tokensPerGame = 0;
Action Game::_onGameInfo;
Action Game::playSuccessCallback;
uint64_t Game::infoHolder_ = 0;
uint64_t Game::playHolder_ = 0;

TimeSpan Game::seasonEnd() {
    if (_timeStamp == 0) return {};
    DateTime now = DateTime::now();
    // An end equal to now still gives a zero span here; _timeStamp is cleared only once the end is
    // strictly past.
    if (dateSeasonEnd.unixSeconds >= now.unixSeconds) return dateSeasonEnd - now;
    _timeStamp = 0;
    return {};
}

engine::Routine Game::getGameInfo(Action callback, ErrorCallback errorCallback) {
    _onGameInfo = std::move(callback);
    SlotClaim claim(infoHolder_, [] { _onGameInfo = nullptr; });
    co_await Requester::getInstance().get<GameModel>(ApiDefinition::GAME, &Game::onGameInfo,
                                                     std::move(errorCallback));
    claim.finish();
}

void Game::onGameInfo(const GameModel& obj) {
    _timeStamp = obj.season_end;
    dateSeasonEnd = PelkoJump::Helpers::convertToDate(_timeStamp);
    prize = obj.prize;
    tokensPerGame = obj.tokens_per_game;
    if (_onGameInfo) _onGameInfo();
}

engine::Routine Game::play(Action callback, ErrorCallback callbackError) {
    playSuccessCallback = std::move(callback);
    SlotClaim claim(playHolder_, [] { playSuccessCallback = nullptr; });
    co_await Requester::getInstance().post(ApiDefinition::PLAY, engine::HttpForm{},
                                           &Game::onPlaySuccess, std::move(callbackError));
    claim.finish();
}

void Game::onPlaySuccess() {
    // Service figures are 32-bit; the difference is taken wide so no value can overflow it.
    int64_t left = int64_t{User::user.tokens} - tokensPerGame;
    // A balance of 5 and a cost of 8 leave -3: the clamp holds the 32-bit range, not zero.
    User::user.tokens = static_cast<int32_t>(std::clamp<int64_t>(left, INT32_MIN, INT32_MAX));
    if (playSuccessCallback) playSuccessCallback();
}

}  // namespace Models
