// The frame loop's promises: hook order, routine timing and ownership, scene loads, lookup.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine.h"
#include "platform/render.h"

using namespace engine;

namespace {

// Points at the log of the running test's fixture and is null when none is set, so that
// behaviours, which have no link to the fixture, can still record into it.
std::vector<std::string>* gTrace = nullptr;
void trace(std::string s) {
    if (gTrace) gTrace->push_back(std::move(s));
}

// Writes one entry per hook as id, dot, hook, for example "p.update". The tests compare the
// positions of these entries in the log, so the exact spelling matters.
class Probe : public Behaviour {
  public:
    explicit Probe(std::string id) : id_(std::move(id)) {}
    void awake() override { trace(id_ + ".awake"); }
    void start() override { trace(id_ + ".start"); }
    void update() override { trace(id_ + ".update"); }
    void lateUpdate() override { trace(id_ + ".late"); }
    void onDestroy() override { trace(id_ + ".destroy"); }
    std::string id_;
};

struct FrameLoop : ::testing::Test {
    // Declared before eng and so destroyed after it: the engine is gone before the vector that
    // gTrace pointed to.
    std::vector<std::string> log;
    Engine eng;
    void SetUp() override { gTrace = &log; }
    // Scenes are unloaded while gTrace still points at log, so the onDestroy entries of this step
    // land in a live vector. The pointer is cleared before the members are destroyed.
    ~FrameLoop() override {
        eng.scenes().unloadAll();
        gTrace = nullptr;
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) eng.frame(1.0f / 60);
    }
    // Finds the first occurrence only, so a hook that runs each frame is seen at its earliest
    // frame. A missing entry gives SIZE_MAX, greater than any real index; a test that needs the
    // entry to exist must compare with SIZE_MAX as well as check the order.
    size_t indexOf(const std::string& s) const {
        for (size_t i = 0; i < log.size(); ++i)
            if (log[i] == s) return i;
        return SIZE_MAX;
    }
};

class Resumer : public Behaviour {
  public:
    // startRoutine runs the body up to its first wait before it returns, so "routine.begin" is
    // traced inside start().
    void start() override { startRoutine(run()); }
    Routine run() {
        trace("routine.begin");
        co_await NextFrame{};
        trace("routine.resumed");
    }
};

TEST_F(FrameLoop, RoutinesResumeAfterAllUpdatesAndBeforeLateUpdate) {
    eng.scenes().registerScene(0, "s", [](Scene& s) {
        s.createObject("r").addComponent<Resumer>();
        s.createObject("p").addComponent<Probe>("p");
    });
    eng.scenes().loadScene(0);
    // Frame one starts the routine and leaves it at NextFrame; frame two resumes it. Two frames
    // are the least that can show the resume.
    frames(2);
    size_t resumed = indexOf("routine.resumed");
    ASSERT_NE(resumed, SIZE_MAX);
    // The frame of the resume: p.update of the second frame comes before it, p.late after.
    size_t secondUpdate = SIZE_MAX, secondLate = SIZE_MAX;
    int updates = 0, lates = 0;
    for (size_t i = 0; i < log.size(); ++i) {
        // The count goes up only on a matching entry, because && stops before the increment
        // otherwise. The index kept is that of the second match, which belongs to the second
        // frame.
        if (log[i] == "p.update" && ++updates == 2) secondUpdate = i;
        if (log[i] == "p.late" && ++lates == 2) secondLate = i;
    }
    EXPECT_LT(secondUpdate, resumed);
    EXPECT_GT(secondLate, resumed);
    EXPECT_LT(indexOf("routine.begin"), indexOf("p.update"));  // ran at once, in start()
}

class SecondsWaiter : public Behaviour {
  public:
    float seconds;
    int done = 0;
    explicit SecondsWaiter(float s) : seconds(s) {}
    void start() override { startRoutine(run()); }
    Routine run() {
        co_await WaitForSeconds{seconds};
        ++done;
    }
};

