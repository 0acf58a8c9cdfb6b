#pragma once
// The Box2D 2.4 backend of platform/physics.h. No Box2D type shows here: game code and
// tests only see the PhysicsWorld interface.
#include "platform/engine.h"
#include "platform/physics.h"

namespace engine {

// Provides a Box2D PhysicsWorld to `engine` and hooks its step into the Fixed phase.
// Components attached before this call are not registered: install before loading scenes.
// A second call returns the world already installed.
PhysicsWorld& installBox2DPhysics(Engine& engine, Vec2 gravity = {0, -9.81f});

}  // namespace engine
