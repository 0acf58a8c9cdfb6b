#include "platform/box2d/box2d_physics.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

#include "platform/log.h"

namespace engine {

namespace {

// Box2D rejects shapes without area; a collider sized 0 becomes a speck instead.
constexpr float kMinExtent = 0.005f;
constexpr int32 kVelocityIterations = 8;
constexpr int32 kPositionIterations = 3;

b2BodyType toBox2D(RigidbodyType2D t) {
    switch (t) {
        case RigidbodyType2D::Dynamic:
            return b2_dynamicBody;
        case RigidbodyType2D::Kinematic:
            return b2_kinematicBody;
        case RigidbodyType2D::Static:
            return b2_staticBody;
    }
    // Reached only by a value outside the enumerators; such a body does not move.
    return b2_staticBody;
}

// Triggers are found by our own overlap pass (it also reports kinematic and static
// partners, which Box2D's contacts leave out), so Box2D never builds contacts for sensors.
// Sensors on static bodies (parked pools, walls, pickups) are not in Box2D's world at all but in
// a tree of our own: hundreds of them parked on one spot would otherwise make Box2D pair each
// with each in the step after they were made. A collider without a rigidbody that is such a
// sensor has no Box2D body either, only the transform it stands at: Box2D walks every body of
// its world several times a step, and these hundreds would be most of them.
//
// Sensors of that tree whose boxes are the same to the bit share one entry, a group: a pool
// parked on one spot is one leaf, so making, parking and freeing it costs no tree work per
// sensor. A query reaches every member of each group it meets, and tests each on its own shape,
// so what overlaps is what it would be with one entry each.
//
// A step mirrors into Box2D only the transforms whose pose stamp moved, and runs Box2D's own
// step only while some body can move.
class SolidOnlyFilter : public b2ContactFilter {
  public:
    bool ShouldCollide(b2Fixture* a, b2Fixture* b) override {
        // With sensor pairs refused here, trigger overlaps come from findOverlaps alone; solid
        // pairs go on to Box2D's own category and mask rules.
        if (a->IsSensor() || b->IsSensor()) return false;
        return b2ContactFilter::ShouldCollide(a, b);
    }
};

class Box2DWorld final : public PhysicsWorld, public System {
  public:
    Box2DWorld(Engine& engine, Vec2 gravity)
        : engine_(engine), world_(b2Vec2(gravity.x, gravity.y)) {
        world_.SetContactFilter(&filter_);
        // Bodies must never sleep through a gravity-scale change or a teleport.
        world_.SetAllowSleeping(false);
    }

    ~Box2DWorld() override {
        // Components that outlive the world must not call into it.
        for (auto& b : bodies_)
            if (b.live && b.rigidbody) b.rigidbody->backendSlot = -1;
        for (auto& c : colliders_)
            if (c.live) c.collider->backendSlot = -1;
    }

    void run(Engine& engine) override { step(engine.time().fixedDeltaTime); }

    Vec2 gravity() const override {
        b2Vec2 g = world_.GetGravity();
        return {g.x, g.y};
    }
    void setGravity(Vec2 g) override { world_.SetGravity(b2Vec2(g.x, g.y)); }

    void step(float seconds) override {
        // Without a body that moves, Box2D's step has nothing to solve and no contact to
        // keep: every contact needs a dynamic body, and Box2D ends a body's contacts when it
        // turns static. Pairs still to be found wait for the next step that runs.
        if (sync() > 0) world_.Step(seconds, kVelocityIterations, kPositionIterations);
        readBack();
        findOverlaps();
        dispatchEntered();
    }

    // ---- bodies ----

    void addBody(Rigidbody2D& rb) override {
        int32_t slot = newBody(rb.gameObject(), &rb);
        rb.backendSlot = slot;
        // Colliders already on the object move from their own static body to this one.
        for (auto& comp : rb.gameObject().components()) {
            auto* col = dynamic_cast<Collider2D*>(comp.get());
            if (!col || col->backendSlot < 0) continue;
            int32_t bi = colliders_[col->backendSlot].body;
            if (bi >= 0 && bodies_[bi].rigidbody) continue;
            unbind(col->backendSlot);
            bind(col->backendSlot);
        }
    }

