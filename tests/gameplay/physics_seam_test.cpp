// The physics seam on its Box2D backend, stepped by the engine's frame loop: which pairs
// report, when contacts begin again, transforms in and out, gravity, mass and impulses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless/headless_backends.h"
#include "platform/physics.h"
#include "tests/harness/game_harness.h"

using engine::GameObject;
using engine::RigidbodyType2D;
using engine::Vec2;
using engine::Vec3;

namespace {

// Places a few boxes in an otherwise empty scene and checks what the physics reports about them
// and how it moves them. PhysicsSeam loads that scene before each test, make() adds a box with a
// Counter, and steps() runs engine frames in which bodies move and trigger reports reach the
// counters. Between calls to steps() a test changes a velocity, body type, active flag or
// transform. The counters run on through a test, so a later expected count includes the reports of
// the earlier stages. Where an exact simulated time matters, the physics is stepped by hand
// instead.
constexpr int kProbeScene = 90;

// Counts trigger reports on its object.
class Counter : public engine::Behaviour {
  public:
    int entered = 0;
    // Overwritten by each report, so it names the latest partner only.
    GameObject* last = nullptr;
    void onTriggerEnter(GameObject& other) override {
        ++entered;
        last = &other;
    }
};

// Borrowed pointers to what make() created in the active scene; they are not owned here.
struct Thing {
    GameObject* object;
    Counter* counter;
    engine::Rigidbody2D* body;  // null: a collider without a body (static)
};

class PhysicsSeam : public ::testing::Test {
  protected:
    // The scene is registered with an empty builder, so no object from it can touch the boxes a
    // test makes. Registration comes first because the load names the scene by its index.
    void SetUp() override {
        h.engine().scenes().registerScene(kProbeScene, "probe", [](engine::Scene&) {});
        h.loadScene(kProbeScene);
        h.frame();
    }
    // kind: 'n' no body, 's' static, 'k' kinematic, 'd' dynamic (no gravity).
    Thing make(const char* name, char kind, Vec3 at, bool trigger = true, Vec2 size = {1, 1}) {
        GameObject& o = h.engine().scenes().activeScene()->createObject(name);
        o.transform.setLocalPosition(at);
        engine::Rigidbody2D* body = nullptr;
        if (kind != 'n') {
            // Any letter other than 'n', 's' and 'k' ends up as Dynamic, so a mistyped kind is not
            // noticed here.
            RigidbodyType2D t = kind == 's'   ? RigidbodyType2D::Static
                                : kind == 'k' ? RigidbodyType2D::Kinematic
                                              : RigidbodyType2D::Dynamic;
            body = &o.addComponent<engine::Rigidbody2D>(t);
            // Without gravity a dynamic box stays where it was placed until the test gives it a
            // velocity, which keeps the overlaps predictable.
            body->setGravityScale(0);
        }
        o.addComponent<engine::BoxCollider2D>(size, trigger);
        return {&o, &o.addComponent<Counter>(), body};
    }
    // Counts engine frames, not physics steps.
    void steps(int frames = 3) { h.frame(frames); }

