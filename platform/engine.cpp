/*
 * Drives the game frame by frame and keeps the lists of behaviours that the steps of a frame walk.
 * wake() enters a behaviour in the full list, in a list for each hook it uses and in the queue for
 * start(). forget() blanks those entries in place, since a loop may be walking them, and compact()
 * closes the gaps at the frame's end. Destruction takes two stages: destroy() marks a tree, and
 * the end of the frame puts it through destroyNow(). Only the posted_ queue has a mutex, so the
 * other calls belong on the main thread.
 */
#include "platform/engine.h"

#include <algorithm>

#include "platform/log.h"

namespace engine {

namespace {
// A frame longer than this is cut short, so that a stall (a debugger, a slow disk) does not
// make physics catch up in one burst.
constexpr float kMaxFrameSeconds = 0.25f;
}  // namespace

Engine::Engine() : Engine(makeMemorySettings()) {}

Engine::Engine(std::unique_ptr<Settings> settings) : settings_(std::move(settings)) {}

// Unloading happens here, while every member is alive: behaviours_ and hooked_ are declared after
// scenes_, so they would be gone by the time its destructor ran, and forget() still writes to
// them.
Engine::~Engine() {
    scenes_.unloadAll();
    scenes_.unloadPersistent();
    compact();
}

void Engine::addSystem(Phase phase, System& system) {
    systems_[static_cast<int>(phase)].push_back(&system);
}

void Engine::removeSystem(System& system) {
    for (auto& list : systems_) std::erase(list, &system);
}

// Indexing lets a system add another to the running phase. Removing one there shifts the rest
// down, and the next would miss its turn.
void Engine::runPhase(Phase p) {
    auto& list = systems_[static_cast<int>(p)];
    for (size_t i = 0; i < list.size(); ++i) list[i]->run(*this);
}

template <class F>
void Engine::forEachRunning(int hook, F&& f) {
    // Index loop: hooks may wake new behaviours, which are appended and have not started.
    const std::vector<Behaviour*>& list = hooked_[hook];
    for (size_t i = 0; i < list.size(); ++i) {
        Behaviour* b = list[i];
        if (b && b->started_ && b->isActiveAndEnabled()) f(*b);
    }
}

void Engine::frame(float realSeconds) {
    if (realSeconds < 0) realSeconds = 0;
    if (realSeconds > kMaxFrameSeconds) realSeconds = kMaxFrameSeconds;
    time_.unscaledDeltaTime = realSeconds;
    // Scaled after the cut: a 2 s stall at time scale 0.5 advances time by 0.125 and unscaledTime
    // by 0.25.
    time_.deltaTime = realSeconds * time_.timeScale;
    time_.time += time_.deltaTime;
    time_.unscaledTime += realSeconds;
    ++time_.frameCount;

    scenes_.applyPendingLoads();
    runPhase(Phase::Poll);

    // Behaviours woken by a start() are started in the same pass.
    for (size_t i = 0; i < unstarted_.size(); ++i) {
        Behaviour* b = unstarted_[i];
        if (!b || b->destroyed_ || b->started_ || !b->isActiveAndEnabled()) continue;
        b->started_ = true;
        b->start();
    }
    // Inactive behaviours stay queued and get their start() in the first frame that finds them
    // active.
    std::erase_if(unstarted_, [](Behaviour* b) { return !b || b->started_ || b->destroyed_; });

    accumulator_ += time_.deltaTime;
    if (time_.fixedDeltaTime > 0) {
        // The remainder carries over: with a step of 0.02, an accumulator of 0.05 runs two steps
        // and keeps 0.01.
        while (accumulator_ >= time_.fixedDeltaTime) {
            runPhase(Phase::Fixed);
            accumulator_ -= time_.fixedDeltaTime;
        }
    }

    forEachRunning(0, [](Behaviour& b) { b.update(); });
    scheduler_.resumeReady();
    runPhase(Phase::Animate);
    forEachRunning(1, [](Behaviour& b) { b.lateUpdate(); });
    runPhase(Phase::Render);
    forEachRunning(2, [](Behaviour& b) { b.onPostRender(); });

    {
        std::lock_guard lock(postMutex_);
        // Swapped out so that the functions run without the lock: one may call post() itself, and
        // that work waits for the next frame.
        draining_.swap(posted_);
    }
    for (auto& fn : draining_) fn();
    draining_.clear();

    if (!doomed_.empty()) {
        // Taken out first because destroyNow() edits doomed_ and an onDestroy() may add to it;
        // such additions go next frame.
        auto doomed = std::move(doomed_);
        doomed_.clear();
        std::vector<Scene*> touched;
        for (auto* o : doomed) {
            o->transform.setParent(nullptr);
            destroyNow(*o);
            touched.push_back(o->scene_);
        }
        // Left until all are through, as the loop above still reads each object after
        // destroyNow().
        for (auto* s : touched) s->removeDestroyed();
    }
    compact();
    input_.endFrame();
}

void Engine::wake(Behaviour& b) {
    if (b.awoken_) return;
    b.awoken_ = true;
    b.slot_ = behaviours_.size();
    behaviours_.push_back(&b);
    // hooks_ is a bit mask: 5 (bits 0 and 2) enters lists 0 and 2, so update() and onPostRender()
    // are called but lateUpdate() is not.
    for (int h = 0; h < Behaviour::kHookCount; ++h) {
        if (!(b.hooks_ & (1 << h))) continue;
        b.hookSlots_[h] = hooked_[h].size();
        hooked_[h].push_back(&b);
    }
    unstarted_.push_back(&b);
    b.awake();
}

void Engine::forget(Behaviour& b) {
    // By its slot: a scene unload forgets hundreds at once, a search each would be quadratic.
    if (b.slot_ < behaviours_.size() && behaviours_[b.slot_] == &b) {
        behaviours_[b.slot_] = nullptr;
        ++forgotten_;
        for (int h = 0; h < Behaviour::kHookCount; ++h) {
            auto& list = hooked_[h];
            if (b.hooks_ & (1 << h) && b.hookSlots_[h] < list.size() &&
                list[b.hookSlots_[h]] == &b)
                list[b.hookSlots_[h]] = nullptr;
        }
    }
    if (b.started_) return;  // a started behaviour has left the unstarted list
    for (auto& p : unstarted_)
        if (p == &b) p = nullptr;
}

void Engine::compact() {
    if (forgotten_ == 0) return;
    std::erase(behaviours_, nullptr);
    // Slots must follow the move: in [A, null, C], C goes from slot 2 to 1. Wake order is kept.
    for (size_t i = 0; i < behaviours_.size(); ++i) behaviours_[i]->slot_ = i;
    for (int h = 0; h < Behaviour::kHookCount; ++h) {
        auto& list = hooked_[h];
        std::erase(list, nullptr);
        for (size_t i = 0; i < list.size(); ++i) list[i]->hookSlots_[h] = i;
    }
    forgotten_ = 0;
}

void Engine::destroy(GameObject& object) {
    if (object.destroyPending_) return;
    doomed_.push_back(&object);
    // Mark the whole tree, so that lookups stop finding it at once.
    std::vector<GameObject*> stack{&object};
    while (!stack.empty()) {
        GameObject* o = stack.back();
        stack.pop_back();
        o->destroyPending_ = true;
        for (auto* c : o->transform.children()) stack.push_back(&c->gameObject());
    }
}

void Engine::destroyNow(GameObject& root) {
    // A scene unload reaches each child once more after its parent: nothing is left to do.
    if (root.gone_) return;
    std::vector<GameObject*> tree{&root};
    for (size_t i = 0; i < tree.size(); ++i)
        for (auto* c : tree[i]->transform.children()) tree.push_back(&c->gameObject());
    // Every onDestroy() in the tree runs before the first detaching(), parents ahead of their
    // children.
    for (auto* o : tree) {
        o->destroyPending_ = true;
        o->gone_ = true;
        for (auto& c : o->components_) {
            auto* b = c->asBehaviour();
            if (!b || b->destroyed_) continue;
            b->destroyed_ = true;
            if (b->scheduled_) scheduler_.stopAll(b);
            if (b->awoken_) {
                b->onDestroy();
                forget(*b);
            }
        }
    }
    for (auto* o : tree) {
        for (auto& c : o->components_) c->detaching();
        if (!scenes_.unloadingAll_) scenes_.indexRemove(o);
    }
    // An object asked to go at the frame's end may go sooner, with its scene: the frame's end
    // must not touch it again.
    if (!doomed_.empty())
        std::erase_if(doomed_, [&tree](GameObject* d) {
            return std::find(tree.begin(), tree.end(), d) != tree.end();
        });
}

// If a's handler destroys b, b is not called any more; if it destroys a, b still hears of it.
// Behaviours need only be awake, not started or enabled.
void Engine::dispatchTrigger(GameObject& a, GameObject& b) {
    auto deliver = [](GameObject& self, GameObject& other) {
        if (self.destroyPending_ || !self.activeInHierarchy()) return;
        for (size_t i = 0; i < self.components_.size(); ++i) {
            auto* beh = self.components_[i]->asBehaviour();
            if (beh && beh->awoken_ && !beh->destroyed_) beh->onTriggerEnter(other);
        }
    };
    deliver(a, b);
    deliver(b, a);
}

void Engine::notifyFocus(bool focused) {
    for (size_t i = 0; i < behaviours_.size(); ++i)
        if (auto* b = behaviours_[i]; b && !b->destroyed_) b->onApplicationFocus(focused);
}

void Engine::notifyPause(bool paused) {
    for (size_t i = 0; i < behaviours_.size(); ++i)
        if (auto* b = behaviours_[i]; b && !b->destroyed_) b->onApplicationPause(paused);
}

void Engine::notifyQuit() {
    if (quitNotified_) return;
    // Set before the loop, so a handler that calls notifyQuit() again returns at once.
    quitNotified_ = true;
    for (size_t i = 0; i < behaviours_.size(); ++i)
        if (auto* b = behaviours_[i]; b && !b->destroyed_) b->onApplicationQuit();
}

void Engine::post(std::function<void()> fn) {
    std::lock_guard lock(postMutex_);
    posted_.push_back(std::move(fn));
}

size_t Engine::behaviourCount() const {
    return behaviours_.size() - forgotten_;
}

size_t Engine::objectCount() const {
    size_t n = 0;
    for (auto& s : scenes_.loaded()) n += s->objectCount();
    return n;
}

}  // namespace engine