    void removeBody(Rigidbody2D& rb) override {
        int32_t slot = rb.backendSlot;
        if (slot < 0) return;
        rb.backendSlot = -1;
        std::vector<int32_t>& orphans = orphans_;
        orphans = bodies_[slot].colliders;
        for (int32_t ci : orphans) unbind(ci);
        destroyBody(slot);
        // The colliders stay on as static, unless they go with their object: then each is
        // taken out next, and a body of its own made now would be undone at once.
        if (rb.gameObject().going()) return;
        for (int32_t ci : orphans) bind(ci);
    }

    void updateBody(Rigidbody2D& rb) override {
        if (rb.backendSlot < 0) return;
        BodySlot& s = bodies_[rb.backendSlot];
        b2BodyType type = toBox2D(rb.bodyType());  // a rigidbody always has its Box2D body
        if (s.body->GetType() != type) {
            s.body->SetType(type);
            dropContacts(rb.backendSlot);
            for (int32_t ci : s.colliders)
                if (wantsTree(ci) != colliders_[ci].inTree) {
                    removeFixture(ci);
                    createFixture(ci);
                }
        }
        s.body->SetGravityScale(rb.gravityScale());
        s.body->SetFixedRotation(rb.freezeRotation());
        applyMass(rb.backendSlot);
    }

    Vec2 velocity(const Rigidbody2D& rb) const override {
        if (rb.backendSlot < 0) return {};
        b2Vec2 v = bodies_[rb.backendSlot].body->GetLinearVelocity();
        return {v.x, v.y};
    }

    void setVelocity(Rigidbody2D& rb, Vec2 v) override {
        if (rb.backendSlot < 0) return;
        bodies_[rb.backendSlot].body->SetLinearVelocity(b2Vec2(v.x, v.y));
    }

    void addForce(Rigidbody2D& rb, Vec2 f, ForceMode2D mode) override {
        if (rb.backendSlot < 0) return;
        b2Body* body = bodies_[rb.backendSlot].body;
        // An impulse changes the velocity at once, by f / mass (4 on a mass of 2 adds 2); a force
        // is gathered and acts during the next step. Box2D ignores both on bodies that are not
        // dynamic.
        if (mode == ForceMode2D::Impulse)
            body->ApplyLinearImpulseToCenter(b2Vec2(f.x, f.y), true);
        else
            body->ApplyForceToCenter(b2Vec2(f.x, f.y), true);
    }

    // ---- colliders ----

    void addCollider(Collider2D& col) override {
        int32_t slot = takeSlot(colliders_, freeColliders_);
        // Field by field: the shapes are built when the fixture is.
        ColliderSlot& c = colliders_[slot];
        c.collider = &col;
        c.fixture = nullptr;
        c.body = -1;
        c.group = -1;
        c.inTree = false;
        c.live = true;
        col.backendSlot = slot;
        bind(slot);
    }

    void removeCollider(Collider2D& col) override {
        int32_t slot = col.backendSlot;
        if (slot < 0) return;
        // Done while the slot is still filled: it takes the collider off its body and drops its
        // contacts, so that the slot's next user does not inherit them.
        unbind(slot);
        colliders_[slot].live = false;
        colliders_[slot].collider = nullptr;
        col.backendSlot = -1;
        freeColliders_.push_back(slot);
    }

    void updateCollider(Collider2D& col) override {
        if (col.backendSlot < 0) return;
        // A changed shape or trigger flag is a new fixture, as in Box2D: contacts start over.
        unbind(col.backendSlot);
        // Without a rigidbody this also makes a new static body, at the object's present
        // transform.
        bind(col.backendSlot);
    }

  private:
    // A slot given back before, or a new one at the end; its contents are the caller's to set.
    template <class Slots>
    static int32_t takeSlot(Slots& slots, std::vector<int32_t>& freed) {
        if (freed.empty()) {
            slots.emplace_back();
            return static_cast<int32_t>(slots.size() - 1);
        }
        int32_t slot = freed.back();
        freed.pop_back();
        return slot;
    }

