/*
 * Keeps the tree of objects, their poses and active flags, and loads, searches and unloads the
 * scenes that own them. A scene owns its objects and an object its components, while parent and
 * child links are plain pointers. Behaviours are woken only once their scene counts as loaded and
 * their object is active in the hierarchy, so a tree under construction stays asleep until it is
 * complete. Scene loads are queued and carried out by applyPendingLoads. Lookups by name go
 * through an index that has to follow creation, renaming and unloading.
 */
#include "platform/scene.h"

#include <algorithm>
#include <atomic>
#include <cmath>

#include "platform/engine.h"
#include "platform/log.h"

namespace engine {

// ---- Blocks of objects and components ----------------------------------------------------

namespace detail {
namespace {
// Under AddressSanitizer every block goes back at once, so that a use after destruction is
// still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kKeepBlocks = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kKeepBlocks = false;
#else
constexpr bool kKeepBlocks = true;
#endif
#else
constexpr bool kKeepBlocks = true;
#endif
constexpr size_t kBlockStep = 32;
constexpr size_t kBlockClasses = 32;  // blocks up to 1 KiB are kept for reuse
// The link is written into the freed block itself, which has room for it because the smallest kept
// block is 32 bytes.
struct FreeBlock {
    FreeBlock* next;
};
// Plain data, so that it stays readable while the thread's other objects are destroyed.
thread_local FreeBlock* tFreeBlocks[kBlockClasses];
thread_local bool tBlocksClosed = false;
// Hands the kept blocks back when the thread ends; frees after that go straight back.
struct BlockKeeper {
    bool armed = false;
    ~BlockKeeper() {
        // Set before the lists are emptied, so that a later free on this thread does not put a
        // block on a list nobody will empty again.
        tBlocksClosed = true;
        for (auto& head : tFreeBlocks)
            while (head) {
                FreeBlock* n = head;
                head = n->next;
                ::operator delete(n);
            }
    }
};
thread_local BlockKeeper tBlockKeeper;

// Rounds up to steps of 32 bytes: 1 to 32 give class 1, 33 gives 2, 1024 gives 32. Size 0 gives
// class 0, which has no list.
size_t blockClass(size_t size) {
    return (size + kBlockStep - 1) / kBlockStep;
}
}  // namespace

void* allocateSceneBlock(size_t size) {
    size_t c = blockClass(size);
    if (!kKeepBlocks || c == 0 || c > kBlockClasses) return ::operator new(size);
    FreeBlock*& head = tFreeBlocks[c - 1];
    if (head) {
        FreeBlock* n = head;
        head = n->next;
        return n;
    }
    tBlockKeeper.armed = true;  // constructs the keeper, so that it runs at the thread's end
    // Allocates the full size of the class, not the size asked for, so that the block can later
    // serve any size of that class: a request for 40 bytes gets 64.
    return ::operator new(c * kBlockStep);
}

// The size must fall in the same class as the one the block was allocated with; otherwise the
// block would be reused for objects larger than it is. A block joins the list of the thread that
// frees it.
void freeSceneBlock(void* p, size_t size) noexcept {
    size_t c = blockClass(size);
    if (!kKeepBlocks || c == 0 || c > kBlockClasses || tBlocksClosed) {
        ::operator delete(p);
        return;
    }
    auto* n = static_cast<FreeBlock*>(p);
    n->next = tFreeBlocks[c - 1];
    tFreeBlocks[c - 1] = n;
}
}  // namespace detail

// ---- Transform -------------------------------------------------------------------------

namespace {
// Pose stamps of every transform. Atomic, as engines may run side by side on several threads;
// only a change of pose takes one.
std::atomic<uint64_t> gPoseStamps{0};

// Counter-clockwise for positive degrees: (1, 0) turned by 90 becomes (0, 1).
Vec3 rotateZ(Vec3 v, float degrees) {
    float r = degrees * kDegToRad;
    float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c, v.z};
}
}  // namespace

