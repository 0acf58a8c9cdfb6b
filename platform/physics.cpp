/*
 * Connects the body and collider components to the PhysicsWorld service. Attaching looks the world
 * up once and registers; detaching unregisters and clears the pointer, after which setters only
 * change the component's own fields. Setters store the new value before notifying the world,
 * because the update calls pass just the component.
 */
#include "platform/physics.h"

#include "platform/engine.h"

namespace engine {

// ---- Rigidbody2D -----------------------------------------------------------------------

void Rigidbody2D::attached() {
    world_ = engine().find<PhysicsWorld>();
    if (world_) world_->addBody(*this);
}

void Rigidbody2D::detaching() {
    if (world_) world_->removeBody(*this);
    world_ = nullptr;
}

// Setting the current type again returns early, so the world sees no update.
void Rigidbody2D::setBodyType(RigidbodyType2D type) {
    if (type_ == type) return;
    type_ = type;
    if (type_ == RigidbodyType2D::Static) velocity_ = {};
    if (world_) world_->updateBody(*this);
}

void Rigidbody2D::setGravityScale(float scale) {
    gravityScale_ = scale;
    if (world_) world_->updateBody(*this);
}

// The negated test also refuses NaN, which keeps mass_ positive for the division in addForce.
void Rigidbody2D::setMass(float mass) {
    if (!(mass > 0)) return;
    mass_ = mass;
    if (world_) world_->updateBody(*this);
}

void Rigidbody2D::setFreezeRotation(bool freeze) {
    freezeRotation_ = freeze;
    if (world_) world_->updateBody(*this);
}

Vec2 Rigidbody2D::velocity() const {
    return world_ ? world_->velocity(*this) : velocity_;
}

void Rigidbody2D::setVelocity(Vec2 velocity) {
    if (world_) {
        world_->setVelocity(*this, velocity);
    } else if (type_ != RigidbodyType2D::Static) {
        velocity_ = velocity;
    }
}

// Without a world only an impulse acts: 6 on a mass of 2 adds 3 to the stored velocity. A Force is
// dropped, since no step would apply it.
void Rigidbody2D::addForce(Vec2 force, ForceMode2D mode) {
    if (world_) {
        world_->addForce(*this, force, mode);
    } else if (type_ == RigidbodyType2D::Dynamic && mode == ForceMode2D::Impulse) {
        velocity_ = velocity_ + force * (1 / mass_);
    }
}

// ---- Colliders -------------------------------------------------------------------------

void Collider2D::attached() {
    world_ = engine().find<PhysicsWorld>();
    if (world_) world_->addCollider(*this);
}

void Collider2D::detaching() {
    if (world_) world_->removeCollider(*this);
    world_ = nullptr;
}

void Collider2D::changed() {
    if (world_) world_->updateCollider(*this);
}

void Collider2D::setTrigger(bool trigger) {
    isTrigger_ = trigger;
    changed();
}

void Collider2D::setOffset(Vec2 offset) {
    offset_ = offset;
    changed();
}

void BoxCollider2D::setSize(Vec2 size) {
    size_ = size;
    changed();
}

void CircleCollider2D::setRadius(float radius) {
    radius_ = radius;
    changed();
}

}  // namespace engine
