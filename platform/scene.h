#pragma once
// Scene model: game objects with transforms and components, behaviours with their lifecycle,
// scenes loaded by build index, lookup by name and by slash path, templates.
//
// Ownership: a Scene owns its objects; an object owns its components. Pointers to objects and
// components stay valid until the object is destroyed (end of the frame that asked for it) or
// its scene is unloaded.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>
#include <vector>

#include "platform/math.h"
#include "platform/scheduler.h"

namespace engine {

class Engine;
class Behaviour;
class GameObject;
class Scene;
class Input;
class Settings;
class SceneManager;

namespace detail {
// Objects and components come from free lists by size class, one set per thread: a scene load
// frees hundreds of them and the next scene at once makes as many of the same sizes again.
void* allocateSceneBlock(size_t size);
void freeSceneBlock(void* p, size_t size) noexcept;
}  // namespace detail

class Transform {
  public:
    explicit Transform(GameObject& owner) : owner_(owner) {}

    Vec3 localPosition() const { return localPosition_; }
    void setLocalPosition(Vec3 p) {
        if (!(p == localPosition_)) touchPose();
        localPosition_ = p;
    }
    Vec3 position() const;  // world
    void setPosition(Vec3 world);

    // Rotation about z in degrees, read back folded into [0, 360).
    float localRotationZ() const { return localRotation_; }
    void setLocalRotationZ(float degrees) {
        float folded = normalizeDegrees(degrees);
        if (!(folded == localRotation_)) touchPose();
        localRotation_ = folded;
    }
    // x and y turn the object out of the screen's plane: the 2D rules ignore them, the
    // renderer and bounds foreshorten by their cosines (a sprite spinning about y).
    Vec3 localEulerAngles() const { return {tiltX_, tiltY_, localRotation_}; }
    void setLocalEulerAngles(Vec3 e) {
        tiltX_ = normalizeDegrees(e.x);
        tiltY_ = normalizeDegrees(e.y);
        setLocalRotationZ(e.z);
    }
    float rotationZ() const;  // world
    void setRotationZ(float degrees);
    Vec3 eulerAngles() const { return {tiltX_, tiltY_, rotationZ()}; }
    void setEulerAngles(Vec3 e) {
        tiltX_ = normalizeDegrees(e.x);
        tiltY_ = normalizeDegrees(e.y);
        setRotationZ(e.z);
    }

    Vec3 localScale() const { return localScale_; }
    void setLocalScale(Vec3 s) {
        if (!(s == localScale_)) touchPose();
        localScale_ = s;
    }
    Vec3 lossyScale() const;

    // Grows whenever the world position, turn about z or scale may have changed: by a change
    // of this transform's own values, of any parent's, or of the parent itself. The same
    // stamp as before means the same pose (the tilts about x and y do not count), so a
    // backend that mirrors poses reads only those that moved. Stamps come from one counter
    // for every transform, so a stamp is never reused.
    uint64_t poseStamp() const {
        uint64_t s = stamp_;
        for (const Transform* p = parent_; p; p = p->parent_) s = s > p->stamp_ ? s : p->stamp_;
        return s;
    }

    Transform* parent() const { return parent_; }
    // Keeps the local values (the object moves with its new parent).
    void setParent(Transform* parent);
    const std::vector<Transform*>& children() const { return children_; }
    // Place among the parent's children (0 first); later siblings draw above earlier ones.
    // Roots have index 0. An index past the end moves the object to the end.
    int getSiblingIndex() const;
    void setSiblingIndex(int index);
    void setAsFirstSibling() { setSiblingIndex(0); }
    void setAsLastSibling() { setSiblingIndex(INT32_MAX); }
    Transform* find(std::string_view childName) const;  // direct child, active or not
    GameObject& gameObject() const { return owner_; }

    Vec3 transformPoint(Vec3 local) const;         // local to world
    Vec3 inverseTransformPoint(Vec3 world) const;  // world to local

  private:
    friend class GameObject;
    void touchPose();
    GameObject& owner_;
    Transform* parent_ = nullptr;
    std::vector<Transform*> children_;
    Vec3 localPosition_;
    float localRotation_ = 0;
    float tiltX_ = 0, tiltY_ = 0;
    Vec3 localScale_{1, 1, 1};
    uint64_t stamp_ = 0;
};

class Component {
  public:
    virtual ~Component() = default;
    // The size is the whole component's: the destructor is virtual.
    static void* operator new(size_t size) { return detail::allocateSceneBlock(size); }
    static void operator delete(void* p, size_t size) noexcept { detail::freeSceneBlock(p, size); }
    GameObject& gameObject() const { return *owner_; }
    Transform& transform() const;
    Engine& engine() const;
    // This component as a behaviour, or null: cheaper than a dynamic_cast, and the frame loop
    // asks it of every component it wakes, destroys or delivers a trigger to.
    virtual Behaviour* asBehaviour() { return nullptr; }

  protected:
    // Called when the component is attached (for seams that register with a backend).
    virtual void attached() {}
    // Called just before the component goes (object destroyed or scene unloaded).
    virtual void detaching() {}