// Scale, then rotation, then translation, then the same for each ancestor. With scale 2, rotation
// 90 and position (3, 0), the point (1, 0) goes to (2, 0), (0, 2) and finally (3, 2).
Vec3 Transform::transformPoint(Vec3 p) const {
    Vec3 scaled{p.x * localScale_.x, p.y * localScale_.y, p.z * localScale_.z};
    Vec3 local = rotateZ(scaled, localRotation_) + localPosition_;
    return parent_ ? parent_->transformPoint(local) : local;
}

// Undoes transformPoint in reverse, so the outermost ancestor comes off first. An axis scaled to 0
// cannot be undone and gives 0 instead of infinity or NaN.
Vec3 Transform::inverseTransformPoint(Vec3 world) const {
    Vec3 p = parent_ ? parent_->inverseTransformPoint(world) : world;
    Vec3 unrotated = rotateZ(p - localPosition_, -localRotation_);
    auto div = [](float a, float b) { return b == 0 ? 0.0f : a / b; };
    return {div(unrotated.x, localScale_.x), div(unrotated.y, localScale_.y),
            div(unrotated.z, localScale_.z)};
}

Vec3 Transform::position() const {
    return parent_ ? parent_->transformPoint(localPosition_) : localPosition_;
}

// fetch_add returns the old count, so the first stamp is 1. Relaxed order is enough, as the stamps
// need only be distinct and publish no other data.
void Transform::touchPose() {
    stamp_ = gPoseStamps.fetch_add(1, std::memory_order_relaxed) + 1;
}

void Transform::setPosition(Vec3 world) {
    setLocalPosition(parent_ ? parent_->inverseTransformPoint(world) : world);
}

// Folded after adding: a parent at 350 and a local rotation of 20 read back as 10.
float Transform::rotationZ() const {
    return normalizeDegrees(parent_ ? parent_->rotationZ() + localRotation_ : localRotation_);
}

void Transform::setRotationZ(float degrees) {
    setLocalRotationZ(parent_ ? degrees - parent_->rotationZ() : degrees);
}

// Multiplies axis by axis and ignores rotations between the levels.
Vec3 Transform::lossyScale() const {
    if (!parent_) return localScale_;
    Vec3 p = parent_->lossyScale();
    return {p.x * localScale_.x, p.y * localScale_.y, p.z * localScale_.z};
}

// The local pose is kept, so the object's place in the world changes with its parent. It becomes
// the last child, and its active state is worked out again because the new parent may differ in
// that.
void Transform::setParent(Transform* parent) {
    if (parent_ == parent) return;
    for (auto* p = parent; p; p = p->parent_)
        if (p == this) return;  // would make a cycle
    if (parent_) std::erase(parent_->children_, this);
    parent_ = parent;
    if (parent_) parent_->children_.push_back(this);
    touchPose();
    owner_.refreshActive();
}

int Transform::getSiblingIndex() const {
    if (!parent_) return 0;
    auto& kids = parent_->children_;
    return static_cast<int>(std::find(kids.begin(), kids.end(), this) - kids.begin());
}

// The index counts positions after this child is taken out: moving A to 1 in [A, B, C] gives [B,
// A, C]. Negative values go to the front, too large ones to the end; a root is left alone.
void Transform::setSiblingIndex(int index) {
    if (!parent_) return;
    auto& kids = parent_->children_;
    std::erase(kids, this);
    size_t at = index < 0 ? 0 : std::min(static_cast<size_t>(index), kids.size());
    kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(at), this);
}

// Looks at direct children only, inactive ones included; the first in sibling order wins.
Transform* Transform::find(std::string_view childName) const {
    for (auto* c : children_)
        if (c->owner_.name() == childName) return c;
    return nullptr;
}

// ---- Component / Behaviour -------------------------------------------------------------

Transform& Component::transform() const {
    return owner_->transform;
}
Engine& Component::engine() const {
    return owner_->engine();
}