    struct BodySlot {
        // Null for the static body of a sensor without a rigidbody: it stands at `xf` and its
        // collider is in our tree.
        b2Body* body = nullptr;
        b2Transform xf;
        GameObject* object = nullptr;
        Rigidbody2D* rigidbody = nullptr;  // null: the static body of a collider without one
        std::vector<int32_t> colliders;
        Vec3 pushedPosition;  // the transform as the body last knew it
        float pushedRotation = 0;
        uint64_t pushedStamp = 0;  // the transform's pose stamp as the body last knew it
        b2Vec2 preStepPosition;
        float preStepAngle = 0;
        bool enabled = true;
        bool treePending = false;  // a collider waits to go into our tree
        bool live = false;
        const b2Transform& transform() const { return body ? body->GetTransform() : xf; }
        bool moves() const { return body && body->GetType() != b2_staticBody; }
    };
    struct ColliderSlot {
        Collider2D* collider = nullptr;
        b2Fixture* fixture = nullptr;  // null for a static sensor: it is in the tree instead
        int32_t body = -1;
        Vec3 builtScale;
        b2PolygonShape box;
        b2CircleShape circle;
        // In the static sensor tree while the body is enabled: the group it shares an entry
        // with, and its neighbours in that group's list.
        int32_t group = -1;
        int32_t prevInGroup = -1, nextInGroup = -1;
        bool inTree = false;
        bool live = false;
        const b2Shape& shape() const {
            return collider->kind() == Collider2D::Kind::Box ? static_cast<const b2Shape&>(box)
                                                             : static_cast<const b2Shape&>(circle);
        }
    };
    // One entry of the static sensor tree: the sensors whose boxes are `box`.
    struct SensorGroup {
        b2AABB box;
        int32_t proxy = -1;
        int32_t first = -1;  // collider slots, linked through ColliderSlot::nextInGroup
        int32_t count = 0;
    };
    // With the smaller slot first, an overlap found from either side is the same pair: 7 meeting 3
    // and 3 meeting 7 both give {3, 7}.
    struct Pair {
        int32_t a, b;  // collider slots, a < b
        bool operator==(const Pair&) const = default;
        bool operator<(const Pair& o) const { return a != o.a ? a < o.a : b < o.b; }
    };

    class OverlapQuery : public b2QueryCallback {
      public:
        explicit OverlapQuery(Box2DWorld& w) : w_(w) {}
        b2Fixture* source = nullptr;
        bool ReportFixture(b2Fixture* other) override {
            if (other->GetBody() == source->GetBody()) return true;
            // Two solids are left to Box2D's contacts; a pair needs at least one trigger.
            // Returning true just keeps the query going.
            if (!source->IsSensor() && !other->IsSensor()) return true;
            // The query compares bounding boxes, which Box2D enlarges, so the exact shapes decide.
            if (!b2TestOverlap(source->GetShape(), 0, other->GetShape(), 0,
                               source->GetBody()->GetTransform(), other->GetBody()->GetTransform()))
                return true;
            auto a = static_cast<int32_t>(source->GetUserData().pointer);
            auto b = static_cast<int32_t>(other->GetUserData().pointer);
            w_.current_.push_back(a < b ? Pair{a, b} : Pair{b, a});
            return true;
        }

      private:
        Box2DWorld& w_;
    };

    // The same test against the static sensors of our own tree.
    class TreeQuery {
      public:
        explicit TreeQuery(Box2DWorld& w) : w_(w) {}
        b2Fixture* source = nullptr;
        int32_t sourceSlot = -1;
        bool QueryCallback(int32 proxyId) {
            auto g =
                static_cast<int32_t>(reinterpret_cast<intptr_t>(w_.tree_.GetUserData(proxyId)));
            for (int32_t ci = w_.groups_[g].first; ci >= 0; ci = w_.colliders_[ci].nextInGroup) {
                const ColliderSlot& c = w_.colliders_[ci];
                if (!c.live || c.body < 0) continue;
                if (!b2TestOverlap(source->GetShape(), 0, &c.shape(), 0,
                                   source->GetBody()->GetTransform(),
                                   w_.bodies_[c.body].transform()))
                    continue;
                w_.current_.push_back(sourceSlot < ci ? Pair{sourceSlot, ci}
                                                      : Pair{ci, sourceSlot});
            }
            return true;
        }

      private:
        Box2DWorld& w_;
    };

