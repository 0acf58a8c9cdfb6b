/*
 * Runs coroutine routines and repeating calls on behalf of behaviours. start() puts a routine in a
 * slot and runs its first step at once; when it waits, beginWait() records in the slot where and
 * when to go on, and resumeReady() resumes whatever is due. Nested routines share the slot of the
 * outermost one. Slots are reused, with a generation number telling old handles from new, and a
 * routine stopped during its own step is destroyed only when that step returns.
 */
#include "platform/scheduler.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>

namespace engine {

namespace detail {
namespace {
// Size-class free lists for coroutine frames. Main thread only, like everything else.
constexpr size_t kClass = 64;
constexpr size_t kClasses = 16;  // frames up to 1 KiB are pooled
// Stored inside the freed block itself, so the lists need no memory of their own.
struct FreeNode {
    FreeNode* next;
};
std::array<FreeNode*, kClasses>& freeLists() {
    static std::array<FreeNode*, kClasses> lists{};
    return lists;
}
}  // namespace

// Rounds up to whole classes: 100 bytes give class 2, a 128-byte block from list 1. Sizes above
// 1024 go straight to operator new.
void* allocateFrame(size_t size) {
    size_t c = (size + kClass - 1) / kClass;
    if (c == 0 || c > kClasses) return ::operator new(size);
    auto& head = freeLists()[c - 1];
    if (head) {
        FreeNode* n = head;
        head = n->next;
        return n;
    }
    return ::operator new(c* kClass);
}

// The size must be the one given to allocateFrame(), since the list is worked out from it again.
// Pooled blocks are kept for reuse.
void freeFrame(void* p, size_t size) noexcept {
    size_t c = (size + kClass - 1) / kClass;
    if (c == 0 || c > kClasses) {
        ::operator delete(p);
        return;
    }
    auto* n = static_cast<FreeNode*>(p);
    n->next = freeLists()[c - 1];
    freeLists()[c - 1] = n;
}

// The handle may belong to a nested routine, so the next step goes on in the innermost one. The
// condition is kept by pointer and must outlive the wait.
void beginWait(RoutineSlot* slot, std::coroutine_handle<> h, WaitKind kind, double until,
               const WaitCondition* cond) {
    if (!slot->live) return;  // stopped while running; its frames go when the step ends
    slot->resumePoint = h;
    slot->wait = kind;
    slot->until = until;
    slot->condition = cond;
    slot->waitFrame = slot->scheduler->time().frameCount;
}

double now(RoutineSlot* slot) {
    return slot->scheduler->time().time;
}
}  // namespace detail

// A nested routine passes control straight to the one awaiting it, within the same step; a
// top-level one returns to runStep().
std::coroutine_handle<> Routine::promise_type::FinalAwaiter::await_suspend(
    std::coroutine_handle<promise_type> h) noexcept {
    if (auto c = h.promise().continuation) return c;
    // A top-level routine ended: its slot notices through done().
    h.promise().slot->wait = detail::WaitKind::None;
    return std::noop_coroutine();
}

// Sharing the parent's slot lets waits in the nested routine suspend the whole chain. Returning
// its handle starts it immediately.
std::coroutine_handle<> Routine::await_suspend(
    std::coroutine_handle<promise_type> parent) noexcept {
    h_.promise().slot = parent.promise().slot;
    h_.promise().continuation = parent;
    return h_;
}

Scheduler::~Scheduler() {
    for (auto& s : slots_) s.root = Routine();
}

RoutineHandle Scheduler::start(const Behaviour* owner, Routine routine) {
    if (!routine.valid() || routine.done()) return {};
    uint32_t index;
    if (!free_.empty()) {
        index = free_.back();
        free_.pop_back();
    } else {
        index = static_cast<uint32_t>(slots_.size());
        slots_.emplace_back();
    }
    auto& s = slots_[index];
    s.scheduler = this;
    s.root = std::move(routine);
    s.owner = owner;
    s.live = true;
    s.wait = detail::WaitKind::None;
    // Makes handles from the slot's earlier use stale: after a reuse as generation 6, a handle
    // holding 5 fails running().
    ++s.generation;
    ++live_;
    auto h = s.root.release();
    s.root = Routine(h);
    // The promise keeps this address, so slots must not move when slots_ grows.
    h.promise().slot = &s;
    s.resumePoint = h;
    RoutineHandle handle{index, s.generation};
    runStep(index);
    // The first step may already have ended the routine, in which case the caller gets an empty
    // handle.
    return running(handle) ? handle : RoutineHandle{};
}

void Scheduler::runStep(uint32_t index) {
    auto& s = slots_[index];
    auto point = s.resumePoint;
    s.resumePoint = {};
    // Tells finish() to leave the frames alone while they are executing.
    s.stepping = true;
    point.resume();
    s.stepping = false;
    if (s.live && !s.root.done()) return;
    // Ended, or stopped while it ran (from itself or from a routine it started): only now is
    // it safe to destroy its frames and hand the slot on.
    if (s.live) {
        s.live = false;
        --live_;
    }
    release(index);
}

// Clearing live makes handles stale at once, and a second call does nothing, so live_ is lowered
// once per routine.
void Scheduler::finish(uint32_t index) {
    auto& s = slots_[index];
    if (!s.live) return;
    s.live = false;
    --live_;
    if (!s.stepping) release(index);
}

void Scheduler::release(uint32_t index) {
    auto& s = slots_[index];
    s.owner = nullptr;
    s.condition = nullptr;
    s.resumePoint = {};
    s.wait = detail::WaitKind::None;
    s.root = Routine();
    // Comes last, so that the slot cannot be handed out while its old frames are still being
    // destroyed.
    free_.push_back(index);
}

void Scheduler::stop(RoutineHandle h) {
    if (running(h)) finish(h.index);
}

void Scheduler::stopAll(const Behaviour* owner) {
    for (uint32_t i = 0; i < slots_.size(); ++i)
        if (slots_[i].live && slots_[i].owner == owner) finish(i);
    for (auto& inv : invokes_)
        if (inv.owner == owner) inv.live = false;
}

bool Scheduler::running(RoutineHandle h) const {
    return h && h.index < slots_.size() && slots_[h.index].live &&
           slots_[h.index].generation == h.generation;
}

void Scheduler::invokeRepeating(const Behaviour* owner, std::string name, std::function<void()> fn,
                                float delay, float rate) {
    invokes_.push_back({owner, std::move(name), std::move(fn), time_.time + delay, rate, true});
}

// Only marks the entries, because the call may come from within resumeReady(), which walks
// invokes_ by index and erases dead ones at its end.
void Scheduler::cancelInvoke(const Behaviour* owner, std::string_view name) {
    for (auto& inv : invokes_)
        if (inv.owner == owner && (name.empty() || inv.name == name)) inv.live = false;
}

bool Scheduler::isInvoking(const Behaviour* owner, std::string_view name) const {
    return std::any_of(invokes_.begin(), invokes_.end(), [&](const Invoke& inv) {
        return inv.live && inv.owner == owner && (name.empty() || inv.name == name);
    });
}

bool Scheduler::due(const detail::RoutineSlot& s) const {
    // A wait begun in frame 10 is due in frame 11 at the earliest, even one of zero seconds.
    if (!s.live || s.waitFrame >= time_.frameCount) return false;
    switch (s.wait) {
        case detail::WaitKind::Seconds:
            return time_.time >= s.until;
        case detail::WaitKind::Frame:
            return true;
        case detail::WaitKind::Condition:
            return s.condition->ready();
        case detail::WaitKind::None:
            return false;
    }
    return false;
}

void Scheduler::resumeReady() {
    // Repeating calls; ones added while calling wait for the next frame.
    for (size_t i = 0, n = invokes_.size(); i < n; ++i) {
        if (!invokes_[i].live || time_.time < invokes_[i].next) continue;
        auto fn = invokes_[i].fn;  // the call may add invokes and move the vector
        // Updated before the call, so a cancel made inside fn stays in force. Stepping from the
        // planned time avoids drift: with next 2.0 and rate 0.5, a pass at 3.2 calls once and sets
        // 2.5, leaving the later calls to the following frames. A rate of 0 or less means a single
        // call.
        if (invokes_[i].rate > 0)
            invokes_[i].next += invokes_[i].rate;
        else
            invokes_[i].live = false;
        fn();
    }
    std::erase_if(invokes_, [](const Invoke& inv) { return !inv.live; });

    // Routines started during this pass began their wait in this frame and are not due.
    for (uint32_t i = 0, n = static_cast<uint32_t>(slots_.size()); i < n; ++i)
        if (due(slots_[i])) runStep(i);
}

}  // namespace engine
