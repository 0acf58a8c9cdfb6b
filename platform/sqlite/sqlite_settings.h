#pragma once
// The settings store on SQLite: `directory`/settings.db, created with owner-only access. A
// damaged file is logged, moved aside and replaced by a fresh store. An empty directory gives
// a store that lives in memory only.
#include <memory>
#include <string>

#include "platform/settings.h"

namespace engine {

std::unique_ptr<Settings> openSqliteSettings(const std::string& directory);

}  // namespace engine
