// The pelko-server command line: serve, create-player, sign-in-link, set-season, seed,
// hash-password, companion. Exit codes: 0 done, 1 failed while running, 2 bad command line.
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

namespace PelkoServer {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// `args` excludes the program name. Reads the environment for config and data folder.
int runCommand(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
               std::ostream& err);

}  // namespace PelkoServer
