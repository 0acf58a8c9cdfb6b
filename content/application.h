#pragma once
// Who the application is, where the platform needs a name for it.
#include <string_view>

namespace content {

// The folder of the player's data (settings store) under the user's data directory.
inline constexpr std::string_view kDataFolder = "pelko-jump";
// The running game's socket for the links of later launches, and the links it takes.
inline constexpr std::string_view kInstanceName = "pelko-jump";
inline constexpr std::string_view kLinkScheme = "pelko";

}  // namespace content