// The routine starts in the first frame, at game time 1/60, so its half second is due at 31/60. At
// time scale 0 the clock stays at 1/60 however many frames pass, and the wait makes no progress.
TEST_F(FrameLoop, ScaledWaitStandsStillAtTimeScaleZero) {
    SecondsWaiter* w = nullptr;
    eng.scenes().registerScene(
        0, "s", [&](Scene& s) { w = &s.createObject("w").addComponent<SecondsWaiter>(0.5f); });
    eng.scenes().loadScene(0);
    frames(1);
    eng.setTimeScale(0);
    frames(120);  // two real seconds, no game time
    EXPECT_EQ(w->done, 0);
    EXPECT_FLOAT_EQ(static_cast<float>(eng.time().time), 1.0f / 60);
    eng.setTimeScale(1);
    // One frame before the pause and 29 now put the clock at 30/60, one frame short of the due
    // time 31/60.
    frames(29);  // 30 frames of game time in all: exactly 0.5 s is reached at frame 31
    EXPECT_EQ(w->done, 0);
    // These bring the clock to 32/60, past the due time even if the summed steps of 1/60 fall a
    // little short at frame 31.
    frames(2);
    EXPECT_EQ(w->done, 1);
}

TEST_F(FrameLoop, WaitOfOneHundredthTakesTwoFramesAtSixtyFps) {
    // A routine started in an update waits at least to the next frame, even for short waits.
    struct Stepper : Behaviour {
        bool gate = true;
        int steps = 0;
        // Starts a new routine in each update, also while an earlier one is waiting. The gate
        // makes the extra ones return at once, so at most one is in its wait.
        void update() override { startRoutine(step()); }
        Routine step() {
            if (!gate) co_return;
            gate = false;
            co_await WaitForSeconds{0.01f};
            ++steps;
            // Opened only after the wait. Routines resume after the updates of a frame, so the
            // update of that same frame has already found the gate shut, and the next step begins
            // one frame later.
            gate = true;
        }
    };
    Stepper* s = nullptr;
    eng.scenes().registerScene(
        0, "s", [&](Scene& sc) { s = &sc.createObject("s").addComponent<Stepper>(); });
    eng.scenes().loadScene(0);
    frames(60);
    // A step starts in frame 1 and ends in frame 2, the next starts in frame 3 and ends in frame
    // 4, and so on: 60 frames give 30 steps, though 0.01 s is shorter than one frame.
    EXPECT_EQ(s->steps, 30);
}

class Orphan : public Behaviour {
  public:
    // Static because the component is destroyed with its scene; a plain field could not be read
    // after the replacement.
    static inline int resumed = 0;
    void start() override { startRoutine(run()); }
    Routine run() {
        co_await WaitForSeconds{0.05f};
        ++resumed;
    }
};

TEST_F(FrameLoop, RoutineOfReplacedSceneNeverResumes) {
    // The counter outlives each test, so it is set back here for runs that repeat the test in one
    // process.
    Orphan::resumed = 0;
    eng.scenes().registerScene(0, "a",
                               [](Scene& s) { s.createObject("o").addComponent<Orphan>(); });
    eng.scenes().registerScene(1, "b", [](Scene& s) { s.createObject("x"); });
    eng.scenes().loadScene(0);
    frames(1);
    EXPECT_EQ(eng.scheduler().liveCount(), 1u);
    eng.scenes().loadScene(1);
    // The 0.05 s wait is about three frames long and only one has run, so 30 more frames go well
    // beyond the moment when the routine would have resumed.
    frames(30);
    EXPECT_EQ(Orphan::resumed, 0);
    EXPECT_EQ(eng.scheduler().liveCount(), 0u);
}

// Records the order in which an outer routine and the two it awaits run. Tags 10 and 11 come from
// the first inner one, 20 from the outer between them, 30 and 31 from the second, and 40 from the
// end of the outer.
class Nester : public Behaviour {
  public:
    std::vector<int> order;
    RoutineHandle handle;
    void start() override { handle = startRoutine(outer()); }
    Routine inner(int tag) {
        order.push_back(tag);
        co_await NextFrame{};
        order.push_back(tag + 1);
    }
    Routine outer() {
        co_await inner(10);
        order.push_back(20);
        co_await inner(30);
        order.push_back(40);
    }
};