    // A static body that only carries a sensor (`sensorOnly`) gets no Box2D body.
    int32_t newBody(GameObject& object, Rigidbody2D* rb, bool sensorOnly = false) {
        int32_t slot = takeSlot(bodies_, freeBodies_);
        BodySlot& s = bodies_[slot];
        s = BodySlot{};
        Vec3 p = object.transform.position();
        float r = object.transform.rotationZ();
        s.object = &object;
        s.rigidbody = rb;
        s.pushedPosition = p;
        s.pushedRotation = r;
        s.pushedStamp = object.transform.poseStamp();
        s.live = true;
        if (!rb && sensorOnly) {
            // Where Box2D would put a body made there (b2Body's constructor does the same).
            s.xf.p.Set(p.x, p.y);
            s.xf.q.Set(r * kDegToRad);
            s.enabled = object.activeInHierarchy();
            return slot;
        }
        b2BodyDef def;
        def.type = rb ? toBox2D(rb->bodyType()) : b2_staticBody;
        def.position.Set(p.x, p.y);
        def.angle = r * kDegToRad;
        def.gravityScale = rb ? rb->gravityScale() : 1.0f;
        def.fixedRotation = rb && rb->freezeRotation();
        def.enabled = object.activeInHierarchy();
        def.userData.pointer = static_cast<uintptr_t>(slot);
        s.body = world_.CreateBody(&def);
        s.enabled = def.enabled;
        withBox2D_.insert(std::lower_bound(withBox2D_.begin(), withBox2D_.end(), slot), slot);
        applyMass(slot);
        return slot;
    }

    void destroyBody(int32_t slot) {
        BodySlot& s = bodies_[slot];
        if (s.body) {
            world_.DestroyBody(s.body);
            withBox2D_.erase(std::lower_bound(withBox2D_.begin(), withBox2D_.end(), slot));
        }
        s = BodySlot{};
        freeBodies_.push_back(slot);
    }

    void bind(int32_t ci) {
        ColliderSlot& c = colliders_[ci];
        GameObject& object = c.collider->gameObject();
        auto* rb = object.getComponent<Rigidbody2D>();
        int32_t bi = rb && rb->backendSlot >= 0
                         ? rb->backendSlot
                         : newBody(object, nullptr, c.collider->isTrigger());
        c.body = bi;
        bodies_[bi].colliders.push_back(ci);
        createFixture(ci);
    }

    void unbind(int32_t ci) {
        ColliderSlot& c = colliders_[ci];
        if (c.body < 0) return;
        dropContactsOf(ci);
        int32_t bi = c.body;
        BodySlot& b = bodies_[bi];
        // Needs c.body to reach the Box2D body, so the index is cleared only afterwards.
        removeFixture(ci);
        std::erase(b.colliders, ci);
        c.body = -1;
        // A body without a rigidbody serves this one collider and goes with it; a rigidbody's body
        // stays and has its mass worked out again without the shape.
        if (!b.rigidbody) {
            destroyBody(bi);
        } else {
            applyMass(bi);
        }
    }

    // Scale is baked into the shape, as Box2D bodies have none. The offset keeps the sign of the
    // scale, so a mirrored object (scale.x -1) turns offset (1, 0) into (-1, 0), while extents use
    // absolute values. A circle stays round by taking the larger axis: radius 0.5 at scale (2, -3)
    // becomes 1.5.
    static void buildShape(const Collider2D& col, Vec3 scale, b2PolygonShape& box,
                           b2CircleShape& circle) {
        Vec2 o = col.offset();
        b2Vec2 centre(o.x * scale.x, o.y * scale.y);
        if (col.kind() == Collider2D::Kind::Box) {
            Vec2 size = static_cast<const BoxCollider2D&>(col).size();
            float hx = std::max(std::fabs(size.x * scale.x) * 0.5f, kMinExtent);
            float hy = std::max(std::fabs(size.y * scale.y) * 0.5f, kMinExtent);
            box.SetAsBox(hx, hy, centre, 0);
        } else {
            float r = static_cast<const CircleCollider2D&>(col).radius() *
                      std::max(std::fabs(scale.x), std::fabs(scale.y));
            circle.m_radius = std::max(r, kMinExtent);
            circle.m_p = centre;
        }
    }

    bool wantsTree(int32_t ci) const {
        const ColliderSlot& c = colliders_[ci];
        const BodySlot& b = bodies_[c.body];
        return c.collider->isTrigger() && (!b.body || b.body->GetType() == b2_staticBody);
    }