    harness::GameHarness h;
};

// One row of the table: the kinds are the letters make() takes, and the name becomes the suffix of
// the test's name.
struct PairCase {
    const char* name;
    char a, b;
    bool aTrigger, bTrigger;
    bool reported;
};

class PairReports : public PhysicsSeam, public ::testing::WithParamInterface<PairCase> {};

TEST_P(PairReports, UnlessBothStaticOrNeitherATrigger) {
    const PairCase& c = GetParam();
    Thing a = make("a", c.a, {0, 0, 0}, c.aTrigger);
    Thing b = make("b", c.b, {0.5f, 0, 0}, c.bTrigger);
    // The unit boxes stand 0.5 apart and so overlap from the start. Ten frames leave room for a
    // wrongly repeated report, which would raise the count above 1.
    steps(10);
    int want = c.reported ? 1 : 0;
    EXPECT_EQ(a.counter->entered, want);
    EXPECT_EQ(b.counter->entered, want);
    if (c.reported) {
        EXPECT_EQ(a.counter->last, b.object);
        EXPECT_EQ(b.counter->last, a.object);
    }
}

// A pair reports when at least one side can move and at least one side is a trigger. A collider
// without a body counts as static, and one trigger is enough for both objects to be told.
INSTANTIATE_TEST_SUITE_P(Table, PairReports,
                         ::testing::Values(PairCase{"staticStatic", 's', 's', true, true, false},
                                           PairCase{"bodilessStatic", 'n', 's', true, true, false},
                                           PairCase{"staticDynamic", 's', 'd', true, false, true},
                                           PairCase{"bodilessDynamic", 'n', 'd', false, true, true},
                                           PairCase{"staticKinematic", 's', 'k', true, false, true},
                                           PairCase{"kinematicKinematic", 'k', 'k', true, true,
                                                    true},
                                           PairCase{"dynamicDynamic", 'd', 'd', true, true, true},
                                           PairCase{"solidPair", 'n', 'd', false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two unit boxes overlap while their centres are less than 1 apart. From -3 the mover must
// therefore get past 1, more than 4 units or 0.4 s at 10 units per second, before the contact ends
// and the way back can begin a second one.
TEST_F(PhysicsSeam, AContactBeginsOnceAndAgainOnlyAfterItEnded) {
    Thing area = make("area", 'n', {0, 0, 0});
    Thing mover = make("mover", 'd', {-3, 0, 0});
    mover.body->setVelocity({10, 0});
    steps(30);  // through the area and out
    EXPECT_EQ(area.counter->entered, 1);
    EXPECT_EQ(mover.counter->entered, 1);
    mover.body->setVelocity({-10, 0});
    steps(30);  // back through it
    EXPECT_EQ(area.counter->entered, 2);
}

// The body overlaps the area throughout, so only the type changes can end a contact. The total
// goes 1 as dynamic, still 1 as static, 2 as dynamic again and 3 as kinematic.
TEST_F(PhysicsSeam, ChangingABodysTypeEndsItsContactsSoAnOverlapReportsAgain) {
    Thing area = make("area", 'n', {0, 0, 0});
    Thing body = make("body", 'd', {0.2f, 0, 0});
    steps();
    EXPECT_EQ(area.counter->entered, 1);
    body.body->setBodyType(RigidbodyType2D::Static);
    steps();
    EXPECT_EQ(area.counter->entered, 1) << "static against static: no contact";
    body.body->setBodyType(RigidbodyType2D::Dynamic);
    body.body->setGravityScale(0);
    steps();
    EXPECT_EQ(area.counter->entered, 2);
    body.body->setGravityScale(0);  // no type change: the contact goes on
    steps();
    EXPECT_EQ(area.counter->entered, 2);
    body.body->setBodyType(RigidbodyType2D::Kinematic);  // moving to moving: a new contact too
    steps();
    EXPECT_EQ(area.counter->entered, 3);
}

TEST_F(PhysicsSeam, AnInactiveObjectsBodyStopsAndItsContactsEnd) {
    Thing area = make("area", 'n', {0, 0, 0});
    Thing body = make("body", 'd', {0.2f, 0, 0});
    // Slow enough to stay on the area: the body would need about a second to slide off, and the
    // few active frames must end before that, or there is no overlap left to report on return.
    body.body->setVelocity({0, -1});
    steps();
    ASSERT_EQ(area.counter->entered, 1);
    body.object->setActive(false);
    Vec3 at = body.object->transform.position();
    steps(10);
    EXPECT_EQ(body.object->transform.position(), at) << "a disabled body does not move";
    body.object->setActive(true);
    steps();
    EXPECT_EQ(area.counter->entered, 2) << "the overlap is a new contact once it is back";
}

// The static area's side of a contact: scaled onto a body, switched off and on, made to move
// and made static again; each step that begins a contact reports once.
TEST_F(PhysicsSeam, AStaticAreaScaledSwitchedOffOrRetypedReportsEachNewContact) {
    // The area reaches x 0.5 and the body starts at 1.5, so they are apart. Scaled by 5, the area
    // reaches 2.5 and covers the body.
    Thing area = make("area", 's', {0, 0, 0});
    Thing body = make("body", 'd', {2, 0, 0}, false);
    steps();
    ASSERT_EQ(area.counter->entered, 0);
    area.object->transform.setLocalScale({5, 5, 1});
    steps();
    EXPECT_EQ(area.counter->entered, 1) << "grown onto the body";
    area.object->setActive(false);
    steps();
    area.object->setActive(true);
    steps();
    EXPECT_EQ(area.counter->entered, 2) << "back from inactive: a new contact";
    area.body->setBodyType(RigidbodyType2D::Kinematic);
    steps();
    EXPECT_EQ(area.counter->entered, 3);
    area.body->setBodyType(RigidbodyType2D::Static);
    steps();
    EXPECT_EQ(area.counter->entered, 4);
    // At scale 5 the boxes part once they are more than 3 units apart in y, so 20 surely ends the
    // contact. The frames in between are needed for the physics to see the area gone before it
    // returns.
    area.object->transform.setLocalPosition({0, 20, 0});
    steps();
    area.object->transform.setLocalPosition({0, 0, 0});
    steps();
    EXPECT_EQ(area.counter->entered, 5) << "moved away and back";
    EXPECT_EQ(body.counter->entered, 5);
}

// Areas parked on one spot with one shape, as a pool is: each reports on its own as the body
// comes, and each leaves, comes back, goes off or goes for good without the others.
TEST_F(PhysicsSeam, AreasStackedOnOneSpotReportAndLeaveEachOnItsOwn) {
    const Vec3 park{40, 40, 0};
    std::vector<Thing> areas;
    for (int i = 0; i < 6; ++i) areas.push_back(make("area", i == 5 ? 's' : 'n', park));
    Thing body = make("body", 'd', {0, 0, 0}, false);
    steps();
    auto counts = [&areas] {
        std::vector<int> n;
        for (auto& a : areas) n.push_back(a.counter->entered);
        return n;
    };
    ASSERT_EQ(counts(), std::vector<int>(6, 0));

    areas[2].object->transform.setLocalPosition({0.3f, 0, 0});  // one leaves the stack
    steps();
    EXPECT_EQ(counts(), (std::vector<int>{0, 0, 1, 0, 0, 0}));

    areas[0].object->setActive(false);
    h.engine().destroy(*areas[4].object);
    areas.erase(areas.begin() + 4);
    steps();
    body.object->transform.setLocalPosition(park);  // onto the stack
    steps();
    EXPECT_EQ(counts(), (std::vector<int>{0, 1, 1, 1, 1})) << "area 0 is off, area 4 is gone";
    EXPECT_EQ(body.counter->entered, 4);

    areas[2].object->transform.setLocalPosition(park);  // back onto the stack
    areas[0].object->setActive(true);
    steps();
    EXPECT_EQ(counts(), (std::vector<int>{1, 1, 2, 1, 1}));

    // All but one go: the last still stands there.
    for (int i : {0, 1, 2, 4}) h.engine().destroy(*areas[i].object);
    Thing last = areas[3];
    body.object->transform.setLocalPosition({0, 0, 0});
    steps();
    body.object->transform.setLocalPosition(park);
    steps();
    EXPECT_EQ(last.counter->entered, 2);
    // The stack is gone as a whole; a newcomer on its spot starts a new one.
    h.engine().destroy(*last.object);
    steps();
    Thing newcomer = make("newcomer", 'n', park);
    steps();
    EXPECT_EQ(newcomer.counter->entered, 1);
    EXPECT_EQ(body.counter->entered, 8);
}

TEST_F(PhysicsSeam, TimeScaleZeroStopsStepsAndReports) {
    Thing area = make("area", 'n', {0, 0, 0});
    Thing mover = make("mover", 'd', {-3, 0, 0});
    mover.body->setVelocity({10, 0});
    h.engine().setTimeScale(0);
    steps(30);
    // Compared exactly: with no step run, nothing may write the position, not even a rounded copy
    // of it.
    EXPECT_EQ(mover.object->transform.position().x, -3.0f);
    EXPECT_EQ(area.counter->entered, 0);
}

TEST_F(PhysicsSeam, TransformsMovedByGameCodeReachTheBodies) {
    Thing area = make("area", 'n', {10, 0, 0});  // a collider without a body, far away
    make("body", 'd', {0, 0, 0});
    steps();
    ASSERT_EQ(area.counter->entered, 0);
    area.object->transform.setLocalPosition({0.3f, 0, 0});
    steps();
    EXPECT_EQ(area.counter->entered, 1);
    // Rotating a long static box onto the body works the same way.
    Thing bar = make("bar", 's', {0, 4, 0}, true, {0.2f, 5});
    steps();
    EXPECT_EQ(bar.counter->entered, 0);
    bar.object->transform.setLocalRotationZ(90);
    bar.object->transform.setLocalPosition({0, 0.5f, 0});
    steps();
    EXPECT_EQ(bar.counter->entered, 1);
    // An area carried by its parent: only the parent's transform changes.
    GameObject& holder = h.engine().scenes().activeScene()->createObject("holder");
    holder.transform.setLocalPosition({0, -10, 0});
    Thing carried = make("carried", 'n', {0, 0, 0});
    carried.object->transform.setParent(&holder.transform);
    steps();
    ASSERT_EQ(carried.counter->entered, 0);
    holder.transform.setLocalPosition({0, -0.3f, 0});
    steps();
    EXPECT_EQ(carried.counter->entered, 1);
}

TEST_F(PhysicsSeam, ScalingGrowsTheShapeWithoutRestartingItsContacts) {
    Thing area = make("area", 'n', {0, 0, 0});
    // The body's left edge is at 1.6 - 0.5 = 1.1, short of the area's right edge at 0.5. At scale
    // 3 it moves to 0.1 and overlaps; at 3.5 it is at -0.15, so the contact has no reason to end.
    Thing body = make("body", 'd', {1.6f, 0, 0});
    steps();
    ASSERT_EQ(area.counter->entered, 0);
    body.object->transform.setLocalScale({3, 3, 1});  // now reaches the area
    steps();
    EXPECT_EQ(area.counter->entered, 1);
    body.object->transform.setLocalScale({3.5f, 2, 1});  // a squash while touching
    steps();
    EXPECT_EQ(area.counter->entered, 1);
}

TEST_F(PhysicsSeam, GravityScaleMassAndImpulseSetTheMotion) {
    Thing body = make("body", 'd', {0, 0, 0}, false);
    body.body->setMass(4);
    body.body->setGravityScale(2);
    body.body->setFreezeRotation(true);
    h.physics().setGravity({0, -10});
    h.engine().time().fixedDeltaTime = 0.02f;
    // Stepped directly, so exactly 25 × 0.02 = 0.5 s pass: -10 × 2 × 0.5 gives -10. The mass of 4
    // has no part in the fall, only in the impulse below, where 12 / 4 = 3.
    for (int i = 0; i < 25; ++i) h.physics().step(0.02f);  // half a second
    EXPECT_NEAR(body.body->velocity().y, -10.0f, 1e-3);    // g × scale × t
    body.body->addForce({12, 0}, engine::ForceMode2D::Impulse);
    EXPECT_NEAR(body.body->velocity().x, 3.0f, 1e-5) << "impulse / mass, at once";
    body.body->setBodyType(RigidbodyType2D::Static);
    body.body->setVelocity({5, 5});
    EXPECT_EQ(body.body->velocity().x, 0.0f) << "a static body has no velocity";
    float x = body.object->transform.position().x;
    body.body->addForce({12, 0}, engine::ForceMode2D::Impulse);
    h.physics().step(0.02f);
    EXPECT_EQ(body.object->transform.position().x, x);
}

TEST_F(PhysicsSeam, ReadsDynamicBodiesBackKeepingTheirDepth) {
    Thing body = make("body", 'd', {1, 2, 7});
    body.body->setVelocity({0, 5});
    steps(10);
    Vec3 p = body.object->transform.position();
    // Rising at 5 units per second, the body passes 2.5 after 0.1 s. Box2D knows no depth, so z
    // must survive from the transform when x and y are written back.
    EXPECT_GT(p.y, 2.5f);
    EXPECT_EQ(p.x, 1.0f);
    EXPECT_EQ(p.z, 7.0f);
}

}  // namespace