  private:
    friend class GameObject;
    friend class Engine;
    GameObject* owner_ = nullptr;
};

class GameObject;

// Base of everything with game logic. Hooks are called by the frame loop (Engine::frame)
// while the object is active in the hierarchy and the behaviour is enabled, except
// awake (once, when the object is first active), onDestroy, and the application events.
//
// The frame loop calls update, lateUpdate and onPostRender only on behaviours whose class (or
// a class between it and Behaviour) declares its own: addComponent finds which from the type
// it makes. Hundreds of pooled objects have none of the three.
class Behaviour : public Component {
  public:
    bool enabled = true;
    Behaviour* asBehaviour() final { return this; }

    virtual void awake() {}
    virtual void start() {}
    virtual void update() {}
    virtual void lateUpdate() {}
    virtual void onPostRender() {}
    // Another collider entered a trigger area of this object (or this object's collider
    // entered another's trigger area).
    virtual void onTriggerEnter(GameObject& /*other*/) {}
    virtual void onApplicationPause(bool /*paused*/) {}
    virtual void onApplicationFocus(bool /*focused*/) {}
    virtual void onApplicationQuit() {}
    virtual void onDestroy() {}
    // An operation called by name from outside the game (the Android host's answers, see
    // android.h). False when this behaviour has no operation of that name.
    virtual bool sendMessage(const std::string& /*operation*/, const std::string& /*argument*/) {
        return false;
    }

    // Routines and repeating calls owned by this behaviour; they end with it.
    RoutineHandle startRoutine(Routine routine);
    void stopRoutine(RoutineHandle handle);
    void stopAllRoutines();
    void invokeRepeating(std::string name, std::function<void()> fn, float delay, float rate);
    void cancelInvoke(std::string_view name = {});
    bool isInvoking(std::string_view name = {}) const;

    // Shorthands for the engine's services.
    const Time& time() const;
    Input& input() const;
    Settings& settings() const;
    SceneManager& scenes() const;
    // Active object by name across loaded scenes, or by slash path. Null when none.
    GameObject* find(std::string_view nameOrPath) const;

    bool isActiveAndEnabled() const;

    // The per-frame hooks, as bits of Behaviour::hooks.
    enum Hook : uint8_t { kUpdate = 1, kLateUpdate = 2, kPostRender = 4, kAllHooks = 7 };
    static constexpr int kHookCount = 3;
    // The per-frame hooks class T has of its own.
    template <class T>
    static constexpr uint8_t hooksOf() {
        return (std::is_same_v<decltype(&T::update), void (Behaviour::*)()> ? 0 : kUpdate) |
               (std::is_same_v<decltype(&T::lateUpdate), void (Behaviour::*)()> ? 0
                                                                                : kLateUpdate) |
               (std::is_same_v<decltype(&T::onPostRender), void (Behaviour::*)()> ? 0
                                                                                  : kPostRender);
    }
    uint8_t hooks() const { return hooks_; }

  private:
    friend class Engine;
    friend class GameObject;
    bool awoken_ = false;
    bool started_ = false;
    bool destroyed_ = false;
    // It started a routine or a repeating call once: only then has the scheduler any of its
    // own to end (hundreds of pooled behaviours go with a scene and never did).
    bool scheduled_ = false;
    uint8_t hooks_ = kAllHooks;
    size_t slot_ = 0;  // index in the engine's list of woken behaviours
    size_t hookSlots_[kHookCount] = {};  // ... and in its list of each hook it has
};

class GameObject {
  public:
    GameObject(Scene& scene, std::string name);
    ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    static void* operator new(size_t size) { return detail::allocateSceneBlock(size); }
    static void operator delete(void* p, size_t size) noexcept { detail::freeSceneBlock(p, size); }

    const std::string& name() const { return name_; }
    void setName(std::string name);
    std::string tag = "Untagged";
    bool compareTag(std::string_view t) const { return tag == t; }

    bool activeSelf() const { return active_; }
    // Kept up to date by setActive and setParent, so that the frame loop's many asks cost a
    // read, not a walk up the parents.
    bool activeInHierarchy() const { return activeInHierarchy_; }
    // Activating an object wakes (awake) behaviours that have not been woken yet.
    void setActive(bool active);
    // True from the moment it is being destroyed: its components are detaching, all of them.
    bool going() const { return gone_; }

    Transform transform{*this};
    Scene& scene() const { return *scene_; }
    Engine& engine() const;

    template <class T, class... Args>
    T& addComponent(Args&&... args) {
        static_assert(std::is_base_of_v<Component, T>);
        auto c = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *c;
        if constexpr (std::is_base_of_v<Behaviour, T>)
            static_cast<Behaviour&>(ref).hooks_ = Behaviour::hooksOf<T>();
        attach(std::move(c));
        return ref;
    }
    // The first component that is a T. For a final T its exact type is the only match, and
    // comparing types costs less than a cast that fails on every other component.
    template <class T>
    T* getComponent() const {
        for (auto& c : components_) {
            if constexpr (std::is_final_v<T>) {
                if (typeid(*c) == typeid(T)) return static_cast<T*>(c.get());
            } else if (auto* t = dynamic_cast<T*>(c.get())) {
                return t;
            }
        }
        return nullptr;
    }
    template <class T>
    T* getComponentInChildren() const {
        if (auto* t = getComponent<T>()) return t;
        for (auto* ch : transform.children())
            if (auto* t = ch->gameObject().getComponentInChildren<T>()) return t;
        return nullptr;
    }
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

