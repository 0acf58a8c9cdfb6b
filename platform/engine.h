#pragma once
// The frame loop and the services around it. One Engine drives one game; nothing here is a
// global, so tests can run several side by side.
//
// Order of one frame (Engine::frame), fixed:
//   1. time advances (scaled by the time scale)
//   2. queued scene loads are applied
//   3. Poll systems: input, focus/pause, links, network transfers
//   4. start() of behaviours that have not started (objects created last frame included)
//   5. fixed physics steps: 50 Hz of scaled time through an accumulator (Fixed systems),
//      trigger callbacks come from inside these steps
//   6. update()
//   7. repeating calls and routines whose wait has ended
//   8. Animate systems (animators advance, animation events fire)
//   9. lateUpdate()
//  10. Render systems
//  11. onPostRender()
//  12. the main-thread queue (work posted from other threads)
//  13. objects destroyed this frame go; the input's per-frame flags clear
#include <functional>
#include <memory>
#include <mutex>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/app.h"
#include "platform/input.h"
#include "platform/scene.h"
#include "platform/scheduler.h"
#include "platform/settings.h"

namespace engine {

enum class Phase { Poll, Fixed, Animate, Render, Count };

// A backend's hook into the frame loop.
class System {
  public:
    virtual ~System() = default;
    virtual void run(Engine& engine) = 0;
};

class Engine {
  public:
    // Without a store the engine keeps its settings in memory (makeMemorySettings).
    Engine();
    explicit Engine(std::unique_ptr<Settings> settings);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // One frame of `realSeconds` of wall time. Also the fixed-time headless step.
    void frame(float realSeconds);

    Time& time() { return time_; }
    const Time& time() const { return time_; }
    void setTimeScale(float s) { time_.timeScale = s < 0 ? 0 : s; }
    Scheduler& scheduler() { return scheduler_; }
    SceneManager& scenes() { return scenes_; }
    Input& input() { return input_; }
    Application& app() { return app_; }
    Settings& settings() { return *settings_; }
    void setSettings(std::unique_ptr<Settings> s) { settings_ = std::move(s); }

    // Seam backends by type (physics world, renderer, audio, HTTP...). The engine owns them;
    // they are destroyed after all scenes.
    template <class T>
    T& provide(std::unique_ptr<T> service) {
        T& ref = *service;
        services_[typeid(T)] = std::shared_ptr<void>(std::move(service));
        std::erase_if(quickServices_, [](const QuickService& q) { return *q.type == typeid(T); });
        quickServices_.push_back({&typeid(T), &ref});
        return ref;
    }
    template <class T>
    T* find() const {
        // Components ask for their backend as they attach, hundreds in a scene load: a few
        // pointer compares first, the hashed lookup (by the type's name) only after.
        for (const QuickService& q : quickServices_)
            if (q.type == &typeid(T)) return static_cast<T*>(q.service);
        auto it = services_.find(typeid(T));
        return it == services_.end() ? nullptr : static_cast<T*>(it->second.get());
    }
    // Frame hooks of backends; not owned.
    void addSystem(Phase phase, System& system);
    void removeSystem(System& system);

    // Destroys the object (and its children) at the end of this frame.
    void destroy(GameObject& object);
    // Calls the trigger hook of the behaviours on both objects.
    void dispatchTrigger(GameObject& a, GameObject& b);
    // Application notifications, delivered to every live behaviour.
    void notifyFocus(bool focused);
    void notifyPause(bool paused);
    // Calls onApplicationQuit on every behaviour, once.
    void notifyQuit();
    // Thread-safe: runs `fn` on the main thread in step 12 of the next frame.
    void post(std::function<void()> fn);

    size_t behaviourCount() const;
    size_t objectCount() const;

  private:
    friend class GameObject;
    friend class Scene;
    friend class SceneManager;
    void wake(Behaviour& b);
    void forget(Behaviour& b);
    void runPhase(Phase p);
    void destroyNow(GameObject& o);
    template <class F>
    void forEachRunning(int hook, F&& f);
    void compact();

    Time time_;
    Scheduler scheduler_{time_};
    Input input_;
    Application app_;
    std::unique_ptr<Settings> settings_;
    std::unordered_map<std::type_index, std::shared_ptr<void>> services_;
    struct QuickService {
        const std::type_info* type;
        void* service;
    };
    std::vector<QuickService> quickServices_;  // the same services, found by type identity
    // Declared after the services: scenes go first, their components may call the backends.
    SceneManager scenes_{*this};
    std::vector<System*> systems_[static_cast<int>(Phase::Count)];
    std::vector<Behaviour*> behaviours_;  // woken, in wake order; null once forgotten
    // The same, of those with each per-frame hook (Behaviour::Hook, by bit index).
    std::vector<Behaviour*> hooked_[Behaviour::kHookCount];
    std::vector<Behaviour*> unstarted_;
    std::vector<GameObject*> doomed_;
    size_t forgotten_ = 0;
    float accumulator_ = 0;
    bool quitNotified_ = false;
    std::mutex postMutex_;
    std::vector<std::function<void()>> posted_, draining_;
};

}  // namespace engine