    b2AABB treeBox(const ColliderSlot& c) const {
        b2AABB box;
        c.shape().ComputeAABB(&box, bodies_[c.body].transform(), 0);
        return box;
    }
    static bool sameBox(const b2AABB& a, const b2AABB& b) {
        return a.lowerBound.x == b.lowerBound.x && a.lowerBound.y == b.lowerBound.y &&
               a.upperBound.x == b.upperBound.x && a.upperBound.y == b.upperBound.y;
    }

    // Finds the group whose box is `box` to the bit, among the entries the tree holds there.
    class GroupFinder {
      public:
        GroupFinder(const Box2DWorld& w, const b2AABB& box) : w_(w), box_(box) {}
        int32_t found = -1;
        bool QueryCallback(int32 proxyId) {
            auto g =
                static_cast<int32_t>(reinterpret_cast<intptr_t>(w_.tree_.GetUserData(proxyId)));
            if (!sameBox(w_.groups_[g].box, box_)) return true;
            found = g;
            return false;
        }

      private:
        const Box2DWorld& w_;
        const b2AABB& box_;
    };

    // Into the tree: into the group of its box, or as a new entry.
    void insertProxy(int32_t ci) {
        ColliderSlot& c = colliders_[ci];
        if (c.group >= 0) return;
        b2AABB box = treeBox(c);
        // Pools are made one by one on their spots, two or three in turn: the groups joined
        // last are the first guesses.
        int32_t g = -1;
        for (int32_t r : recentGroups_)
            if (r >= 0 && groups_[r].count > 0 && sameBox(groups_[r].box, box)) {
                g = r;
                break;
            }
        if (g < 0) {
            GroupFinder finder(*this, box);
            tree_.Query(&finder, box);
            g = finder.found;
        }
        if (g < 0) {
            g = takeSlot(groups_, freeGroups_);
            groups_[g].box = box;
            groups_[g].proxy =
                tree_.CreateProxy(box, reinterpret_cast<void*>(static_cast<intptr_t>(g)));
        }
        SensorGroup& group = groups_[g];
        c.group = g;
        c.prevInGroup = -1;
        c.nextInGroup = group.first;
        if (group.first >= 0) colliders_[group.first].prevInGroup = ci;
        group.first = ci;
        ++group.count;
        if (std::find(recentGroups_.begin(), recentGroups_.end(), g) == recentGroups_.end()) {
            recentGroups_[nextRecent_] = g;
            nextRecent_ = (nextRecent_ + 1) % static_cast<int>(recentGroups_.size());
        }
    }
    // Out of its group; the last to leave takes the entry out of the tree.
    void removeProxy(int32_t ci) {
        ColliderSlot& c = colliders_[ci];
        if (c.group < 0) return;
        SensorGroup& group = groups_[c.group];
        if (c.prevInGroup >= 0)
            colliders_[c.prevInGroup].nextInGroup = c.nextInGroup;
        else
            group.first = c.nextInGroup;
        if (c.nextInGroup >= 0) colliders_[c.nextInGroup].prevInGroup = c.prevInGroup;
        if (--group.count == 0) {
            tree_.DestroyProxy(group.proxy);
            group.proxy = -1;
            freeGroups_.push_back(c.group);
        }
        c.group = -1;
        c.prevInGroup = c.nextInGroup = -1;
    }
    // A sensor alone in its entry takes the entry along (the tree moves a leaf only when it
    // leaves its margin); one of many leaves them for the group of its new box.
    void moveProxy(int32_t ci) {
        ColliderSlot& c = colliders_[ci];
        if (c.group < 0) return;
        SensorGroup& group = groups_[c.group];
        if (group.count == 1) {
            group.box = treeBox(c);
            tree_.MoveProxy(group.proxy, group.box, b2Vec2_zero);
            return;
        }
        removeProxy(ci);
        insertProxy(ci);
    }

    void removeFixture(int32_t ci) {
        ColliderSlot& c = colliders_[ci];
        if (c.fixture) bodies_[c.body].body->DestroyFixture(c.fixture);
        c.fixture = nullptr;
        removeProxy(ci);
        c.inTree = false;
    }