TEST_F(FrameLoop, NestedRoutinesRunInOrderAndStopWithTheirParent) {
    Nester* n = nullptr;
    eng.scenes().registerScene(0, "s",
                               [&](Scene& s) { n = &s.createObject("n").addComponent<Nester>(); });
    eng.scenes().loadScene(0);
    frames(1);
    EXPECT_EQ(n->order, (std::vector<int>{10}));
    frames(1);
    // One frame covers four things: the first inner routine resumes and ends (11), the outer goes
    // on without another frame's delay (20), and the second inner one runs up to its own wait
    // (30).
    EXPECT_EQ(n->order, (std::vector<int>{10, 11, 20, 30}));
    n->stopRoutine(n->handle);  // destroys the outer frame and the nested one inside it
    // Had either routine survived the stop, 31 and 40 would appear within these frames.
    frames(3);
    EXPECT_EQ(n->order, (std::vector<int>{10, 11, 20, 30}));
    EXPECT_EQ(eng.scheduler().liveCount(), 0u);
}

TEST_F(FrameLoop, StoppingItselfMidStepIsSafe) {
    struct SelfStopper : Behaviour {
        RoutineHandle h;
        int after = 0;
        void start() override { h = startRoutine(run()); }
        Routine run() {
            // Needed before the stop: the body runs inside startRoutine up to this wait, and h is
            // assigned only when startRoutine returns. After the wait h names this routine.
            co_await NextFrame{};
            stopRoutine(h);
            co_await NextFrame{};  // must not register a wait for a stopped routine
            ++after;
        }
    };
    SelfStopper* s = nullptr;
    eng.scenes().registerScene(
        0, "s", [&](Scene& sc) { s = &sc.createObject("s").addComponent<SelfStopper>(); });
    eng.scenes().loadScene(0);
    // Enough frames for the second wait to end if it had been registered, which would make after
    // 1.
    frames(5);
    EXPECT_EQ(s->after, 0);
    EXPECT_EQ(eng.scheduler().liveCount(), 0u);
}

class Spawner : public Behaviour {
  public:
    bool spawned = false;
    // Creates its child only once, in the middle of the first frame's updates, which is the moment
    // the test is about. The "spawn" entry marks that point in the log.
    void update() override {
        if (spawned) return;
        spawned = true;
        trace("spawn");
        gameObject().scene().createObject("child").addComponent<Probe>("c");
    }
};

TEST_F(FrameLoop, StartRunsBeforeFirstUpdateAlsoForObjectsCreatedMidFrame) {
    eng.scenes().registerScene(0, "s", [](Scene& s) {
        s.createObject("a").addComponent<Probe>("a");
        s.createObject("sp").addComponent<Spawner>();
    });
    eng.scenes().loadScene(0);
    // Frame one gives a.start, a.update, spawn, c.awake and a.late; c.start and c.update follow in
    // frame two.
    frames(2);
    EXPECT_LT(indexOf("a.awake"), indexOf("a.start"));
    EXPECT_LT(indexOf("a.start"), indexOf("a.update"));
    // The child wakes at once, starts in the next frame before its first update.
    EXPECT_EQ(indexOf("c.awake"), indexOf("spawn") + 1);
    EXPECT_NE(indexOf("c.start"), SIZE_MAX);
    EXPECT_LT(indexOf("c.start"), indexOf("c.update"));
    EXPECT_GT(indexOf("c.start"), indexOf("a.late"));  // not in the frame that made it
}

class Loader : public Behaviour {
  public:
    void update() override {
        // frameCount is already 2 during the second frame's updates. Asking from inside an update
        // shows that the running frame keeps its scene: the Probe beside the loader must still get
        // its lateUpdate.
        if (time().frameCount == 2) scenes().loadScene(1);
    }
};

TEST_F(FrameLoop, LoadTakesEffectInTheNextFrame) {
    eng.scenes().registerScene(0, "a", [](Scene& s) {
        s.createObject("l").addComponent<Loader>();
        s.createObject("p").addComponent<Probe>("a");
    });
    eng.scenes().registerScene(1, "b",
                               [](Scene& s) { s.createObject("p").addComponent<Probe>("b"); });
    eng.scenes().loadScene(0);
    EXPECT_EQ(eng.scenes().activeSceneIndex(), -1);  // queued only
    frames(2);
    EXPECT_EQ(eng.scenes().activeSceneIndex(), 0);
    EXPECT_EQ(log.back(), "a.late");  // the asking frame ran to its end
    // The third frame carries out the request. The old scene's objects are destroyed before those
    // of the new one wake.
    frames(1);
    EXPECT_EQ(eng.scenes().activeSceneIndex(), 1);
    EXPECT_NE(indexOf("a.destroy"), SIZE_MAX);
    EXPECT_LT(indexOf("a.destroy"), indexOf("b.awake"));
}

