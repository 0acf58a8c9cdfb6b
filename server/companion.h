// A stand-in for the Tallywick companion app on a desktop, as a command of pelko-server:
//   companion install [--package ID] [--db FILE]   desktop entry "<ID>.desktop" for tallywick://
//   companion uninstall [--package ID]             removes that entry and its registration
//   companion [--db FILE] LINK                     the handler: LINK is "tallywick://game?id=N"
// The handler creates the local player (or reuses it), takes a sign-in token for it from the
// service's database and opens "pelko://signin?TOKEN" with the desktop's URL opener. That token
// lives for minutes only, since a link handed to a program travels in its arguments.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

namespace PelkoServer {

// The package id the game looks for when no other is configured (the game's ANDROID_APP_ID).
inline constexpr const char* kCompanionPackage = "com.tallywick.companion.dev";
inline constexpr std::int64_t kCompanionTokenSeconds = 10 * 60;

// `args` follow "companion". Exit codes as runCommand's.
int companionCommand(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace PelkoServer
