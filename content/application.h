#pragma once
// Who the application is, where the platform needs a name or a folder for it.
#include <string>
#include <string_view>
#include <vector>

namespace content {

inline constexpr std::string_view kTitle = "Pelko Jump";
// What the test ad network's creatives advertise, and the reward its rewarded ads grant.
inline constexpr std::string_view kTestAdAdvertiser = kTitle;
inline constexpr std::string_view kTestAdReward = "coins";
// The folder of the player's data (the settings store) under the user's data directory.
inline constexpr std::string_view kDataFolder = "pelko-jump";
// The running game's socket for the links of later launches, and the links it takes.
inline constexpr std::string_view kInstanceName = "pelko-jump";
inline constexpr std::string_view kLinkScheme = "pelko";

// Where the art (.svg files) may be, in the order to look: beside the executable (art/,
// content/art/), an install's share/pelko-jump/art/, then this source tree's content/art/.
// Relative places are taken from the executable's folder.
std::vector<std::string> artSearchPath();

}  // namespace content