TEST_F(FrameLoop, AdditiveLoadKeepsTheSceneBelowRunning) {
    eng.scenes().registerScene(0, "game",
                               [](Scene& s) { s.createObject("g").addComponent<Probe>("g"); });
    eng.scenes().registerScene(5, "over",
                               [](Scene& s) { s.createObject("o").addComponent<Probe>("o"); });
    eng.scenes().loadScene(0);
    frames(1);
    eng.scenes().loadScene(5, LoadSceneMode::Additive);
    frames(1);
    // Clears what the loading frames wrote, so both updates found below must come from the one
    // frame that follows.
    log.clear();
    frames(1);
    EXPECT_NE(indexOf("g.update"), SIZE_MAX);
    EXPECT_NE(indexOf("o.update"), SIZE_MAX);
    // An additive load leaves the first scene the active one; scene 5 is only added to the loaded
    // list.
    EXPECT_EQ(eng.scenes().activeSceneIndex(), 0);
    EXPECT_EQ(eng.scenes().loaded().size(), 2u);
    EXPECT_NE(eng.scenes().find("g"), nullptr);
}

TEST_F(FrameLoop, LookupByNameSkipsInactiveAndPathWalksChildren) {
    eng.scenes().registerScene(0, "s", [](Scene& s) {
        auto& canvas = s.createObject("Canvas");
        auto& safe = s.createObject("SafeArea", &canvas);
        auto& panel = s.createObject("Panel", &safe);
        s.createObject("mtsTxt", &panel);
        // Two objects share this name and the first one made is inactive. A lookup that stopped at
        // the first match would miss the active one, which is told apart by its tag.
        auto& hidden = s.createObject("dup");
        hidden.setActive(false);
        s.createObject("dup").tag = "second";
        auto& off = s.createObject("Off");
        s.createObject("inner", &off);
        // Only the parent is switched off; inner itself is never deactivated, so the lookup must
        // take the parents' state into account.
        off.setActive(false);
    });
    eng.scenes().loadScene(0);
    frames(1);
    auto& sm = eng.scenes();
    ASSERT_NE(sm.find("Canvas/SafeArea/Panel/mtsTxt"), nullptr);
    EXPECT_EQ(sm.find("Canvas/SafeArea/Panel/mtsTxt")->name(), "mtsTxt");
    EXPECT_EQ(sm.find("Canvas/Panel/mtsTxt"), nullptr);  // no skipping levels
    // A path without a leading slash may begin at any level: SafeArea is a child of Canvas, not a
    // root.
    EXPECT_EQ(sm.find("SafeArea/Panel")->name(), "Panel");
    EXPECT_EQ(sm.find("/SafeArea"), nullptr);  // leading slash: roots only
    ASSERT_NE(sm.find("dup"), nullptr);
    EXPECT_EQ(sm.find("dup")->tag, "second");
    EXPECT_EQ(sm.find("inner"), nullptr);  // its parent is inactive
    EXPECT_EQ(sm.find("Off/inner"), nullptr);
    EXPECT_EQ(sm.find("nothing"), nullptr);
}

// The per-frame hooks a class has, its own or from a class between it and Behaviour, each
// run in wake order. An object destroyed during the pass still runs until the frame ends; a
// behaviour woken by a hook starts in the next frame, in its place at the end of the order.
class OnlyPostRender : public Behaviour {
  public:
    void onPostRender() override { trace("post.render"); }
};
class InheritsProbe : public Probe {
  public:
    InheritsProbe() : Probe("heir") {}
};
class Plain : public Behaviour {};
class Destroyer : public Behaviour {
  public:
    GameObject* victim = nullptr;
    GameObject* spawnOn = nullptr;
    void update() override {
        trace("destroyer.update");
        if (victim) engine().destroy(*victim);
        if (spawnOn) spawnOn->addComponent<Probe>("late-comer");
        victim = spawnOn = nullptr;
    }
};

