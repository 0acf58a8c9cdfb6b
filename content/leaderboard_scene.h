#pragma once
// The leaderboard (build index 4): a header with the back button, the season's prize and the
// countdown, the leading block of three on its own gold-rimmed panel, and the ranked list on
// a scroll view with alternating rows, with HighscoreScript.
#include "platform/scene.h"

namespace content {

void buildLeaderboardScene(engine::Scene& scene);

}  // namespace content