    void createFixture(int32_t ci) {
        ColliderSlot& c = colliders_[ci];
        BodySlot& b = bodies_[c.body];
        c.builtScale = c.collider->transform().lossyScale();
        buildShape(*c.collider, c.builtScale, c.box, c.circle);
        if (wantsTree(ci)) {
            c.inTree = true;
            b.treePending = true;
            // Into the tree at the next step, where it stands by then: a pool made parked on one
            // spot and laid out before the step is inserted once, not twice.
            return;
        }
        b2FixtureDef def;
        def.shape = c.collider->kind() == Collider2D::Kind::Box ? static_cast<b2Shape*>(&c.box)
                                                                : static_cast<b2Shape*>(&c.circle);
        def.density = 1;
        def.friction = 0.4f;
        def.isSensor = c.collider->isTrigger();
        def.userData.pointer = static_cast<uintptr_t>(ci);
        c.fixture = b.body->CreateFixture(&def);
        applyMass(c.body);
    }

    // The object was scaled: reshape in place, so that contacts go on (an animated squash is
    // not a new contact).
    void reshape(int32_t ci, Vec3 scale) {
        ColliderSlot& c = colliders_[ci];
        c.builtScale = scale;
        buildShape(*c.collider, scale, c.box, c.circle);
        if (!c.fixture) {
            moveProxy(ci);
            return;
        }
        // This is Box2D's clone, edited behind its back: its broad phase holds the old bounds
        // until SetTransform, which sync therefore calls after each reshape even if the object did
        // not move.
        b2Shape* shape = c.fixture->GetShape();
        if (shape->GetType() == b2Shape::e_polygon)
            *static_cast<b2PolygonShape*>(shape) = c.box;
        else
            *static_cast<b2CircleShape*>(shape) = c.circle;
    }

    // Box2D derives mass from the shapes; the body's own mass replaces it, inertia scaled along.
    void applyMass(int32_t bi) {
        BodySlot& s = bodies_[bi];
        if (!s.rigidbody || s.body->GetType() != b2_dynamicBody) return;
        // Starts from the current shapes, since a reshape in place does not update the mass data
        // by itself.
        s.body->ResetMassData();
        b2MassData md;
        s.body->GetMassData(&md);
        float wanted = s.rigidbody->mass();
        // Inertia grows in proportion to mass: shapes weighing 2 on a body of mass 6 get three
        // times their inertia. Without shapes there is no mass to divide by, and zero inertia
        // leaves the body unable to turn.
        md.I = md.mass > 0 ? md.I * (wanted / md.mass) : 0;
        md.mass = wanted;
        s.body->SetMassData(&md);
    }

    // Mirrors the transforms into the bodies; returns how many enabled bodies can move.
    int sync() {
        int moving = 0;
        for (int32_t bi = 0; bi < static_cast<int32_t>(bodies_.size()); ++bi) {
            BodySlot& s = bodies_[bi];
            if (!s.live) continue;
            bool active = s.object->activeInHierarchy();
            if (active != s.enabled) {
                s.enabled = active;
                if (s.body) s.body->SetEnabled(active);
                for (int32_t ci : s.colliders)
                    if (!active && colliders_[ci].inTree) removeProxy(ci);
                if (!active) dropContacts(bi);
                if (active) s.treePending = true;
            }
            if (!active) continue;
            const Transform& t = s.object->transform;
            if (uint64_t stamp = t.poseStamp(); stamp != s.pushedStamp) {
                s.pushedStamp = stamp;
                bool reshaped = false;
                Vec3 scale = t.lossyScale();
                for (int32_t ci : s.colliders) {
                    if (scale == colliders_[ci].builtScale) continue;
                    reshape(ci, scale);
                    reshaped = true;
                }
                if (reshaped) applyMass(bi);
                Vec3 p = t.position();
                float r = t.rotationZ();
                if (reshaped || p.x != s.pushedPosition.x || p.y != s.pushedPosition.y ||
                    r != s.pushedRotation) {
                    if (s.body) {
                        s.body->SetTransform(b2Vec2(p.x, p.y), r * kDegToRad);
                    } else {
                        // What SetTransform leaves in a body's transform.
                        s.xf.q.Set(r * kDegToRad);
                        s.xf.p.Set(p.x, p.y);
                    }
                    s.pushedPosition = p;
                    s.pushedRotation = r;
                    for (int32_t ci : s.colliders) moveProxy(ci);
                }
            }
            if (s.treePending) {
                for (int32_t ci : s.colliders)
                    if (colliders_[ci].inTree && colliders_[ci].group < 0) insertProxy(ci);
                s.treePending = false;
            }
            if (!s.body) continue;
            s.preStepPosition = s.body->GetPosition();
            s.preStepAngle = s.body->GetAngle();
            if (s.body->GetType() != b2_staticBody) ++moving;
        }
        return moving;
    }

