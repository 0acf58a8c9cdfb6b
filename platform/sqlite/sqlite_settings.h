#pragma once
// The settings store on SQLite: `directory`/settings.db, created with owner-only access. A
// file that opens but is damaged (it fails its integrity check, or holds rows that do not fit)
// is moved aside and rebuilt from the values that could still be read; one found damaged by a
// write is rebuilt from the values in memory. An empty directory gives a store that lives in
// memory only.
#include <memory>
#include <string>

#include "platform/settings.h"

namespace engine {

// Null when the directory cannot be created or the store in it cannot be opened and written;
// the reason goes to `error` when given, else to the log. Nothing is moved aside then.
std::unique_ptr<Settings> openSqliteSettings(const std::string& directory,
                                             std::string* error = nullptr);

}  // namespace engine
