/*
 * Builds the two free-play paths during static initialisation, so other static initialisers must
 * not read them.
 */
#include "service/api_definition.h"

#include "service/constants.h"

namespace PelkoJump {

const std::string ApiDefinition::CAN_PLAY =
    "oauth/games/canfreeplay?game_id=" + std::to_string(Constants::GAME_ID);
const std::string ApiDefinition::FREE_PLAY =
    "oauth/games/freeplay?game_id=" + std::to_string(Constants::GAME_ID);

}  // namespace PelkoJump