    void readBack() {
        for (int32_t bi : withBox2D_) {
            BodySlot& s = bodies_[bi];
            if (!s.live || !s.enabled || !s.moves()) continue;
            Transform& t = s.object->transform;
            b2Vec2 p = s.body->GetPosition();
            if (p != s.preStepPosition) t.setPosition({p.x, p.y, t.position().z});
            float a = s.body->GetAngle();
            if (!s.body->IsFixedRotation() && a != s.preStepAngle) t.setRotationZ(a / kDegToRad);
            s.pushedPosition = t.position();
            s.pushedRotation = t.rotationZ();
            s.pushedStamp = t.poseStamp();
        }
    }

    void findOverlaps() {
        current_.clear();
        OverlapQuery query(*this);
        TreeQuery treeQuery(*this);
        for (int32_t bi : withBox2D_) {
            const BodySlot& s = bodies_[bi];
            if (!s.live || !s.enabled || !s.moves()) continue;
            for (int32_t ci : s.colliders) {
                b2Fixture* f = colliders_[ci].fixture;
                query.source = f;
                world_.QueryAABB(&query, f->GetAABB(0));
                treeQuery.source = f;
                treeQuery.sourceSlot = ci;
                tree_.Query(&treeQuery, f->GetAABB(0));
            }
        }
        std::sort(current_.begin(), current_.end());
        current_.erase(std::unique(current_.begin(), current_.end()), current_.end());
        entered_.clear();
        std::set_difference(current_.begin(), current_.end(), contacts_.begin(), contacts_.end(),
                            std::back_inserter(entered_));
        contacts_.swap(current_);
    }

    void dispatchEntered() {
        // Handlers may change body types or disable objects: that edits contacts_, never
        // entered_, and a pair whose collider went is skipped.
        for (size_t i = 0; i < entered_.size(); ++i) {
            // Slots are looked up anew for each pair, because a handler may add colliders and so
            // move the vector.
            Pair p = entered_[i];
            ColliderSlot& a = colliders_[p.a];
            ColliderSlot& b = colliders_[p.b];
            if (!a.live || !b.live) continue;
            engine_.dispatchTrigger(a.collider->gameObject(), b.collider->gameObject());
        }
        entered_.clear();
    }

    void dropContactsOf(int32_t ci) {
        // Erasing keeps the rest in order, as set_difference requires. A dropped pair that still
        // overlaps at the next step counts as entered again.
        std::erase_if(contacts_, [ci](const Pair& p) { return p.a == ci || p.b == ci; });
    }

    // What Box2D does on a type change: the body's contacts end, and begin anew if the shapes
    // still overlap at the next step.
    void dropContacts(int32_t bi) {
        for (int32_t ci : bodies_[bi].colliders) dropContactsOf(ci);
    }

    Engine& engine_;
    b2World world_;
    SolidOnlyFilter filter_;
    std::vector<BodySlot> bodies_;
    std::vector<ColliderSlot> colliders_;
    b2DynamicTree tree_;  // static sensors, by group
    std::vector<SensorGroup> groups_;
    std::array<int32_t, 4> recentGroups_{-1, -1, -1, -1};
    int nextRecent_ = 0;
    std::vector<int32_t> freeBodies_, freeColliders_, freeGroups_;
    // Slots of the bodies that have a Box2D body, in order: only these can move, so only these
    // are read back and looked up for overlaps.
    std::vector<int32_t> withBox2D_;
    std::vector<Pair> contacts_, current_, entered_;  // sorted by collider slot
    std::vector<int32_t> orphans_;  // removeBody's colliders, kept for their room
};

}  // namespace

PhysicsWorld& installBox2DPhysics(Engine& engine, Vec2 gravity) {
    // A second call returns the world already there, and its gravity argument has no effect.
    if (auto* existing = engine.find<PhysicsWorld>()) return *existing;
    auto world = std::make_unique<Box2DWorld>(engine, gravity);
    // Taken before the move; the object itself stays where it is when the unique_ptr is handed
    // over.
    Box2DWorld& ref = *world;
    engine.provide<PhysicsWorld>(std::move(world));
    engine.addSystem(Phase::Fixed, ref);
    return ref;
}

}  // namespace engine
