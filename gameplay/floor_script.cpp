#include "gameplay/floor_script.h"

#include "platform/physics.h"

void FloorScript::removeFloor() {
    auto* body = gameObject().getComponent<engine::Rigidbody2D>();
    if (!body) return;
    body->setBodyType(engine::RigidbodyType2D::Dynamic);
    body->setGravityScale(3);
}
