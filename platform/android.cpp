/*
 * Routes an answer from the host to a scene object by name and reports whether one of its
 * behaviours took it.
 */
#include "platform/android.h"

#include "platform/log.h"
#include "platform/scene.h"

namespace engine {

bool sendMessage(SceneManager& scenes, std::string_view objectName, const std::string& operation,
                 const std::string& argument) {
    GameObject* target = scenes.find(objectName);
    bool handled = false;
    // The loop does not stop at the first taker: several behaviours may handle one message.
    if (target)
        for (auto& c : target->components())
            if (auto* b = c->asBehaviour(); b && b->sendMessage(operation, argument))
                handled = true;
    if (!handled)
        log::error("android: no receiver for " + std::string(objectName) + "." + operation);
    return handled;
}

}  // namespace engine