// The flag records that the scheduler may hold work for this behaviour, so stopAllRoutines can
// skip the scheduler when nothing was ever started.
RoutineHandle Behaviour::startRoutine(Routine routine) {
    scheduled_ = true;
    return engine().scheduler().start(this, std::move(routine));
}
void Behaviour::stopRoutine(RoutineHandle handle) {
    engine().scheduler().stop(handle);
}
void Behaviour::stopAllRoutines() {
    if (scheduled_) engine().scheduler().stopAll(this);
}
void Behaviour::invokeRepeating(std::string name, std::function<void()> fn, float delay,
                                float rate) {
    scheduled_ = true;
    engine().scheduler().invokeRepeating(this, std::move(name), std::move(fn), delay, rate);
}
void Behaviour::cancelInvoke(std::string_view name) {
    engine().scheduler().cancelInvoke(this, name);
}
bool Behaviour::isInvoking(std::string_view name) const {
    return engine().scheduler().isInvoking(this, name);
}
const Time& Behaviour::time() const {
    return engine().time();
}
Input& Behaviour::input() const {
    return engine().input();
}
Settings& Behaviour::settings() const {
    return engine().settings();
}
SceneManager& Behaviour::scenes() const {
    return engine().scenes();
}
GameObject* Behaviour::find(std::string_view nameOrPath) const {
    return engine().scenes().find(nameOrPath);
}

// ---- GameObject ------------------------------------------------------------------------

GameObject::GameObject(Scene& scene, std::string name) : scene_(&scene), name_(std::move(name)) {
    // Room for a typical object's components (sprite, collider, a behaviour or two) at once,
    // instead of growing one by one.
    components_.reserve(4);
}

GameObject::~GameObject() = default;

Engine& GameObject::engine() const {
    return scene_->engine();
}

// The index is keyed by name, so the entry has to go while the old name is still in place. The
// object joins the end of the new name's list and is found after older namesakes.
void GameObject::setName(std::string name) {
    auto& sm = engine().scenes();
    sm.indexRemove(this);
    name_ = std::move(name);
    sm.indexAdd(this);
}

// Keeps activeInHierarchy_ equal to the own flag and the parent's state. An unchanged result ends
// the descent, since the children depend on nothing else from above. Only flags change here;
// waking is up to the callers.
void GameObject::refreshActive() {
    const Transform* p = transform.parent();
    bool now = active_ && (!p || p->owner_.activeInHierarchy_);
    if (now == activeInHierarchy_) return;
    activeInHierarchy_ = now;
    for (auto* c : transform.children()) c->owner_.refreshActive();
}

void GameObject::setActive(bool active) {
    if (active_ == active) return;
    active_ = active;
    // The flags of the whole subtree are settled before anything wakes, so an awake() reads the
    // final state.
    refreshActive();
    if (active && scene_->loaded_ && activeInHierarchy_) wake();
}

// Descends parent first and stops at an object that is switched off or being destroyed, leaving
// its subtree asleep. It tests only the object's own flag, so callers check that the top object is
// active in the hierarchy. Behaviours already awoken are passed over, which makes repeated calls
// harmless.
void GameObject::wake() {
    if (!active_ || destroyPending_) return;
    for (auto& c : components_)
        if (auto* b = c->asBehaviour(); b && !b->awoken_) engine().wake(*b);
    // Copy: an awake() may add children.
    auto kids = transform.children();
    for (auto* k : kids) k->owner_.wake();
}

// The owner is set before attached() runs, because components reach the engine through it. In a
// scene not yet loaded the behaviour stays asleep here and is woken with the finished tree.
void GameObject::attach(std::unique_ptr<Component> c) {
    c->owner_ = this;
    Component& ref = *c;
    components_.push_back(std::move(c));
    ref.attached();
    if (auto* b = ref.asBehaviour(); b && scene_->loaded_ && activeInHierarchy()) engine().wake(*b);
}

