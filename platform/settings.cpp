/*
 * Returns the cached store itself, whose write hooks do nothing.
 */
#include "platform/settings.h"

namespace engine {

std::unique_ptr<Settings> makeMemorySettings() {
    return std::make_unique<CachedSettings>();
}

}  // namespace engine
