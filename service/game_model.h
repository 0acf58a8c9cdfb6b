#pragma once
// Answers of the game-information and can-free-play endpoints.
#include <cstdint>

#include "platform/json.h"

namespace Models {

struct GameModel {
    int32_t season_end = 0;  // seconds since 1970-01-01 UTC; 0: no season
    int32_t prize = 0;
    int32_t tokens_per_game = 0;
    PELKO_JSON_FIELDS(season_end, prize, tokens_per_game)
    bool operator==(const GameModel&) const = default;
};

struct CanPlayModel {
    bool canPlay = false;
    PELKO_JSON_FIELDS(canPlay)
    bool operator==(const CanPlayModel&) const = default;
};

}  // namespace Models
