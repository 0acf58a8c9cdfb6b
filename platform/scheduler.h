#pragma once
// Frame time and waiting routines.
//
// A routine is a C++20 coroutine returning `Routine`. It is started on a behaviour
// (Behaviour::startRoutine), runs at once up to its first wait, and is resumed by the
// scheduler after all per-frame updates of a later frame, once its wait has ended. A routine
// belongs to the behaviour that started it: when that behaviour is destroyed, the routine's
// frames (nested ones included) are destroyed too and nothing after its wait ever runs.
//
// Waits:  co_await WaitForSeconds{s}   s seconds of scaled game time (stands still at scale 0)
//         co_await NextFrame{}         the next frame
//         co_await WaitUntil{pred}     until pred() is true, checked once a frame
//         co_await otherRoutine()      a nested routine, to its end
// Every wait lasts at least until the next frame.
#include <coroutine>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace engine {

class Behaviour;
class Scheduler;

struct Time {
    float deltaTime = 0;          // scaled seconds of this frame
    float unscaledDeltaTime = 0;  // real seconds of this frame
    float timeScale = 1;
    float fixedDeltaTime = 0.02f;  // physics step: 50 Hz of scaled time
    double time = 0;               // scaled seconds since start
    double unscaledTime = 0;
    int64_t frameCount = 0;
};

// Type-erased "is the wait over" test. Awaitables live in the suspended coroutine frame, so
// the scheduler can hold a plain pointer to them: no allocation per wait.
struct WaitCondition {
    virtual bool ready() const = 0;

  protected:
    ~WaitCondition() = default;
};

namespace detail {
struct RoutineSlot;
void* allocateFrame(size_t size);
void freeFrame(void* p, size_t size) noexcept;
}  // namespace detail

class Routine {
  public:
    struct promise_type {
        detail::RoutineSlot* slot = nullptr;   // the top-level entry this frame runs under
        std::coroutine_handle<> continuation;  // the routine awaiting this one, if nested

        Routine get_return_object() {
            return Routine(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        struct FinalAwaiter {
            bool await_ready() noexcept { return false; }
            std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> h) noexcept;
            void await_resume() noexcept {}
        };
        FinalAwaiter final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { std::terminate(); }

        // Routine frames come from a free list: routines are started every frame.
        static void* operator new(size_t size) { return detail::allocateFrame(size); }
        static void operator delete(void* p, size_t size) noexcept { detail::freeFrame(p, size); }
    };
    using Handle = std::coroutine_handle<promise_type>;

    Routine() = default;
    explicit Routine(Handle h) : h_(h) {}
    Routine(Routine&& o) noexcept : h_(std::exchange(o.h_, {})) {}
    Routine& operator=(Routine&& o) noexcept {
        if (this != &o) {
            reset();
            h_ = std::exchange(o.h_, {});
        }
        return *this;
    }
    ~Routine() { reset(); }

    bool valid() const { return bool(h_); }
    bool done() const { return !h_ || h_.done(); }

    // Awaiting a routine runs it as a nested routine of the awaiting one.
    bool await_ready() const noexcept { return done(); }
    std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> parent) noexcept;
    void await_resume() const noexcept {}

    Handle release() { return std::exchange(h_, {}); }

  private:
    void reset() {
        if (h_) h_.destroy();
        h_ = {};
    }
    Handle h_;
};

// Names one started routine; stale handles are harmless.
struct RoutineHandle {
    uint32_t index = UINT32_MAX;
    uint32_t generation = 0;
    explicit operator bool() const { return index != UINT32_MAX; }
    bool operator==(const RoutineHandle&) const = default;
};

namespace detail {
enum class WaitKind : uint8_t { None, Seconds, Frame, Condition };
struct RoutineSlot {
    Scheduler* scheduler = nullptr;
    Routine root;
    std::coroutine_handle<> resumePoint;  // innermost suspended frame
    const Behaviour* owner = nullptr;
    WaitKind wait = WaitKind::None;
    double until = 0;       // Seconds: scaled time at which the wait ends
    int64_t waitFrame = 0;  // frame in which the wait began
    const WaitCondition* condition = nullptr;
    uint32_t generation = 0;
    bool live = false;
    bool stepping = false;  // its frames are on the call stack right now
};
// Called by awaitables from await_suspend.
void beginWait(RoutineSlot* slot, std::coroutine_handle<> h, WaitKind kind, double until,
               const WaitCondition* cond);
double now(RoutineSlot* slot);
}  // namespace detail

struct WaitForSeconds {
    float seconds;
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept {
        auto* slot = h.promise().slot;
        detail::beginWait(slot, h, detail::WaitKind::Seconds, detail::now(slot) + seconds, nullptr);
    }
    void await_resume() const noexcept {}
};

struct NextFrame {
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept {
        detail::beginWait(h.promise().slot, h, detail::WaitKind::Frame, 0, nullptr);
    }
    void await_resume() const noexcept {}
};

template <class Pred>
struct WaitUntil final : WaitCondition {
    mutable Pred pred;
    explicit WaitUntil(Pred p) : pred(std::move(p)) {}
    bool ready() const override { return pred(); }
    bool await_ready() const noexcept { return false; }
    template <class P>
    void await_suspend(std::coroutine_handle<P> h) noexcept {
        detail::beginWait(h.promise().slot, h, detail::WaitKind::Condition, 0, this);
    }
    void await_resume() const noexcept {}
};

class Scheduler {
  public:
    explicit Scheduler(Time& time) : time_(time) {}
    ~Scheduler();
    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Runs the routine up to its first wait. Returns an empty handle if it ended at once.
    RoutineHandle start(const Behaviour* owner, Routine routine);
    // Destroys a routine (no-op for ended or stale handles). Safe from inside routines.
    void stop(RoutineHandle h);
    void stopAll(const Behaviour* owner);
    bool running(RoutineHandle h) const;
    size_t liveCount() const { return live_; }

    // Repeating call: first after `delay`, then every `rate` seconds of scaled time
    // (rate 0: once). Named so that it can be cancelled; several may share a name.
    void invokeRepeating(const Behaviour* owner, std::string name, std::function<void()> fn,
                         float delay, float rate);
    void cancelInvoke(const Behaviour* owner, std::string_view name);  // empty name: all
    bool isInvoking(const Behaviour* owner, std::string_view name) const;

    // Frame step: due repeating calls, then every routine whose wait has ended.
    void resumeReady();

    const Time& time() const { return time_; }

  private:
    friend void detail::beginWait(detail::RoutineSlot*, std::coroutine_handle<>, detail::WaitKind,
                                  double, const WaitCondition*);
    struct Invoke {
        const Behaviour* owner;
        std::string name;
        std::function<void()> fn;
        double next;
        float rate;
        bool live;
    };
    bool due(const detail::RoutineSlot& s) const;
    void finish(uint32_t index);
    void release(uint32_t index);
    void runStep(uint32_t index);

    Time& time_;
    std::deque<detail::RoutineSlot> slots_;  // deque: frames hold pointers to their slot
    std::vector<uint32_t> free_;
    std::vector<Invoke> invokes_;
    size_t live_ = 0;
};

}  // namespace engine
