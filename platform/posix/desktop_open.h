#pragma once
// Opening a link with the desktop's handler of its scheme, found the way xdg-open finds it
// (the default in mimeapps.list, else an entry that lists the type), without needing a display
// or a shell: the entry's Exec line is split by the desktop-entry quoting rules and the handler
// is started with an argument vector. Depends on nothing but the C++ and POSIX libraries.
#include <optional>
#include <string>
#include <vector>

namespace engine::posix {

// The path of the desktop entry that handles "x-scheme-handler/<scheme>", or nothing.
std::optional<std::string> schemeHandler(const std::string& scheme);

// The argument vector of an Exec value for `url` (%u %U %f %F), or nothing when the value is
// malformed. %c is the entry's name, %k its path; %i and the deprecated codes are dropped.
std::optional<std::vector<std::string>> execArguments(const std::string& exec,
                                                      const std::string& url,
                                                      const std::string& name = {},
                                                      const std::string& entryPath = {});

// Starts the handler of `url`'s scheme (not waiting for it). False, with `error`, when there
// is no handler or it cannot be started. `pid`, if given, receives the child to reap.
bool openWithHandler(const std::string& url, std::string& error, int* pid = nullptr);

// xdg-open when there is a display (the desktop's own choice), else openWithHandler.
bool openOnDesktop(const std::string& url, std::string& error);

}  // namespace engine::posix
