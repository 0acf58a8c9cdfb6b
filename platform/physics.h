#pragma once
// 2D physics seam: rigid bodies, box and circle colliders, trigger areas.
//
// Components register with the engine's PhysicsWorld service (a backend such as Box2D, see
// platform/box2d/box2d_physics.h) when attached and leave it when detached. Without a
// PhysicsWorld they are inert: nothing moves and nothing is reported.
//
// Rules the backends keep (Unity-like):
//  - A collider belongs to the Rigidbody2D on its own object; a collider on an object without
//    one is static. Collider shapes follow the object's scale and rotation.
//  - Fixed steps run in Phase::Fixed, 50 Hz of scaled time through the engine's accumulator:
//    at time scale 0 nothing moves and nothing is reported.
//  - Before each step, transforms that game code changed are pushed to their bodies (any body
//    type; velocity is kept). After it, dynamic and kinematic bodies are read back into their
//    transforms (x and y; rotation unless frozen; z is left alone).
//  - A trigger collider reports every other collider that starts to overlap it, once per
//    contact begin, to the behaviours of both objects (Behaviour::onTriggerEnter), unless both
//    bodies are static. Reports come after the step, in a fixed order, so a run repeats.
//  - Changing a body's type, or deactivating its object, ends that body's contacts: an overlap
//    still there afterwards is reported again as a new contact.
#include <cstdint>

#include "platform/math.h"
#include "platform/scene.h"

namespace engine {

enum class RigidbodyType2D { Dynamic, Kinematic, Static };
enum class ForceMode2D { Force, Impulse };

class Rigidbody2D;
class Collider2D;

// The backend interface. Components call it; game code uses the components.
class PhysicsWorld {
  public:
    virtual ~PhysicsWorld() = default;

    virtual Vec2 gravity() const = 0;
    virtual void setGravity(Vec2 gravity) = 0;
    // One fixed step of `seconds`; the backend's Fixed-phase system calls it.
    virtual void step(float seconds) = 0;

    virtual void addBody(Rigidbody2D& body) = 0;
    virtual void removeBody(Rigidbody2D& body) = 0;
    // Type, gravity scale, mass or frozen rotation changed.
    virtual void updateBody(Rigidbody2D& body) = 0;
    virtual Vec2 velocity(const Rigidbody2D& body) const = 0;
    virtual void setVelocity(Rigidbody2D& body, Vec2 velocity) = 0;
    virtual void addForce(Rigidbody2D& body, Vec2 force, ForceMode2D mode) = 0;

    virtual void addCollider(Collider2D& collider) = 0;
    virtual void removeCollider(Collider2D& collider) = 0;
    // Size, offset or trigger flag changed.
    virtual void updateCollider(Collider2D& collider) = 0;
};

class Rigidbody2D final : public Component {
  public:
    explicit Rigidbody2D(RigidbodyType2D type = RigidbodyType2D::Dynamic) : type_(type) {}

    RigidbodyType2D bodyType() const { return type_; }
    void setBodyType(RigidbodyType2D type);
    float gravityScale() const { return gravityScale_; }
    void setGravityScale(float scale);
    // Kilograms; used instead of the mass the collider areas would give. Dynamic bodies only.
    float mass() const { return mass_; }
    void setMass(float mass);
    bool freezeRotation() const { return freezeRotation_; }
    void setFreezeRotation(bool freeze);

    // World units per second. Setting it does nothing on a static body.
    Vec2 velocity() const;
    void setVelocity(Vec2 velocity);
    // Impulse: the velocity changes at once by impulse / mass. Force: applied over the next
    // step. Nothing happens unless the body is dynamic.
    void addForce(Vec2 force, ForceMode2D mode = ForceMode2D::Force);

    // Owned by the physics backend: its handle of this body.
    int32_t backendSlot = -1;

  protected:
    void attached() override;
    void detaching() override;

  private:
    PhysicsWorld* world_ = nullptr;
    RigidbodyType2D type_;
    float gravityScale_ = 1;
    float mass_ = 1;
    bool freezeRotation_ = false;
    Vec2 velocity_;  // only without a backend
};

class Collider2D : public Component {
  public:
    enum class Kind { Box, Circle };
    virtual Kind kind() const = 0;

    bool isTrigger() const { return isTrigger_; }
    void setTrigger(bool trigger);
    // Centre of the shape in the object's local units.
    Vec2 offset() const { return offset_; }
    void setOffset(Vec2 offset);

    // Owned by the physics backend: its handle of this collider.
    int32_t backendSlot = -1;

  protected:
    Collider2D(bool isTrigger, Vec2 offset) : isTrigger_(isTrigger), offset_(offset) {}
    void attached() override;
    void detaching() override;
    void changed();

  private:
    PhysicsWorld* world_ = nullptr;
    bool isTrigger_;
    Vec2 offset_;
};

class BoxCollider2D final : public Collider2D {
  public:
    // `size` in the object's local units (scaled by the object's scale).
    explicit BoxCollider2D(Vec2 size = {1, 1}, bool isTrigger = false, Vec2 offset = {})
        : Collider2D(isTrigger, offset), size_(size) {}
    Kind kind() const override { return Kind::Box; }
    Vec2 size() const { return size_; }
    void setSize(Vec2 size);

  private:
    Vec2 size_;
};

class CircleCollider2D final : public Collider2D {
  public:
    // Scaled by the larger of the object's x and y scale.
    explicit CircleCollider2D(float radius = 0.5f, bool isTrigger = false, Vec2 offset = {})
        : Collider2D(isTrigger, offset), radius_(radius) {}
    Kind kind() const override { return Kind::Circle; }
    float radius() const { return radius_; }
    void setRadius(float radius);

  private:
    float radius_;
};

}  // namespace engine