TEST_F(FrameLoop, EachHookRunsOnTheClassesThatHaveItInWakeOrder) {
    eng.scenes().registerScene(0, "s", [](Scene& s) {
        s.createObject("a").addComponent<Plain>();
        s.createObject("b").addComponent<OnlyPostRender>();
        s.createObject("c").addComponent<InheritsProbe>();
        s.createObject("d").addComponent<Destroyer>();
        s.createObject("e").addComponent<Probe>("p");
    });
    eng.scenes().loadScene(0);
    frames(1);
    log.clear();
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"heir.update", "destroyer.update", "p.update",
                                             "heir.late", "p.late", "post.render"}));
    Scene& s = *eng.scenes().activeScene();
    auto* d = s.objects()[3]->getComponent<Destroyer>();
    d->victim = s.objects()[4].get();
    d->spawnOn = s.objects()[0].get();
    log.clear();
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"heir.update", "destroyer.update",
                                             "late-comer.awake", "p.update", "heir.late", "p.late",
                                             "post.render", "p.destroy"}));
    log.clear();
    frames(1);
    EXPECT_EQ(log, (std::vector<std::string>{"late-comer.start", "heir.update", "destroyer.update",
                                             "late-comer.update", "heir.late", "late-comer.late",
                                             "post.render"}));
}

TEST_F(FrameLoop, DestroyedObjectGoesAtFrameEndAndRenameKeepsIndex) {
    GameObject* victim = nullptr;
    eng.scenes().registerScene(0, "s", [&](Scene& s) {
        victim = &s.createObject("victim");
        victim->addComponent<Probe>("v");
        s.createObject("kid", victim);
    });
    eng.scenes().loadScene(0);
    frames(1);
    // The name lookup must follow a rename at once, with no frame in between: the old name stops
    // matching and the new one gives the same object.
    victim->setName("renamed");
    EXPECT_EQ(eng.scenes().find("victim"), nullptr);
    EXPECT_EQ(eng.scenes().find("renamed"), victim);
    eng.destroy(*victim);
    // Lookup stops finding the object as soon as destroy is asked for, though it is freed only
    // during the next frame. After that frame victim dangles and must not be used.
    EXPECT_EQ(eng.scenes().find("renamed"), nullptr);
    frames(1);
    // Zero also covers the child "kid", which was never destroyed by name: it goes with its
    // parent.
    EXPECT_EQ(eng.objectCount(), 0u);
    EXPECT_NE(indexOf("v.destroy"), SIZE_MAX);
}

// An object asked to go between two frames whose scene is replaced at the next frame's start
// goes with its scene, once (it used to be freed by the unload and then touched again).
TEST_F(FrameLoop, DestroyedThenReplacedWithItsSceneGoesOnce) {
    GameObject* parent = nullptr;
    GameObject* kid = nullptr;
    eng.scenes().registerScene(0, "s", [&](Scene& s) {
        parent = &s.createObject("parent");
        kid = &s.createObject("kid", parent);
        kid->addComponent<Probe>("k");
    });
    eng.scenes().registerScene(1, "t", [](Scene& s) { s.createObject("other"); });
    eng.scenes().loadScene(0);
    frames(1);
    // Both requests are pending when the next frame begins: the kid is waiting to be destroyed and
    // its whole scene is waiting to be replaced.
    eng.destroy(*kid);
    eng.scenes().loadScene(1);
    // The first frame replaces the scene. The second shows that nothing left over from the destroy
    // request is handled again.
    frames(2);
    EXPECT_EQ(eng.scenes().activeSceneIndex(), 1);
    EXPECT_EQ(std::count(log.begin(), log.end(), "k.destroy"), 1);
    EXPECT_NE(eng.scenes().find("other"), nullptr);
}

