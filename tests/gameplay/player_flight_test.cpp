// The character on the real game scene with real Box2D physics: barrels catching and firing
// it, steering, walls, the jump off a log, the game-over check and the best score at quit.
// Barrels come from the scene's own template, placed by the test (the zones come later).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "gameplay/floor_script.h"
#include "platform/animation.h"
#include "service/constants.h"
#include "tests/harness/game_harness.h"

using engine::Key;
using engine::RigidbodyType2D;
using engine::Vec2;
using engine::Vec3;
using harness::GameHarness;

namespace {

// Flies the character through the real game scene and checks its body, sprite, sounds and the
// run's state after each event. Flight starts the scene with the character free; its helpers place
// barrels and logs, hold the character still or follow its flight. A shot takes a fixed order:
// spawn a barrel, let it catch, tap, then run a frame so that the tap is handled. Whether the
// character is in a barrel, whether the run is paused, the scores and the count of game overs are
// static members of the game's scripts, so tests compare that count before and after.
constexpr const char* kPauseButton = "Canvas/SafeArea/pauseBut";

class Flight : public ::testing::Test {
  protected:
    void SetUp() override { h.startGameScene(harness::GameHarness::Start::Free); }

    double now() { return h.engine().time().time; }
    // Stops on the first frame at or after t, so it can overshoot by up to a frame. There is no
    // frame limit: game time must be advancing, or the loop does not end.
    void runUntil(double t) {
        while (now() < t) h.frame();
    }
    // Keeps the flying character where the test puts it.
    void hover() {
        // Removes gravity and speed but leaves the body type alone, so steering and wall pushes
        // still work. A later shot or jump sets its own motion.
        h.playerBody().setGravityScale(0);
        h.playerBody().setVelocity({0, 0});
    }
    // The character is hidden through its material's colour, whereas a barrel is dimmed through
    // the sprite renderer's own colour; the tests read each where it is changed.
    float alpha() {
        return h.playerObject().getComponent<engine::SpriteRenderer>()->material.color.a;
    }
    // A log as the level will have it: static body, trigger area, FloorScript.
    FloorScript& spawnLog(Vec3 at) {
        // The area is as large as the sprite, 2.4 by 0.5, and is a trigger, so the log reports the
        // character instead of blocking it.
        engine::GameObject& log = h.engine().scenes().activeScene()->createObject("TestLog");
        log.transform.setLocalPosition(at);
        log.addComponent<engine::SpriteRenderer>().sprite = {"log", {2.4f, 0.5f}};
        log.addComponent<engine::Rigidbody2D>(RigidbodyType2D::Static).setGravityScale(0);
        log.addComponent<engine::BoxCollider2D>(Vec2{2.4f, 0.5f}, true);
        return log.addComponent<FloorScript>();
    }
    // Type 1 holds the character until a tap. The check is an EXPECT because GoogleTest's ASSERT
    // macros need a function returning void; after a failed catch the test therefore goes on.
    engine::GameObject& readyBarrel(Vec3 at, float rotation, int type = 1) {
        engine::GameObject& b = h.spawnBarrel(at, rotation, type, 0);
        h.frame();
        EXPECT_TRUE(h.catchIn(b)) << "the barrel did not catch the character";
        return b;
    }
    // Follows a flight until it turns down; the highest y reached.
    float apex() {
        // Begins with the present height. If the flight has not turned down within 600 frames, the
        // highest point so far is returned without a failure.
        float top = h.playerObject().transform.position().y;
        h.frameUntil(
            [&] {
                top = std::max(top, h.playerObject().transform.position().y);
                return h.playerBody().velocity().y < 0;
            },
            600);
        return top;
    }