    // Child object by slash path below this one ("Panel/mtsTxt"); inactive ones included.
    GameObject* child(std::string_view path) const;

  private:
    friend class Scene;
    friend class SceneManager;
    friend class Engine;
    friend class Transform;
    void attach(std::unique_ptr<Component> c);
    void wake();
    // Recomputes activeInHierarchy_ from the parent's, and passes a change down.
    void refreshActive();

    Scene* scene_;
    std::string name_;
    bool active_ = true;
    bool activeInHierarchy_ = true;
    bool destroyPending_ = false;
    bool gone_ = false;  // its behaviours are destroyed and its components detached
    std::vector<std::unique_ptr<Component>> components_;
};

inline bool Behaviour::isActiveAndEnabled() const {
    return enabled && !destroyed_ && gameObject().activeInHierarchy();
}

// A factory that builds a fresh object tree (a prefab). It creates the root through
// scene.createObject and may add children and components.
using Template = std::function<GameObject&(Scene& scene)>;

class Scene {
  public:
    Scene(Engine& engine, int buildIndex, std::string name);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    int buildIndex() const { return buildIndex_; }
    const std::string& name() const { return name_; }
    Engine& engine() const { return engine_; }

    // Creates an object (under `parent` if given). Its behaviours wake when the scene has
    // finished loading, or at once for objects created while the scene runs.
    GameObject& createObject(std::string name, GameObject* parent = nullptr);
    // Builds a template's tree at the given place; it wakes at once if the scene is running.
    GameObject& instantiate(const Template& t, Vec3 position, float rotationZ = 0,
                            GameObject* parent = nullptr);
    std::vector<GameObject*> roots() const;
    size_t objectCount() const { return objects_.size(); }
    const std::vector<std::unique_ptr<GameObject>>& objects() const { return objects_; }

  private:
    friend class SceneManager;
    friend class Engine;
    friend class GameObject;
    void removeDestroyed();

    Engine& engine_;
    int buildIndex_;
    std::string name_;
    bool loaded_ = false;  // building is over; new objects wake at once
    std::vector<std::unique_ptr<GameObject>> objects_;
};

enum class LoadSceneMode { Single, Additive };

class SceneManager {
  public:
    using Builder = std::function<void(Scene&)>;
    explicit SceneManager(Engine& engine) : engine_(engine) {}
    ~SceneManager();

    // Build settings: the content layer registers each scene's builder by index.
    void registerScene(int buildIndex, std::string name, Builder build);
    bool hasScene(int buildIndex) const;
    int sceneCountInBuildSettings() const;

    // Queued; takes effect at the start of the next frame. Unknown indices are logged
    // and ignored.
    void loadScene(int buildIndex, LoadSceneMode mode = LoadSceneMode::Single);
    bool loadPending() const { return !pending_.empty(); }

    // The first loaded scene (additive loads do not change it); -1 when none is loaded.
    int activeSceneIndex() const;
    Scene* activeScene() const;
    const std::vector<std::unique_ptr<Scene>>& loaded() const { return scenes_; }

    // Objects that outlive scene loads (the player's session): a scene that no load
    // replaces, created on first use, gone with the engine. It is not a loaded scene:
    // activeScene() and loaded() leave it out; find() sees its objects.
    Scene& persistentScene();
    Scene* persistentSceneIfAny() const { return persistent_.get(); }
    void unloadPersistent();

    GameObject* find(std::string_view nameOrPath) const;
    // All active objects with this tag, in creation order.
    std::vector<GameObject*> findWithTag(std::string_view tag) const;

    // Frame step: applies the queued loads in order.
    void applyPendingLoads();
    void unloadAll();

  private:
    friend class GameObject;
    friend class Scene;
    friend class Engine;
    void indexAdd(GameObject* o);
    void indexRemove(GameObject* o);

    struct Entry {
        std::string name;
        Builder build;
    };
    struct Request {
        int index;
        LoadSceneMode mode;
    };
    Engine& engine_;
    bool unloadingAll_ = false;  // the name index is cleared as a whole afterwards
    std::unordered_map<int, Entry> registry_;
    std::vector<Request> pending_;
    std::vector<std::unique_ptr<Scene>> scenes_;
    std::unique_ptr<Scene> persistent_;
    // Looked up by string_view, so that a lookup by name never builds a string.
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const noexcept {
            return std::hash<std::string_view>{}(s);
        }
    };
    // Name index over all loaded objects, each list in creation order.
    std::unordered_map<std::string, std::vector<GameObject*>, NameHash, std::equal_to<>> byName_;
};

}  // namespace engine