TEST_F(FrameLoop, RepeatingCallsRunUntilCancelled) {
    struct Ticker : Behaviour {
        int ticks = 0;
        void start() override {
            // The name is the key by which isInvoking and cancelInvoke find this call later. The
            // lambda holds this, so the call must not outlive the component.
            invokeRepeating(
                "tick", [this] { ++ticks; }, 0.1f, 0.1f);
        }
    };
    Ticker* t = nullptr;
    eng.scenes().registerScene(0, "s",
                               [&](Scene& s) { t = &s.createObject("t").addComponent<Ticker>(); });
    eng.scenes().loadScene(0);
    for (int i = 0; i < 100; ++i) eng.frame(0.01f);  // one second
    // Calls 0.1 s apart give nine or ten within one second, since the tenth falls right at the end
    // of the span, where rounding of the summed 0.01 s steps counts.
    EXPECT_GE(t->ticks, 9);
    EXPECT_LE(t->ticks, 10);
    EXPECT_TRUE(t->isInvoking("tick"));
    t->cancelInvoke("tick");
    int before = t->ticks;
    for (int i = 0; i < 50; ++i) eng.frame(0.01f);
    EXPECT_EQ(t->ticks, before);
    EXPECT_FALSE(t->isInvoking("tick"));
}

// An empty scene, loaded and past its first frame.
Scene& emptyScene(Engine& eng) {
    eng.scenes().registerScene(0, "s", [](Scene&) {});
    eng.scenes().loadScene(0);
    eng.frame(0.016f);
    return *eng.scenes().activeScene();
}

// Seven objects as a binary tree: o0 is the root, the parent of oi is o((i - 1) / 2).
std::vector<GameObject*> smallTree(Scene& s) {
    std::vector<GameObject*> objs;
    for (int i = 0; i < 7; ++i)
        objs.push_back(
            &s.createObject("o" + std::to_string(i), i == 0 ? nullptr : objs[(i - 1) / 2]));
    return objs;
}

TEST(Transform, WorldPositionAndRotationThroughParents) {
    Engine eng;
    Scene& s = emptyScene(eng);
    auto& parent = s.createObject("p");
    auto& child = s.createObject("c", &parent);
    parent.transform.setLocalPosition({10, 0, 0});
    parent.transform.setLocalRotationZ(90);
    child.transform.setLocalPosition({1, 0, 0});
    Vec3 w = child.transform.position();
    EXPECT_NEAR(w.x, 10, 1e-5);
    EXPECT_NEAR(w.y, 1, 1e-5);
    child.transform.setPosition({10, 3, 0});
    EXPECT_NEAR(child.transform.localPosition().x, 3, 1e-5);
    EXPECT_NEAR(child.transform.localPosition().y, 0, 1e-5);
    child.transform.setLocalRotationZ(-90);
    EXPECT_FLOAT_EQ(child.transform.localEulerAngles().z, 270);
    EXPECT_FLOAT_EQ(child.transform.rotationZ(), 0);
}

}  // namespace

// The fold by fmod, the reference the fast one must match bit for bit.
float foldWithFmod(float d) {
    float r = std::fmod(d, 360.0f);
    // fmod keeps the sign of its first argument, so -90 stays -90 here and becomes 270.
    if (r < 0) r += 360.0f;
    // A tiny negative such as -1e-30 plus 360 rounds to exactly 360.0f, which lies outside the
    // range; this brings it to 0.
    if (r >= 360.0f) r -= 360.0f;
    return r;
}

TEST(Transform, AngleFoldMatchesFmodEverywhere) {
    std::vector<float> angles{0.0f,        -0.0f,     359.99997f, 360.0f,  -360.0f,  720.0f,
                              -1e-30f,     1e-30f,    -1e-6f,     359.5f,  1e7f,     -1e7f,
                              16777216.0f, 123456.7f, -98765.4f,  3.6e12f, -3.6e14f, 9.99e14f};
    // A spin that keeps adding a frame's worth, as the coins do, for a long run.
    for (float a = -50000.0f; a < 50000.0f; a += 100.0f / 60.0f + 0.013f) angles.push_back(a);
    // Whole turns and their neighbours, where a count of turns found by a product is a turn off.
    for (double turns : {1.0, 3.0, 1000.0, 123457.0, 1048576.0, 2.5e9, 2.7e12}) {
        for (double sign : {1.0, -1.0}) {
            float w = static_cast<float>(sign * 360.0 * turns);
            angles.insert(angles.end(), {std::nextafter(w, -INFINITY), w,
                                         std::nextafter(w, INFINITY)});
        }
    }
    for (float a : angles) {
        float got = normalizeDegrees(a), want = foldWithFmod(a);
        // The old fold gave -0 for negative whole turns; a zero of either sign is upright.
        if (want == 0.0f)
            EXPECT_EQ(got, 0.0f) << a;
        else
            EXPECT_EQ(std::bit_cast<uint32_t>(got), std::bit_cast<uint32_t>(want)) << a;
        EXPECT_TRUE(got >= 0.0f && got < 360.0f) << a;
    }
    EXPECT_TRUE(std::isnan(normalizeDegrees(NAN)));
    EXPECT_TRUE(std::isnan(normalizeDegrees(INFINITY)));
}