    GameHarness h;
};

// Rotation is in degrees, counterclockwise, and direction is the unit vector (-sin, cos) of it: 90
// gives (-1, 0), and 45 gives (-0.707, 0.707).
struct ShotCase {
    const char* name;
    float rotation;
    Vec2 direction;
};

class ShotDirection : public Flight, public ::testing::WithParamInterface<ShotCase> {};

TEST_P(ShotDirection, FiresAlongTheBarrelAtImpulseOverMass) {
    const ShotCase& c = GetParam();
    engine::GameObject& barrel = readyBarrel({1, 0, 1}, c.rotation);
    auto* barrelSprite = barrel.getComponent<engine::SpriteRenderer>();
    // While held, the character is static and invisible and the barrel is dimmed to 0.7. The shot
    // must undo all three, which is checked below.
    EXPECT_EQ(h.playerBody().bodyType(), RigidbodyType2D::Static);
    EXPECT_EQ(alpha(), 0.0f);
    EXPECT_FLOAT_EQ(barrelSprite->color.a, 0.7f);

    h.tap();
    h.frame();
    // Read after a single frame. Gravity at scale 3.5 would soon change the vertical speed by more
    // than the tolerance of 1e-3.
    Vec2 v = h.playerBody().velocity();
    float speed = 200 / h.playerBody().mass();
    EXPECT_NEAR(v.x, c.direction.x * speed, 1e-3);
    EXPECT_NEAR(v.y, c.direction.y * speed, 1e-3);
    EXPECT_EQ(h.playerBody().bodyType(), RigidbodyType2D::Dynamic);
    EXPECT_FLOAT_EQ(h.playerBody().gravityScale(), 3.5f);
    EXPECT_EQ(alpha(), 1.0f);
    EXPECT_FLOAT_EQ(h.playerObject().transform.localRotationZ(), barrel.transform.localRotationZ());
    EXPECT_FLOAT_EQ(barrelSprite->color.a, 1.0f);
    EXPECT_FALSE(PlayerMovementScript::inBarrel);
    EXPECT_EQ(h.player().barrel, nullptr);
    // The barrel just left is still remembered, which keeps it from catching the character again
    // at once; Recatch tests when this ends.
    EXPECT_EQ(h.player().lastBarrel, &barrel);
    EXPECT_EQ(h.audio().count("barrel_shot"), 1u);

    // The flash stands at the barrel's mouth, turned like the barrel.
    engine::GameObject& flash = h.object("barrelExplosion");
    float z = barrel.transform.localRotationZ() * engine::kDegToRad;
    // Half the flash plus half the barrel, so the two sprites meet end to end. Going that far
    // along the barrel's up direction gives (-sin z, cos z) × reach; at 90 degrees the flash is
    // straight to the left.
    float reach = flash.getComponent<engine::SpriteRenderer>()->bounds().size.y * 0.5f +
                  barrelSprite->bounds().size.y * 0.5f;
    Vec3 bp = barrel.transform.localPosition();
    EXPECT_NEAR(flash.transform.localPosition().x, bp.x - reach * std::sin(z), 1e-4);
    EXPECT_NEAR(flash.transform.localPosition().y, bp.y + reach * std::cos(z), 1e-4);
    EXPECT_FLOAT_EQ(flash.transform.localRotationZ(), barrel.transform.localRotationZ());
    EXPECT_EQ(flash.getComponent<engine::Animator>()->currentStateName(), "BarrelExplosion");
    EXPECT_GT(flash.getComponent<engine::SpriteRenderer>()->color.a, 0.5f) << "the flash shows";
}

INSTANTIATE_TEST_SUITE_P(Table, ShotDirection,
                         ::testing::Values(ShotCase{"upright", 0, {0, 1}},
                                           ShotCase{"left", 90, {-1, 0}},
                                           ShotCase{"right", -90, {1, 0}},
                                           ShotCase{"upLeft", 45, {-0.70710678f, 0.70710678f}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Flight, AnUprightShotReachesABarrelTheLargestPatternStepAbove) {
    engine::GameObject& upper = h.spawnBarrel({0, 8.3f, 1}, 0);
    engine::GameObject& lower = readyBarrel({0, 0, 1}, 0);
    h.tap();
    // The pointer is compared, not just the caught flag, since the character begins inside the
    // lower barrel and that flag is already set before the shot.
    EXPECT_TRUE(h.frameUntil([&] { return h.player().barrel == &upper; }, 120));
    EXPECT_EQ(h.player().lastBarrel, &upper);
    EXPECT_NE(&upper, &lower);
}

TEST_F(Flight, ShotAndBounceApexesClearTheLevelSteps) {
    readyBarrel({0, 0, 1}, 0);
    // Taken while the character still sits in the barrel, so the apex is measured from the launch
    // point. The shot must rise more than 8.3 + 1 = 9.3 units.
    float start = h.playerObject().transform.position().y;
    h.tap();
    h.frame();
    float shotApex = apex() - start;
    EXPECT_GT(shotApex, 8.3f + 1) << "an upright shot must clear the largest barrel step";

    // The log is put where the character is as its flight turns down, and the jump is started by
    // hand with the log's own bounce value.
    FloorScript& log = spawnLog(h.playerObject().transform.position());
    h.player().setJump(static_cast<float>(log.bounceNormalValue), &log);
    ASSERT_TRUE(h.frameUntil([&] { return !h.player().jump; }, 120));
    // The height is taken once the jump flag has dropped, when the bounce has taken over from
    // standing on the log.
    float from = h.playerObject().transform.position().y;
    float bounceApex = apex() - from;
    EXPECT_GT(bounceApex, 2 * 3.0f) << "a bounce must carry the character past the next rows";
    std::cout << "[ measured ] launch speed " << 200 / h.playerBody().mass() << " u/s, shot apex "
              << shotApex << " u, bounce apex " << bounceApex << " u\n";
    // Written into GoogleTest's report as properties, so the measured heights are kept even when
    // the test passes.
    RecordProperty("shotApex", std::to_string(shotApex));
    RecordProperty("bounceApex", std::to_string(bounceApex));
}

struct RecatchCase {
    float after;  // seconds after the shot at which the character comes back into the barrel
    bool caught;
};

class Recatch : public Flight, public ::testing::WithParamInterface<RecatchCase> {};

// The character is put back into the barrel that fired it, 0.3 s and 0.6 s after the shot. The
// limit of 0.5 s lies between them, so the first return is ignored and the second is caught.
TEST_P(Recatch, TheFiringBarrelCatchesAgainOnlyAfterHalfASecondOutside) {
    engine::GameObject& barrel = readyBarrel({0, 0, 1}, 0);
    h.tap();
    h.frame();
    double shot = now();
    runUntil(shot + 0.1);
    // Without having left the barrel, the character could not enter it anew, and a missing catch
    // would prove nothing about the wait.
    ASSERT_GT(h.playerObject().transform.position().y, 2.0f) << "it has left the barrel";
    runUntil(shot + GetParam().after);
    h.playerObject().transform.setLocalPosition(barrel.transform.localPosition());
    // Gives the physics time to report the new overlap. In the 0.3 s case these frames must still
    // end before the half second is over.
    h.frame(3);
    EXPECT_EQ(PlayerMovementScript::inBarrel, GetParam().caught);
    EXPECT_EQ(h.player().barrel, GetParam().caught ? &barrel : nullptr);
}

INSTANTIATE_TEST_SUITE_P(Table, Recatch,
                         ::testing::Values(RecatchCase{0.3f, false}, RecatchCase{0.6f, true}));

// Two waits overlap here. The first shot's release is due at 0.5 s; the second barrel is fired at
// about 0.3 s, so its own release is due at about 0.8 s. At 0.65 s only the first could have
// cleared the barrel, and at 0.9 s the second must have.
TEST_F(Flight, EnteringAnotherBarrelCancelsThePendingRelease) {
    engine::GameObject& first = readyBarrel({0, 0, 1}, 0);
    engine::GameObject& second = h.spawnBarrel({3, -3, 1}, 0);
    h.tap();
    h.frame();
    double shot = now();
    runUntil(shot + 0.2);
    // Has to happen before 0.5 s, while the first release is still pending; otherwise there is
    // nothing to cancel.
    ASSERT_TRUE(h.catchIn(second));
    EXPECT_EQ(h.player().lastBarrel, &second);
    runUntil(shot + 0.3);
    h.tap();
    h.frame();
    ASSERT_FALSE(PlayerMovementScript::inBarrel);
    // The first shot's release would have cleared lastBarrel at 0.5 s.
    runUntil(shot + 0.65);
    EXPECT_EQ(h.player().lastBarrel, &second);
    runUntil(shot + 0.9);
    EXPECT_EQ(h.player().lastBarrel, nullptr);
    EXPECT_NE(&first, &second);
}

TEST_F(Flight, OfTwoBarrelsEnteredInOneStepTheFirstCatchesAndTheOtherIsIgnored) {
    engine::GameObject& a = h.spawnBarrel({0, 0, 1}, 0);
    engine::GameObject& b = h.spawnBarrel({0, 0, 1}, 0);
    h.frame();
    ASSERT_TRUE(h.catchIn(a));
    // More frames in which the second barrel, at the very same place, could still take over. Its
    // undimmed colour shows that it never treated the character as caught.
    h.frame(5);
    EXPECT_EQ(h.player().barrel, &a);
    EXPECT_FLOAT_EQ(a.getComponent<engine::SpriteRenderer>()->color.a, 0.7f);
    EXPECT_FLOAT_EQ(b.getComponent<engine::SpriteRenderer>()->color.a, 1.0f);
}

TEST_F(Flight, TheCharacterRidesAlongWithASlidingBarrel) {
    engine::GameObject& barrel = readyBarrel({0, 0, 1}, 0);
    barrel.getComponent<BarrelScript>()->movType = 5;
    barrel.getComponent<BarrelScript>()->movCant = 2;
    for (int i = 0; i < 10; ++i) {
        // Read before the frame because either script may run first: the character then has the
        // barrel's old or its new place. It copies the position, so both comparisons are exact.
        float before = barrel.transform.localPosition().x;
        h.frame();
        // It takes the barrel's place as it stood when the character's step ran.
        float x = h.playerObject().transform.localPosition().x;
        EXPECT_TRUE(x == before || x == barrel.transform.localPosition().x) << i;
        EXPECT_EQ(h.playerObject().transform.localPosition().y, barrel.transform.localPosition().y);
    }
    EXPECT_GT(barrel.transform.localPosition().x, 1.5f);
    EXPECT_TRUE(PlayerMovementScript::inBarrel);
}

TEST_F(Flight, ATapOutsideABarrelDoesNothing) {
    h.tap();
    h.frame(2);
    EXPECT_EQ(h.audio().count("barrel_shot"), 0u);
    EXPECT_FALSE(PlayerMovementScript::shooted);
    EXPECT_EQ(h.object("barrelExplosion").getComponent<engine::Animator>()->currentStateName(),
              "Idle");
}

// What happens during the automatic barrel's wait: nothing, a pause that stops game time, or the
// end of the run, where time goes on but no shot may follow.
enum class Hold { Run, Pause, Over };

struct AutoCase {
    const char* name;
    int barrelType;
    Hold hold;
    bool fires;
};

class AutomaticShot : public Flight, public ::testing::WithParamInterface<AutoCase> {};

// The wait is counted in game time from the catch. Type 2 alone fires by itself; types 1 and 3
// must still hold the character when the frames run out.
TEST_P(AutomaticShot, FiresTwoTenthsOfGameTimeAfterEntry) {
    const AutoCase& c = GetParam();
    // Away from where the character starts, so that the catch is the test's.
    engine::GameObject& barrel = h.spawnBarrel({2, 2, 1}, 0, c.barrelType);
    h.frame();
    ASSERT_FALSE(PlayerMovementScript::inBarrel);
    ASSERT_TRUE(h.catchIn(barrel, 1));
    // Taken directly after the catch, as the start of the 0.2 s wait.
    double caught = now();
    // Lets the wait begin before the pause or the end of the run sets in. These frames must take
    // less than 0.2 s, or the barrel has already fired.
    h.frame(3);
    if (c.hold == Hold::Pause) {
        h.tapKey(Key::Escape);
        // A wait counted in frames or real time would run out during these 60 frames and fire the
        // barrel.
        h.frame(60);
        EXPECT_TRUE(PlayerMovementScript::inBarrel) << "the wait stands still while paused";
        h.tapUi(kPauseButton);
        h.frame(2);
        ASSERT_FALSE(GamePlayScript::gamePaused);
    } else if (c.hold == Hold::Over) {
        GamePlayScript::gamePaused = true;  // the run is over; time goes on
    }
    // For the rows that must not fire, reaching the limit of 90 frames is the expected result.
    bool fired = h.frameUntil([] { return !PlayerMovementScript::inBarrel; }, 90);
    EXPECT_EQ(fired, c.fires);
    if (fired) {
        // The shot falls on the first frame at or after 0.2 s, hence at most one frame late; 1e-6
        // allows for rounding.
        EXPECT_GE(now() - caught, 0.2 - 1e-6);
        EXPECT_LT(now() - caught, 0.2 + h.dt() + 1e-6);
        EXPECT_NEAR(h.playerBody().velocity().y, 200 / h.playerBody().mass(), 1e-3);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, AutomaticShot,
    ::testing::Values(AutoCase{"automatic", 2, Hold::Run, true},
                      AutoCase{"automaticPausedMeanwhile", 2, Hold::Pause, true},
                      AutoCase{"automaticAfterTheRunIsOver", 2, Hold::Over, false},
                      AutoCase{"normal", 1, Hold::Run, false},
                      AutoCase{"lookAutomaticType3", 3, Hold::Run, false}),
    [](const auto& info) { return std::string(info.param.name); });

// On phones the speed follows the tilt at 40 units per second for each unit of it, so 0.25 gives
// 10. Elsewhere a tilt counts only by its sign, like a key: -0.3 gives the full -20.
struct SteerCase {
    const char* name;
    engine::RuntimePlatform platform;
    float accelX;
    int key;  // -1 left arrow, 1 right arrow, 0 none
    float unitsPerSecond;
};

class Steering : public Flight, public ::testing::WithParamInterface<SteerCase> {};

TEST_P(Steering, MovesByTiltOnPhonesAndByKeysElsewhere) {
    const SteerCase& c = GetParam();
    // With gravity and speed gone, the change in x comes from steering alone, and ten frames must
    // add up to speed × 10 × frame time.
    hover();
    h.engine().input().setPlatform(c.platform);
    h.engine().input().setAcceleration({c.accelX, 0, 0});
    if (c.key) h.holdKey(c.key < 0 ? Key::LeftArrow : Key::RightArrow);
    float x0 = h.playerObject().transform.position().x;
    h.frame(10);
    EXPECT_NEAR(h.playerObject().transform.position().x - x0, c.unitsPerSecond * 10 * h.dt(), 1e-3);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Steering,
    ::testing::Values(
        SteerCase{"desktopRightKey", engine::RuntimePlatform::LinuxPlayer, 0, 1, 20},
        SteerCase{"desktopLeftKey", engine::RuntimePlatform::LinuxPlayer, 0, -1, -20},
        SteerCase{"desktopTiltIsAKeyPress", engine::RuntimePlatform::LinuxPlayer, -0.3f, 0, -20},
        SteerCase{"desktopIdle", engine::RuntimePlatform::LinuxPlayer, 0, 0, 0},
        SteerCase{"androidTilt", engine::RuntimePlatform::Android, 0.5f, 0, 20},
        SteerCase{"androidTiltLeft", engine::RuntimePlatform::Android, -0.25f, 0, -10},
        SteerCase{"androidKeyWithoutTilt", engine::RuntimePlatform::Android, 0, 1, 0},
        SteerCase{"iphoneTilt", engine::RuntimePlatform::IPhonePlayer, 0.25f, 0, 10}),
    [](const auto& info) { return std::string(info.param.name); });

struct WallCase {
    const char* wall;
    float startX;
    float sign;  // the push goes this way
};

class WallPush : public Flight, public ::testing::WithParamInterface<WallCase> {};

TEST_P(WallPush, PutsTheCharacterOneBodyWidthInside) {
    const WallCase& c = GetParam();
    hover();
    float y = h.playerObject().transform.localPosition().y;
    h.playerObject().transform.setLocalPosition({c.startX, y, 0});
    // Stops at the first change of x, which is the push itself, as no key is held and the body has
    // no speed of its own.
    ASSERT_TRUE(
        h.frameUntil([&] { return h.playerObject().transform.localPosition().x != c.startX; }, 5));
    float wallX = h.object(c.wall).transform.localPosition().x;
    float w = h.playerObject().getComponent<engine::SpriteRenderer>()->bounds().size.x;
    // The character ends one full sprite width from the wall's centre, on the inner side: to the
    // right of the left wall, to the left of the right one.
    EXPECT_FLOAT_EQ(h.playerObject().transform.localPosition().x, wallX + c.sign * w);
    EXPECT_EQ(h.playerObject().transform.localPosition().y, y);
}

INSTANTIATE_TEST_SUITE_P(Table, WallPush,
                         ::testing::Values(WallCase{"LeftSide", -5.0f, 1},
                                           WallCase{"RightSide", 5.0f, -1}));

TEST_F(Flight, SteeringIntoAWallNeverCarriesItPast) {
    hover();
    h.holdKey(Key::RightArrow);
    float edge = h.object("RightSide").transform.localPosition().x;
    float w = h.playerObject().getComponent<engine::SpriteRenderer>()->bounds().size.x;
    int pushes = 0;
    float last = h.playerObject().transform.localPosition().x;
    for (int i = 0; i < 120; ++i) {
        h.frame();
        float x = h.playerObject().transform.localPosition().x;
        // Between two physics steps it may get up to two frames' steering over the edge.
        ASSERT_LT(x, edge + 1) << "frame " << i;
        // The key steers only to the right, so any step back to the left must be a push. It sets x
        // to edge - w, and one frame of steering at 20 units per second is added on top.
        if (x < last) {
            ++pushes;
            // Pushed in the physics step, then steered on in the same frame.
            EXPECT_FLOAT_EQ(x, edge - w + 20 * h.dt());
        }
        last = x;
    }
    // Several pushes are required because one alone would not show that the wall answers again
    // after the character has been put back inside.
    EXPECT_GE(pushes, 3) << "each new touch pushes it back";
}

TEST_F(Flight, ASidewaysShotFromTheEdgeNeverCarriesItPastTheFarWall) {
    // Fired across the view, the fastest sideways flight there is, steered towards the wall.
    struct Case {
        float barrelX, rotation;
        Key steer;
        const char* wall;
    };
    for (Case c : {Case{-3.6f, -90, Key::RightArrow, "RightSide"},
                   Case{3.6f, 90, Key::LeftArrow, "LeftSide"}}) {
        // Each case starts the scene afresh, so the second flight inherits neither the barrel nor
        // the motion of the first.
        h.startGameScene(harness::GameHarness::Start::Free);
        // Stops the camera, so the view stays level with the barrel, which is placed at the
        // camera's height, for the whole flight.
        h.controller().gameSpeed = 0;
        float y = h.camera().transform().localPosition().y;
        auto& barrel = h.spawnBarrel({c.barrelX, y, 1}, c.rotation);
        h.frame();
        ASSERT_TRUE(h.catchIn(barrel)) << c.wall;
        h.holdKey(c.steer);
        h.tap();
        // Absolute values let one comparison serve both walls.
        float edge = std::abs(h.object(c.wall).transform.localPosition().x);
        for (int i = 0; i < 40; ++i) {
            h.frame();
            ASSERT_LT(std::abs(h.playerObject().transform.localPosition().x), edge + 1)
                << c.wall << ", frame " << i;
        }
        // The same harness runs the next case, where a key still held would steer against the
        // other one.
        h.releaseKey(c.steer);
    }
}

// Angles read back from 0 to 360, so a tilt of 15 degrees to the right appears as 345.
struct TiltCase {
    const char* name;
    int key;
    float rotation;
};

class JumpOffLog : public Flight, public ::testing::WithParamInterface<TiltCase> {};

TEST_P(JumpOffLog, StandsThroughTheAnimationThenBouncesTiltedByTheControls) {
    const TiltCase& c = GetParam();
    hover();
    FloorScript& log = spawnLog(h.playerObject().transform.position());
    auto& logBody = *log.gameObject().getComponent<engine::Rigidbody2D>();
    // The rotation and the impulse flag are set to values that the jump must clear; without them
    // the two checks after setJump() would pass even if it did nothing.
    h.playerObject().transform.setLocalRotationZ(30);
    h.player().impulse = true;

    h.player().setJump(30, &log);
    double landed = now();
    EXPECT_EQ(h.playerObject().transform.localRotationZ(), 0.0f);
    EXPECT_FALSE(h.player().impulse);
    EXPECT_EQ(h.playerBody().bodyType(), RigidbodyType2D::Static);
    // Pressed after landing and held through the animation: it must not move the standing
    // character, yet it decides the tilt and the side it faces when the bounce starts.
    if (c.key) h.holdKey(c.key < 0 ? Key::LeftArrow : Key::RightArrow);
    Vec3 standing = h.playerObject().transform.position();

    ASSERT_TRUE(h.frameUntil([&] { return !h.player().jump; }, 60));
    // The hand-over starts at the end of the 0.3 s animation.
    EXPECT_GE(now() - landed, 0.3 - 1e-6);
    // Allows two frames beyond the 0.3 s, since the bounce is handed over only after the animation
    // has ended.
    EXPECT_LT(now() - landed, 0.3 + 2 * h.dt());
    EXPECT_EQ(h.playerObject().transform.position().x, standing.x) << "no steering on the log";
    EXPECT_EQ(h.playerBody().bodyType(), RigidbodyType2D::Dynamic);
    EXPECT_EQ(h.playerBody().velocity().x, 0.0f);
    // The value given to setJump() is the upward speed itself, not an impulse to be divided by the
    // mass as for a shot.
    EXPECT_EQ(h.playerBody().velocity().y, 30.0f);
    EXPECT_FLOAT_EQ(h.playerObject().transform.localRotationZ(), c.rotation);
    EXPECT_EQ(h.player().lookingLeft, c.key < 0);
    EXPECT_EQ(h.player().lookingRight, c.key > 0);
    EXPECT_EQ(h.audio().count("bounce"), 1u);
    // The log was made static and without gravity, so both its type and its scale must have been
    // changed by the jump.
    EXPECT_EQ(logBody.bodyType(), RigidbodyType2D::Dynamic) << "the log drops away";
    EXPECT_FLOAT_EQ(logBody.gravityScale(), 3.0f);
}

INSTANTIATE_TEST_SUITE_P(Table, JumpOffLog,
                         ::testing::Values(TiltCase{"left", -1, 15}, TiltCase{"right", 1, 345},
                                           TiltCase{"none", 0, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
    const char* name;
    bool belowLine;  // one float step below B - 1, else exactly on it
};

class GameOverLine : public Flight, public ::testing::WithParamInterface<LineCase> {};

TEST_P(GameOverLine, EndsTheRunOnlyBelowOneUnitUnderTheView) {
    h.controller().gameSpeed = 0;  // the camera stands, so the line does
    h.frame();
    // The lower edge of the view in world units, found from a screen point with y 0. The line lies
    // one unit below it.
    float bottom = h.camera().screenToWorldPoint({540, 0, 0}).y;
    float y = bottom - 1;
    // The next smaller float is the closest value below the line, so the pair of cases shows that
    // the comparison is strict: exactly on the line the run goes on.
    if (GetParam().belowLine) y = std::nextafter(y, -std::numeric_limits<float>::infinity());
    // A dynamic body would fall through the line by itself during the three frames and spoil the
    // case that stands exactly on it.
    h.playerBody().setBodyType(RigidbodyType2D::Static);
    h.playerObject().transform.setLocalPosition({0, y, 0});
    int before = PlayerMovementScript::gameOvers;
    h.frame(3);
    EXPECT_EQ(GamePlayScript::gamePaused, GetParam().belowLine);
    EXPECT_EQ(PlayerMovementScript::gameOvers - before, GetParam().belowLine ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Table, GameOverLine,
                         ::testing::Values(LineCase{"onTheLine", false}, LineCase{"belowIt", true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Flight, GameOverStoresCoinsThenScoreOnceFreezesAndOpensTheGameOverScreen) {
    GamePlayScript::coinsNumberScore = 3;
    // Drop the character from just above the line, below the first row of logs, so that it
    // falls out of the view instead of landing.
    float bottom = h.camera().screenToWorldPoint({540, 0, 0}).y;
    // Half a unit above the line at bottom - 1, so the fall is short.
    h.playerObject().transform.setLocalPosition({0, bottom - 0.5f, 0});
    h.playerBody().setVelocity({0, 0});
    // Clears what was written up to here, so that the log holds only the game over's own writes
    // and their order can be checked by index.
    h.settings().clearLog();
    int before = PlayerMovementScript::gameOvers;
    int distance = 0;
    ASSERT_TRUE(h.frameUntil(
        [&] {
            // Updated only while the run goes on, so when the pause is seen it still holds the
            // distance of the frame before.
            if (!GamePlayScript::gamePaused) distance = GamePlayScript::mtsNumberScore;
            return GamePlayScript::gamePaused;
        },
        300))
        << "no game over";
    ASSERT_EQ(h.settings().writes().size(), 2u);
    EXPECT_EQ(h.settings().writes()[0].key, "CoinsInGame");
    EXPECT_EQ(h.settings().writes()[1].key, "ScoreInGame");
    EXPECT_EQ(h.settings().getInt("CoinsInGame"), 3);
    // The check runs before this frame's waiting distance step lands (routines resume after
    // the updates): the stored distance is the one the previous frame ended with.
    EXPECT_EQ(h.settings().getInt("ScoreInGame"), distance);
    EXPECT_GT(distance, 0);
    EXPECT_EQ(h.playerBody().bodyType(), RigidbodyType2D::Static);
    EXPECT_EQ(h.engine().scenes().find("Camera"), nullptr) << "\"Camera\" is switched off";
    EXPECT_NE(h.engine().find<engine::RenderWorld>()->mainCamera(), nullptr)
        << "the main camera stays, the finished run stays in view";
    EXPECT_EQ(h.engine().time().timeScale, 1.0f);
    int settled = GamePlayScript::mtsNumberScore;
    // One distance step of 4 may already be waiting when the run ends and lands after the score is
    // stored. With 40 stored, the counter may thus rest at 40 or 44, and must then stay there.
    EXPECT_TRUE(settled == distance || settled == distance + 4) << settled;

    // Time for the game-over screen to load on top of the game scene, which stays loaded beneath
    // it, and for a second game over to show itself if there were one.
    h.frame(60);
    const auto& loaded = h.engine().scenes().loaded();
    ASSERT_EQ(loaded.size(), 2u);
    EXPECT_EQ(loaded[0]->buildIndex(), PelkoJump::Constants::GAME_SCENE);
    EXPECT_EQ(loaded[1]->buildIndex(), PelkoJump::Constants::PLAYAGAIN_SCENE);
    // The game-over screen writes its own keys (the wallet); the run's are written once.
    auto runWrites = std::count_if(
        h.settings().writes().begin(), h.settings().writes().end(),
        [](const auto& w) { return w.key == "CoinsInGame" || w.key == "ScoreInGame"; });
    EXPECT_EQ(runWrites, 2) << "game over happens once";
    EXPECT_EQ(PlayerMovementScript::gameOvers - before, 1);
    EXPECT_EQ(GamePlayScript::mtsNumberScore, settled) << "the distance stops with the run";

    h.tapKey(Key::Escape);
    h.frame(2);
    // Going home replaces both scenes, so a single one is left.
    EXPECT_EQ(h.engine().scenes().activeSceneIndex(), PelkoJump::Constants::HOME_SCENE);
    EXPECT_EQ(h.engine().scenes().loaded().size(), 1u);
}

TEST_F(Flight, WaitingInABarrelDoesNotHoldTheCameraAndTheRunEndsHidden) {
    engine::GameObject& barrel = readyBarrel({0, -1, 1}, 0);
    // The camera keeps moving while the character waits, until the line under the view passes the
    // barrel. It must end the run without a shot, so the character is still held and invisible.
    ASSERT_TRUE(h.frameUntil([] { return GamePlayScript::gamePaused; }, 600));
    EXPECT_TRUE(PlayerMovementScript::inBarrel);
    EXPECT_EQ(h.player().barrel, &barrel);
    EXPECT_EQ(alpha(), 0.0f);
}

// The score of the last run, the best one so far and what must be stored after quitting. Written
// tells whether the key is touched at all, which the stored value alone cannot show.
struct QuitCase {
    int last;
    int best;  // 0: no best stored yet
    int expected;
    bool written;
};

class BestScoreAtQuit : public Flight, public ::testing::WithParamInterface<QuitCase> {};

TEST_P(BestScoreAtQuit, KeepsTheGreaterScore) {
    const QuitCase& c = GetParam();
    h.settings().setInt("ScoreInGame", c.last);
    // With 0 the key is left out altogether, so the game has to cope with a best score that was
    // never stored.
    if (c.best) h.settings().setInt("BestScore", c.best);
    // Must follow the two settings above, or the test's own write of the best score would be
    // counted as the game's.
    h.settings().clearLog();
    h.engine().notifyQuit();
    EXPECT_EQ(h.settings().getInt("BestScore"), c.expected);
    EXPECT_EQ(h.settings().writesOf("BestScore").size(), c.written ? 1u : 0u);
}

// Only a strictly greater score is written: 10 over 5 is, an equal 7 is not. With nothing stored,
// 3 is written but 0 is not, so a missing best score counts as 0.
INSTANTIATE_TEST_SUITE_P(Table, BestScoreAtQuit,
                         ::testing::Values(QuitCase{10, 5, 10, true}, QuitCase{5, 10, 10, false},
                                           QuitCase{7, 7, 7, false}, QuitCase{0, 0, 0, false},
                                           QuitCase{3, 0, 3, true}));

}  // namespace
