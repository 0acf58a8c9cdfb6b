/*
 * Tests on trigger entry whether the character comes down from above, then either passes the log
 * to setJump or makes its renderer transparent. removeFloor is undone by FloorsScript::place,
 * which makes the body static again when the log is reused.
 */
#include "gameplay/floor_script.h"

#include "gameplay/player_movement_script.h"

void FloorScript::awake() {
    body_ = gameObject().getComponent<engine::Rigidbody2D>();
    renderer_ = gameObject().getComponent<engine::SpriteRenderer>();
}

void FloorScript::start() {
    // Replaces any value set before start runs.
    bounceNormalValue = 30;
}

void FloorScript::onTriggerEnter(engine::GameObject& other) {
    if (!renderer_) renderer_ = gameObject().getComponent<engine::SpriteRenderer>();
    float a = transform().localPosition().y;
    float b = renderer_ ? renderer_->bounds().size.y : 0;
    if (!other.compareTag("Player")) return;

    auto* otherRenderer = other.getComponent<engine::SpriteRenderer>();
    auto* otherBody = other.getComponent<engine::Rigidbody2D>();
    float c = other.transform.localPosition().y;
    float h = otherRenderer ? otherRenderer->bounds().size.y : 0;
    // The point a third of the character's height below its centre must be above the log's top:
    // for a log at 0 that is 1 high and a character 1.5 high, c must exceed 0.5 + 0.5 = 1.
    bool clear = a + b * 0.5f < c - h / 3;
    bool falling = otherBody && otherBody->velocity().y < 0;
    if (!clear || !falling) return;

    if (floorType != 0) {
        if (renderer_) renderer_->material.color.a = 0;
        return;
    }
    if (auto* character = other.getComponent<PlayerMovementScript>())
        character->setJump(static_cast<float>(bounceNormalValue), this);
}

void FloorScript::removeFloor() {
    if (!body_) body_ = gameObject().getComponent<engine::Rigidbody2D>();
    if (!body_) return;
    body_->setBodyType(engine::RigidbodyType2D::Dynamic);
    body_->setGravityScale(3);
}