class Counter : public Behaviour {
  public:
    int updates = 0;
    void update() override { ++updates; }
};

// Random activations and re-parentings of a small tree: after each, every object's active
// state is what a walk up its parents says, and its behaviour runs exactly when it is active.
TEST(Transform, ActiveInHierarchyFollowsActivationAndParents) {
    Engine eng;
    Scene& s = emptyScene(eng);
    std::vector<GameObject*> objs = smallTree(s);
    std::vector<Counter*> counters;
    for (auto* o : objs) counters.push_back(&o->addComponent<Counter>());
    auto walked = [](const GameObject* o) {
        for (const Transform* t = &o->transform; t; t = t->parent())
            if (!t->gameObject().activeSelf()) return false;
        return true;
    };
    uint32_t rng = 12345;
    auto next = [&](uint32_t n) {
        rng = rng * 1664525u + 1013904223u;
        return (rng >> 8) % n;
    };
    for (int step = 0; step < 400; ++step) {
        GameObject* o = objs[next(7)];
        if (next(3) == 0) {
            uint32_t p = next(8);  // 7: no parent
            o->transform.setParent(p == 7 ? nullptr : &objs[p]->transform);
        } else {
            o->setActive(!o->activeSelf());
        }
        std::vector<int> before;
        for (auto* c : counters) before.push_back(c->updates);
        eng.frame(0.016f);
        for (size_t i = 0; i < objs.size(); ++i) {
            bool active = walked(objs[i]);
            ASSERT_EQ(objs[i]->activeInHierarchy(), active) << "object " << i << " step " << step;
            ASSERT_EQ(counters[i]->isActiveAndEnabled(), active);
            ASSERT_EQ(counters[i]->updates - before[i], active ? 1 : 0) << "object " << i;
        }
    }
}

// Random changes to a small tree, some of which leave the world pose as it was (the same
// value again, a tilt): after each, an object's pose stamp has moved if its world position,
// turn or scale changed, and stays put when nothing in its chain changed.
TEST(Transform, PoseStampMovesWithEveryChangeOfTheWorldPose) {
    Engine eng;
    Scene& s = emptyScene(eng);
    std::vector<GameObject*> objs = smallTree(s);
    struct Pose {
        Vec3 position, scale;
        float turn;
        uint64_t stamp;
    };
    auto poseOf = [](const GameObject* o) {
        const Transform& t = o->transform;
        return Pose{t.position(), t.lossyScale(), t.rotationZ(), t.poseStamp()};
    };
    auto chainHas = [](const GameObject* o, const GameObject* changed) {
        for (const Transform* t = &o->transform; t; t = t->parent())
            if (&t->gameObject() == changed) return true;
        return false;
    };
    uint32_t rng = 777;
    auto next = [&](uint32_t n) {
        rng = rng * 1664525u + 1013904223u;
        return (rng >> 8) % n;
    };
    auto value = [&] { return static_cast<float>(next(5)) - 2.0f; };
    for (int step = 0; step < 600; ++step) {
        std::vector<Pose> before;
        for (auto* o : objs) before.push_back(poseOf(o));
        GameObject* o = objs[next(7)];
        Transform& t = o->transform;
        switch (next(7)) {
            case 0:
                t.setLocalPosition({value(), value(), 0});
                break;
            case 1:
                t.setLocalRotationZ(90.0f * value());
                break;
            case 2:
                t.setLocalScale({value(), 1, 1});
                break;
            case 3:
                t.setLocalPosition(t.localPosition());  // the same again
                break;
            case 4:
                t.setEulerAngles({value() * 30, value() * 30, t.rotationZ()});  // a tilt
                break;
            case 5:
                t.setPosition({value(), value(), 0});
                break;
            default: {
                uint32_t p = next(8);  // 7: no parent
                t.setParent(p == 7 ? nullptr : &objs[p]->transform);
            }
        }
        for (size_t i = 0; i < objs.size(); ++i) {
            Pose now = poseOf(objs[i]);
            const Pose& was = before[i];
            bool moved = !(now.position == was.position) || !(now.scale == was.scale) ||
                         now.turn != was.turn;
            if (moved) {
                ASSERT_GT(now.stamp, was.stamp) << "object " << i << " step " << step;
            }
            if (!chainHas(objs[i], o)) {
                ASSERT_EQ(now.stamp, was.stamp) << "object " << i << " step " << step;
            }
        }
    }
}