// Follows one name per level and takes the first match each time, without going back to try a
// namesake. An empty path gives the object itself, and a trailing slash changes nothing.
GameObject* GameObject::child(std::string_view path) const {
    const GameObject* at = this;
    while (!path.empty() && at) {
        auto slash = path.find('/');
        auto part = path.substr(0, slash);
        Transform* t = at->transform.find(part);
        at = t ? &t->owner_ : nullptr;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(at);
}

// ---- Scene -----------------------------------------------------------------------------

Scene::Scene(Engine& engine, int buildIndex, std::string name)
    : engine_(engine), buildIndex_(buildIndex), name_(std::move(name)) {}

Scene::~Scene() = default;

GameObject& Scene::createObject(std::string name, GameObject* parent) {
    objects_.push_back(std::make_unique<GameObject>(*this, std::move(name)));
    GameObject& o = *objects_.back();
    if (parent) o.transform.setParent(&parent->transform);
    engine_.scenes().indexAdd(&o);
    return o;
}

GameObject& Scene::instantiate(const Template& t, Vec3 position, float rotationZ,
                               GameObject* parent) {
    // Build with waking held back, so that awake() sees the whole tree.
    bool wasLoaded = loaded_;
    // attach() and setActive() wake only in a loaded scene. A nested instantiate finds the flag
    // already false and puts false back, which leaves the waking to the outermost call.
    loaded_ = false;
    GameObject& root = t(*this);
    // The parent comes first: the position and rotation are world values and are converted through
    // it.
    if (parent) root.transform.setParent(&parent->transform);
    root.transform.setPosition(position);
    root.transform.setRotationZ(rotationZ);
    loaded_ = wasLoaded;
    if (loaded_ && root.activeInHierarchy()) root.wake();
    return root;
}

std::vector<GameObject*> Scene::roots() const {
    std::vector<GameObject*> out;
    for (auto& o : objects_)
        if (!o->transform.parent()) out.push_back(o.get());
    return out;
}

// Frees the marked objects, so pointers to them dangle from here on. The others keep their order.
void Scene::removeDestroyed() {
    std::erase_if(objects_,
                  [](const std::unique_ptr<GameObject>& o) { return o->destroyPending_; });
}

// ---- SceneManager ----------------------------------------------------------------------

SceneManager::~SceneManager() = default;

void SceneManager::registerScene(int buildIndex, std::string name, Builder build) {
    registry_[buildIndex] = Entry{std::move(name), std::move(build)};
}

bool SceneManager::hasScene(int buildIndex) const {
    return registry_.count(buildIndex) > 0;
}

int SceneManager::sceneCountInBuildSettings() const {
    return static_cast<int>(registry_.size());
}

// Only queues the request. Checking the index here lets applyPendingLoads look the entry up
// without handling a missing one.
void SceneManager::loadScene(int buildIndex, LoadSceneMode mode) {
    if (!hasScene(buildIndex)) {
        log::error("Scene with build index " + std::to_string(buildIndex) +
                   " is not in the build settings");
        return;
    }
    pending_.push_back({buildIndex, mode});
}

// The scene at the front counts as active; additive loads go behind it. -1 means that none is
// loaded.
int SceneManager::activeSceneIndex() const {
    return scenes_.empty() ? -1 : scenes_.front()->buildIndex();
}

Scene* SceneManager::activeScene() const {
    return scenes_.empty() ? nullptr : scenes_.front().get();
}

void SceneManager::unloadAll() {
    // Objects leave the name index all at once below, not one by one: lookups skip them
    // from the moment they are destroyed.
    unloadingAll_ = true;
    // The last loaded scene goes first. Objects are destroyed across all scenes before the memory
    // of any is released by clear().
    for (auto it = scenes_.rbegin(); it != scenes_.rend(); ++it)
        for (auto& o : (*it)->objects_) engine_.destroyNow(*o);
    unloadingAll_ = false;
    scenes_.clear();
    byName_.clear();
    // Persistent objects outlive the unload, but their names were cleared with the rest, so they
    // are entered again.
    if (persistent_)
        for (auto& o : persistent_->objects_) indexAdd(o.get());
}

// Held apart from scenes_, so unloadAll does not destroy its objects. It has no build step and
// counts as loaded at once, so behaviours attached to its active objects wake immediately.
Scene& SceneManager::persistentScene() {
    if (!persistent_) {
        persistent_ = std::make_unique<Scene>(engine_, -1, "DontDestroyOnLoad");
        persistent_->loaded_ = true;
    }
    return *persistent_;
}

void SceneManager::unloadPersistent() {
    if (!persistent_) return;
    for (auto& o : persistent_->objects_) engine_.destroyNow(*o);
    persistent_.reset();
}

void SceneManager::applyPendingLoads() {
    if (pending_.empty()) return;
    // Taken out before any scene is built, so a load requested by a builder or an awake() waits
    // for the next call instead of changing the list being walked.
    auto requests = std::move(pending_);
    pending_.clear();
    for (auto& r : requests) {
        // Requests run in order: Single 1 followed by an additive 2 leaves both loaded, with 1
        // active.
        if (r.mode == LoadSceneMode::Single) unloadAll();
        auto& entry = registry_.at(r.index);
        scenes_.push_back(std::make_unique<Scene>(engine_, r.index, entry.name));
        Scene& scene = *scenes_.back();
        entry.build(scene);
        // Set after the build, so nothing woke while the scene was half made, and before the
        // waking below, so objects created by an awake() are not left asleep.
        scene.loaded_ = true;
        // Copy: awake() may create objects, which wake on their own.
        std::vector<GameObject*> objs;
        for (auto& o : scene.objects_) objs.push_back(o.get());
        // Starting from the roots is enough, as wake() descends to the children.
        for (auto* o : objs)
            if (!o->transform.parent() && o->activeInHierarchy()) o->wake();
    }
}

// Appending keeps namesakes in the order they were entered, which is the order find() tries them
// in.
void SceneManager::indexAdd(GameObject* o) {
    byName_[o->name()].push_back(o);
}

void SceneManager::indexRemove(GameObject* o) {
    auto it = byName_.find(o->name());
    if (it == byName_.end()) return;
    std::erase(it->second, o);
    if (it->second.empty()) byName_.erase(it);
}

// For "/UI/Score" the index supplies the objects named "UI", the leading slash limits them to
// roots, and child() follows "Score". Without that slash the first name may match at any depth.
GameObject* SceneManager::find(std::string_view nameOrPath) const {
    bool rootOnly = !nameOrPath.empty() && nameOrPath.front() == '/';
    if (rootOnly) nameOrPath.remove_prefix(1);
    auto slash = nameOrPath.find('/');
    auto it = byName_.find(nameOrPath.substr(0, slash));
    if (it == byName_.end()) return nullptr;
    std::string_view rest =
        slash == std::string_view::npos ? std::string_view{} : nameOrPath.substr(slash + 1);
    for (auto* o : it->second) {
        if (o->destroyPending_ || (rootOnly && o->transform.parent())) continue;
        GameObject* hit = rest.empty() ? o : o->child(rest);
        // An inactive or missing target does not end the search; the next object with the same
        // first name is tried.
        if (hit && hit->activeInHierarchy()) return hit;
    }
    return nullptr;
}

// Walks every object of the loaded scenes, as tags have no index. Results come in scene order,
// then creation order.
std::vector<GameObject*> SceneManager::findWithTag(std::string_view tag) const {
    std::vector<GameObject*> out;
    for (auto& s : scenes_)
        for (auto& o : s->objects_)
            if (o->tag == tag && !o->destroyPending_ && o->activeInHierarchy())
                out.push_back(o.get());
    return out;
}

}  // namespace engine