// While a scene unloads, each object leaves the lookups the moment its turn comes: the ones
// destroyed before are gone, the ones still to go are found, and the persistent scene's
// objects stay found afterwards.
class UnloadWitness : public Behaviour {
  public:
    explicit UnloadWitness(std::vector<std::string> names) : names_(std::move(names)) {}
    void onDestroy() override {
        for (auto& n : names_)
            trace(gameObject().name() + " sees " + n + ": " + (find(n) ? "yes" : "no"));
    }
    std::vector<std::string> names_;
};

TEST_F(FrameLoop, UnloadedObjectsLeaveTheLookupsInTurn) {
    eng.scenes().persistentScene().createObject("keeper");
    eng.scenes().registerScene(0, "s", [](Scene& s) {
        auto& first = s.createObject("first");
        first.addComponent<UnloadWitness>(std::vector<std::string>{"second", "first/kid"});
        s.createObject("kid", &first).addComponent<UnloadWitness>(
            std::vector<std::string>{"second"});
        s.createObject("second").addComponent<UnloadWitness>(
            std::vector<std::string>{"first", "kid", "keeper"});
    });
    eng.scenes().registerScene(1, "t", [](Scene& s) { s.createObject("first"); });
    eng.scenes().loadScene(0);
    frames(1);
    eng.scenes().loadScene(1);
    frames(1);
    std::vector<std::string> expected{"first sees second: yes", "first sees first/kid: no",
                                      "kid sees second: yes",   "second sees first: no",
                                      "second sees kid: no",    "second sees keeper: yes"};
    EXPECT_EQ(log, expected);
    ASSERT_NE(eng.scenes().find("first"), nullptr);
    EXPECT_EQ(&eng.scenes().find("first")->scene(), eng.scenes().activeScene());
    EXPECT_EQ(eng.scenes().find("kid"), nullptr);
    EXPECT_NE(eng.scenes().find("keeper"), nullptr);
}

// The sprite list keeps the order sprites came in as some go one by one, a whole scene goes,
// and new ones come; it never lists a sprite that has gone.
TEST_F(FrameLoop, SpriteListKeepsOrderAsSpritesComeAndGo) {
    std::vector<GameObject*> objs;
    eng.scenes().registerScene(0, "s", [&](Scene& s) {
        for (const char* n : {"a", "b", "c", "d", "e"}) {
            objs.push_back(&s.createObject(n));
            objs.back()->addComponent<SpriteRenderer>().sprite.name = n;
        }
    });
    eng.scenes().registerScene(1, "t", [](Scene& s) {
        s.createObject("x").addComponent<SpriteRenderer>().sprite.name = "x";
    });
    auto names = [&] {
        std::string out;
        for (const SpriteRenderer* r : renderWorld(eng).sprites()) out += r->sprite.name;
        return out;
    };
    eng.scenes().loadScene(0);
    frames(1);
    EXPECT_EQ(names(), "abcde");
    eng.destroy(*objs[1]);
    eng.destroy(*objs[3]);
    frames(1);
    EXPECT_EQ(names(), "ace");
    objs[0]->addComponent<SpriteRenderer>().sprite.name = "f";
    eng.destroy(*objs[2]);
    frames(1);
    EXPECT_EQ(names(), "aef");
    eng.scenes().loadScene(1);
    frames(1);
    EXPECT_EQ(names(), "x");
    EXPECT_EQ(renderWorld(eng).spritesAdded() - renderWorld(eng).spritesRemoved(), 1u);
}
