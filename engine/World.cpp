#include "engine/World.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/Log.h"
#include "engine/PreferenceStore.h"
#include "engine/TextInput.h"

namespace bh {
namespace {
constexpr double INVOKE_EPSILON = 1e-6;

// A delay or rate as the game wrote it: a float such as 0.3f is 0.300000012, and adding that
// thousands of times drifts off the frame grid. Whole microseconds keep repeats in step.
double InvokeSeconds(float seconds) { return std::round(static_cast<double>(seconds) * 1e6) / 1e6; }

struct LayerName {
    std::string_view name;
    int32_t layer;
};
constexpr LayerName LAYERS[] = {{"Default", 0}, {"TransparentFX", 1}, {"Ignore Raycast", 2}, {"Water", 4},
                                {"UI", 5},      {"Touch", 8},         {"Item", 9},          {"Projectile", 10}};

template <typename Map, typename T>
const T* Intern(Map& map, std::string_view name) {
    if (name.empty()) return nullptr;
    auto it = map.find(std::string(name));
    if (it == map.end()) it = map.emplace(std::string(name), std::make_unique<T>(T{std::string(name)})).first;
    return it->second.get();
}

void SetBit(std::vector<uint64_t>& bits, std::size_t slot, bool on) {
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if (on)
        bits[slot / 64] |= bit;
    else
        bits[slot / 64] &= ~bit;
}

// Each set bit's slot, in order; the bits are not changed while this runs.
template <typename Visit>
void ForEachBit(const std::vector<uint64_t>& bits, Visit&& visit) {
    for (std::size_t w = 0; w < bits.size(); ++w)
        for (uint64_t word = bits[w]; word; word &= word - 1)
            visit(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
}
}  // namespace

GameClock::TimePoint GameClock::Now(double worldTime) const {
    if (!simulated) return std::chrono::system_clock::now() + offset;
    const TimePoint at = simulatedStart +
                         std::chrono::duration_cast<std::chrono::system_clock::duration>(
                             std::chrono::duration<double>(worldTime)) +
                         offset;
    return behindWall ? std::min(at, std::chrono::system_clock::now() + offset) : at;
}

World::World(uint64_t seed) : random(seed) {}

World::~World() {
    inFrame = false;
    // Held to the end: a Destroy or LoadScene requested by a teardown callback is not carried
    // out, as the teardown below removes everything anyway.
    ++deferDepth;
    // Tear down as a scene unload does, so every behaviour hears OnDisable and OnDestroy.
    for (std::size_t i = objects.size(); i-- > 0;)
        if (i < objects.size() && !objects[i]->transform.parent) DestroyNow(*objects[i]);
    objects.clear();
}

PreferenceStore& World::Prefs() {
    if (!preferences) preferences = std::make_unique<MemoryPreferences>();
    return *preferences;
}

TextInput& World::Keyboard() {
    if (!keyboard) keyboard = std::make_unique<TextInput>();
    return *keyboard;
}

void World::SetPreferences(std::unique_ptr<PreferenceStore> prefs) { preferences = std::move(prefs); }

std::unique_ptr<PreferenceStore> World::TakePreferences() {
    Prefs();
    return std::move(preferences);
}

// --- frame ---

void World::Step(float dt) {
    inFrame = true;
    deltaTime = dt;
    time += static_cast<double>(dt);
    ++frame;
    routines.BeginFrame(time, frame);

    input.BeginFrame();
    if (input.TouchCount() > 0) lastTouchTime = time;
    ProcessUIInput();
    RunStarts();
    StepPhysics(dt);
    ForEachLive(noUpdateBits, [](Behaviour& b) { b.Update(); });  // live: started, enabled and active
    RunInvokes();
    routines.Tick(time, frame);
    tweens.Tick(dt);
    ForEachLive(noLateUpdateBits, [](Behaviour& b) { b.LateUpdate(); });
    FinishFrame();
    inFrame = false;
}

void World::RunFor(double seconds) {
    const double end = time + seconds - 1e-9;
    while (time < end && !quitRequested) Step(FIXED_FRAME_TIME);
}

void World::RunStarts() {
    for (std::size_t i = 0; i < pendingStart.size(); ++i) {
        Behaviour* b = pendingStart[i];
        if (!b || b->started || !b->IsActiveAndEnabled()) continue;
        b->started = true;
        RefreshLive(*b);
        b->Start();
    }
    std::erase_if(pendingStart, [](Behaviour* b) { return !b || b->started; });
}

void World::WakeBehaviour(Behaviour& b) {
    BeginDefer();
    if (!b.awoken) {
        b.awoken = true;
        b.Awake();
    }
    if (b.IsActive()) {
        if (b.enabled && !b.enabledCalled) {
            b.enabledCalled = true;
            b.OnEnable();
        }
        if (!b.started && std::find(pendingStart.begin(), pendingStart.end(), &b) == pendingStart.end())
            pendingStart.push_back(&b);
    }
    EndDefer();
}

void World::EndDefer() {
    if (--deferDepth > 0 || inFrame) return;
    ++deferDepth;  // what the work below sets off joins this loop
    while (!pendingDestroy.empty() || pendingScene >= 0) {
        if (!pendingDestroy.empty()) {
            DestroyNow(*pendingDestroy.front());
            continue;
        }
        const int32_t index = pendingScene;
        pendingScene = -1;
        DoLoadScene(index);
    }
    --deferDepth;
}

void World::RegisterBehaviour(Behaviour& b) {
    b.registrySlot = behaviours.size();
    behaviours.push_back(&b);
    if (liveBits.size() * 64 < behaviours.size()) {
        liveBits.push_back(0);
        noUpdateBits.push_back(0);
        noLateUpdateBits.push_back(0);
    }
    SetBit(noUpdateBits, b.registrySlot, false);
    SetBit(noLateUpdateBits, b.registrySlot, false);
    RefreshLive(b);
}

void World::SetLive(std::size_t slot, bool live) {
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if (live)
        liveBits[slot / 64] |= bit;
    else
        liveBits[slot / 64] &= ~bit;
}

void World::SkipPass(std::vector<uint64_t>& bits, const Behaviour& b) {
    if (b.registrySlot < behaviours.size() && behaviours[b.registrySlot] == &b) SetBit(bits, b.registrySlot, true);
}

void World::RefreshLive(Behaviour& b) {
    if (b.registrySlot < behaviours.size() && behaviours[b.registrySlot] == &b)
        SetLive(b.registrySlot, b.started && b.IsActiveAndEnabled());
}

void World::UnregisterBehaviour(Behaviour& b) {
    if (b.registrySlot < behaviours.size() && behaviours[b.registrySlot] == &b) {
        behaviours[b.registrySlot] = nullptr;
        behaviourHoles = true;
        SetLive(b.registrySlot, false);
    }
    for (Behaviour*& slot : pendingStart)
        if (slot == &b) slot = nullptr;
    routines.StopAll(&b);
    CancelInvokes(b, -1);
}

// --- objects ---

GameObject& World::CreateObject(std::string name, GameObject* parent) {
    auto object = std::make_unique<GameObject>(*this, std::move(name));
    object->id = nextObjectId++;
    GameObject& ref = *object;
    objects.push_back(std::move(object));
    if (parent) ref.transform.SetParent(&parent->transform, false);
    if (batchDepth > 0) batchObjects.push_back(&ref);
    return ref;
}

void World::Destroy(GameObject& object) {
    if (object.destroyed) return;
    if (!inFrame && deferDepth == 0) {
        DestroyNow(object);
        return;
    }
    if (std::find(pendingDestroy.begin(), pendingDestroy.end(), &object) == pendingDestroy.end())
        pendingDestroy.push_back(&object);
}

void World::DestroyNow(GameObject& object) {
    if (object.destroyed) return;
    BeginDefer();
    // Children first, so a parent's OnDestroy sees its subtree already gone, as on an unload.
    while (!object.transform.children.empty()) DestroyNow(object.transform.children.back()->gameObject);
    if (object.ActiveInHierarchy()) {
        for (auto& c : object.components)
            if (auto* b = c->AsBehaviour(); b && b->enabledCalled) {
                b->enabledCalled = false;
                b->OnDisable();
            }
    }
    for (auto& c : object.components)
        if (auto* b = c->AsBehaviour(); b && b->awoken) b->OnDestroy();
    object.destroyed = true;
    object.activeInHierarchy = false;
    for (auto& c : object.components) {
        c->OnDetach();
        tweens.KillTarget(c.get());
        for (Button*& pressed : pressedButtons)
            if (pressed == c.get()) pressed = nullptr;
    }
    if (object.uiTargets != 0) object.ShiftUiTargets(-object.uiTargets);
    if (object.transform.parent) std::erase(object.transform.parent->children, &object.transform);
    object.transform.parent = nullptr;
    if (object.uiKinds & GameObject::UI_CANVAS) std::erase(canvasObjects, &object);
    std::erase(batchObjects, &object);
    std::erase(pendingDestroy, &object);
    auto it = std::find_if(objects.begin(), objects.end(), [&](const auto& o) { return o.get() == &object; });
    if (it != objects.end()) objects.erase(it);
    EndDefer();
}

void World::DontDestroyOnLoad(GameObject& object) {
    Transform* root = &object.transform;
    while (root->Parent()) root = root->Parent();
    root->gameObject.dontDestroyOnLoad = true;
}

GameObject* World::Find(std::string_view name) const {
    for (const auto& o : objects)
        if (o->name == name && o->ActiveInHierarchy()) return o.get();
    return nullptr;
}

void World::BeginBatch() { ++batchDepth; }

void World::EndBatch() {
    if (batchDepth == 0 || --batchDepth > 0) return;
    BeginDefer();
    std::vector<GameObject*> woken;
    woken.swap(batchObjects);
    for (std::size_t i = 0; i < woken.size(); ++i) {
        GameObject* o = woken[i];
        if (std::find(woken.begin(), woken.begin() + static_cast<std::ptrdiff_t>(i), o) !=
            woken.begin() + static_cast<std::ptrdiff_t>(i))
            continue;  // listed twice
        if (!o->destroyed && o->ActiveInHierarchy())
            for (std::size_t c = 0; c < o->components.size(); ++c)
                if (auto* b = o->components[c]->AsBehaviour()) WakeBehaviour(*b);
    }
    EndDefer();
}

// --- resources and scenes ---

void World::RegisterResource(std::string path, Factory factory) { resources[std::move(path)] = std::move(factory); }

bool World::HasResource(std::string_view path) const { return resources.find(path) != resources.end(); }

GameObject* World::Instantiate(std::string_view path, GameObject* parent) {
    auto it = resources.find(path);
    if (it == resources.end()) {
        Log::Error("no resource '" + std::string(path) + "'");
        return nullptr;
    }
    BeginBatch();
    GameObject& made = it->second(*this, parent);
    EndBatch();
    return &made;
}

void World::RegisterScene(int32_t buildIndex, std::string name, SceneBuilder builder) {
    scenes[buildIndex] = Scene{std::move(name), std::move(builder)};
}

void World::LoadScene(int32_t buildIndex) {
    if (scenes.find(buildIndex) == scenes.end()) {
        Log::Error("no scene with build index " + std::to_string(buildIndex));
        return;
    }
    if (inFrame || deferDepth > 0)
        pendingScene = buildIndex;
    else
        DoLoadScene(buildIndex);
}

const std::string& World::ActiveSceneName() const {
    static const std::string none;
    auto it = scenes.find(activeScene);
    return it == scenes.end() ? none : it->second.name;
}

void World::DoLoadScene(int32_t index) {
    BeginDefer();
    for (std::size_t i = objects.size(); i-- > 0;) {
        if (i >= objects.size()) continue;
        GameObject& o = *objects[i];
        if (!o.transform.parent && !o.dontDestroyOnLoad) DestroyNow(o);
    }
    activeScene = index;
    BeginBatch();
    scenes[index].builder(*this);
    EndBatch();
    EndDefer();
}

void World::FinishFrame() {
    while (!pendingDestroy.empty()) DestroyNow(*pendingDestroy.front());
    if (behaviourHoles) {
        behaviourHoles = false;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < behaviours.size(); ++i)
            if (Behaviour* b = behaviours[i]) {
                const bool live = (liveBits[i / 64] >> (i % 64)) & 1;
                const bool noUpdate = (noUpdateBits[i / 64] >> (i % 64)) & 1;
                const bool noLateUpdate = (noLateUpdateBits[i / 64] >> (i % 64)) & 1;
                b->registrySlot = kept;
                behaviours[kept] = b;
                // kept <= i: these bits are read already or are this slot's own
                SetBit(noUpdateBits, kept, noUpdate);
                SetBit(noLateUpdateBits, kept, noLateUpdate);
                SetLive(kept++, live);
            }
        behaviours.resize(kept);
        for (auto* bits : {&liveBits, &noUpdateBits, &noLateUpdateBits}) {
            bits->resize((kept + 63) / 64);
            if (kept % 64) bits->back() &= (uint64_t{1} << (kept % 64)) - 1;
        }
    }
    if (colliderHoles) {
        colliderHoles = false;
        std::size_t kept = 0;
        for (std::size_t i = 0; i < colliders.size(); ++i)
            if (Collider2D* c = colliders[i]) {
                const bool live = (colliderBits[i / 64] >> (i % 64)) & 1;
                c->colliderSlot = kept;
                colliders[kept] = c;
                SetBit(colliderBits, kept++, live);  // kept <= i: this bit is read already or is this one
            }
        colliders.resize(kept);
        colliderBits.resize((kept + 63) / 64);
        if (kept % 64) colliderBits.back() &= (uint64_t{1} << (kept % 64)) - 1;
    }
    if (pendingScene >= 0) {
        const int32_t index = pendingScene;
        pendingScene = -1;
        inFrame = false;
        DoLoadScene(index);
        inFrame = true;
    }
}

// --- assets, layers ---

const Sprite* World::GetSprite(std::string_view name) { return Intern<decltype(sprites), Sprite>(sprites, name); }
const AudioClip* World::GetClip(std::string_view name) { return Intern<decltype(clips), AudioClip>(clips, name); }
const Material* World::GetMaterial(std::string_view name) {
    return Intern<decltype(materials), Material>(materials, name);
}

int32_t World::NameToLayer(std::string_view name) const {
    for (const LayerName& l : LAYERS)
        if (l.name == name) return l.layer;
    return -1;
}

uint32_t World::LayerMask(std::initializer_list<std::string_view> names) const {
    uint32_t mask = 0;
    for (std::string_view n : names)
        if (const int32_t layer = NameToLayer(n); layer >= 0) mask |= 1u << layer;
    return mask;
}

// --- invokes ---

void World::AddInvoke(Behaviour& owner, int method, float delay, float rate) {
    invokes.push_back(InvokeEntry{&owner, method, time + InvokeSeconds(delay), rate, false});
}

void World::CancelInvokes(const Behaviour& owner, int method) {
    for (InvokeEntry& e : invokes)
        if (e.owner == &owner && (method < 0 || e.method == method)) e.dead = true;
}

bool World::HasInvoke(const Behaviour& owner, int method) const {
    return std::any_of(invokes.begin(), invokes.end(),
                       [&](const InvokeEntry& e) { return !e.dead && e.owner == &owner && e.method == method; });
}

void World::RunInvokes() {
    for (std::size_t i = 0; i < invokes.size(); ++i) {
        if (invokes[i].dead || time + INVOKE_EPSILON < invokes[i].due) continue;
        Behaviour* owner = invokes[i].owner;
        const int method = invokes[i].method;
        if (invokes[i].rate < 0)
            invokes[i].dead = true;
        else
            invokes[i].due += std::max(InvokeSeconds(invokes[i].rate), 1e-3);
        owner->CallMethod(method);  // may add or cancel invokes
    }
    std::erase_if(invokes, [](const InvokeEntry& e) { return e.dead; });
}

// --- physics ---


void World::RegisterCollider(Collider2D& c) {
    c.colliderSlot = colliders.size();
    colliders.push_back(&c);
    if (colliderBits.size() * 64 < colliders.size()) colliderBits.push_back(0);
    RefreshColliderLive(c);
}

void World::RefreshColliderLive(Collider2D& c) {
    if (c.colliderSlot < colliders.size() && colliders[c.colliderSlot] == &c) SetBit(colliderBits, c.colliderSlot, c.IsActive());
}

void World::UnregisterCollider(Collider2D& c) {
    if (c.colliderSlot < colliders.size() && colliders[c.colliderSlot] == &c) {
        colliders[c.colliderSlot] = nullptr;
        SetBit(colliderBits, c.colliderSlot, false);
        colliderHoles = true;
    }
    std::erase(activeColliders, &c);
    std::erase_if(contacts, [&](const auto& p) { return p.first == &c || p.second == &c; });
}

void World::RegisterBody(Rigidbody2D& b) {
    b.bodySlot = bodies.size();
    bodies.push_back(&b);
    if (bodyBits.size() * 64 < bodies.size()) bodyBits.push_back(0);
    RefreshBodyLive(b);
}

void World::RefreshBodyLive(Rigidbody2D& b) {
    if (b.bodySlot < bodies.size() && bodies[b.bodySlot] == &b) SetBit(bodyBits, b.bodySlot, b.IsActive());
}

void World::UnregisterBody(Rigidbody2D& b) {
    if (b.bodySlot >= bodies.size() || bodies[b.bodySlot] != &b) return;
    // Bodies leave only with their objects: the list closes up and its bits are laid again.
    bodies.erase(bodies.begin() + static_cast<std::ptrdiff_t>(b.bodySlot));
    bodyBits.assign((bodies.size() + 63) / 64, 0);
    for (std::size_t i = 0; i < bodies.size(); ++i) {
        bodies[i]->bodySlot = i;
        SetBit(bodyBits, i, bodies[i]->IsActive());
    }
}

void World::StepPhysics(float dt) {
    ForEachBit(bodyBits, [&](std::size_t slot) {
        Rigidbody2D* body = bodies[slot];
        if (body->bodyType != Rigidbody2D::BodyType::Dynamic) return;
        // A body at rest without gravity stays exactly where it is.
        if (body->gravityScale == 0 && body->velocity == Vector2{}) return;
        body->velocity.y += GRAVITY * body->gravityScale * dt;
        Transform& t = body->GetTransform();
        const Vector3 p = t.Position();
        t.SetPosition({p.x + body->velocity.x * dt, p.y + body->velocity.y * dt, p.z});
    });

    activeColliders.clear();
    ForEachBit(colliderBits, [&](std::size_t slot) {
        if (Collider2D* c = colliders[slot]; c->enabled) activeColliders.push_back(c);
    });

    // Group the active colliders by layer (a counting sort keeps creation order within a layer), so
    // pairs of layers that never meet are skipped whole instead of pair by pair.
    constexpr int32_t LAYER_COUNT = 32;
    auto bucketOf = [](const Collider2D* c) {
        const int32_t layer = c->Object().layer;
        return layer >= 0 && layer < LAYER_COUNT ? layer : 0;
    };
    std::array<std::size_t, LAYER_COUNT + 1> start{};
    uint32_t occupied = 0;  // layers with an active collider
    for (const Collider2D* c : activeColliders) {
        const auto l = static_cast<std::size_t>(bucketOf(c));
        ++start[l + 1];
        occupied |= 1u << l;
    }
    for (std::size_t l = 1; l <= LAYER_COUNT; ++l) start[l] += start[l - 1];
    std::array<std::size_t, LAYER_COUNT> fill{};
    layerOrdered.resize(activeColliders.size());
    for (Collider2D* c : activeColliders) {
        const auto l = static_cast<std::size_t>(bucketOf(c));
        layerOrdered[start[l] + fill[l]++] = c;
    }
    pairCache.assign(layerOrdered.size(), PairCache{});
    auto hasBody = [&](std::size_t i) { return layerOrdered[i]->Object().firstBody != nullptr; };
    auto shapeOf = [&](std::size_t i) -> const Collider2D::Shape& {
        if (!pairCache[i].shapeKnown) {
            pairCache[i].shape = layerOrdered[i]->WorldShape();
            pairCache[i].shapeKnown = true;
        }
        return pairCache[i].shape;
    };

    nextContacts.clear();
    // Only pairs of occupied layers that meet, in the order of the layers.
    for (uint32_t as = occupied; as; as &= as - 1) {
        const auto la = static_cast<std::size_t>(std::countr_zero(as));
        const uint32_t meets = occupied & layerCollisions[la] & (~uint32_t{0} << la);
        for (uint32_t bs = meets; bs; bs &= bs - 1) {
            const auto lb = static_cast<std::size_t>(std::countr_zero(bs));
            for (std::size_t i = start[la]; i < start[la + 1]; ++i) {
                Collider2D* a = layerOrdered[i];
                for (std::size_t j = la == lb ? i + 1 : start[lb]; j < start[lb + 1]; ++j) {
                    Collider2D* b = layerOrdered[j];
                    if (!a->isTrigger && !b->isTrigger) continue;
                    if (&a->Object() == &b->Object()) continue;
                    if (!hasBody(i) && !hasBody(j)) continue;
                    if (!Collider2D::Overlaps(shapeOf(i), shapeOf(j))) continue;
                    // The same two colliders always make the same pair, in a fixed order.
                    nextContacts.emplace_back(a, b);
                }
            }
        }
    }
    // Swap first: trigger handlers may destroy colliders, which edits `contacts`. Last frame's
    // contacts are sorted for the look-up; this frame's are notified by layer, then in creation
    // order, so the order of events does not depend on where the colliders sit in memory.
    contacts.swap(nextContacts);
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        const auto pair = contacts[i];
        if (std::binary_search(nextContacts.begin(), nextContacts.end(), pair)) continue;  // already touching
        auto* a = const_cast<Collider2D*>(pair.first);
        auto* b = const_cast<Collider2D*>(pair.second);
        auto notify = [](Collider2D& self, Collider2D& other) {
            if (!self.enabled || !self.IsActive() || !other.enabled || !other.IsActive()) return;
            GameObject& o = self.Object();
            for (std::size_t k = 0; k < o.components.size(); ++k)
                if (auto* beh = o.components[k]->AsBehaviour(); beh && beh->IsActiveAndEnabled())
                    beh->OnTriggerEnter2D(other);
        };
        notify(*a, *b);
        notify(*b, *a);
    }
    std::sort(contacts.begin(), contacts.end());
}

void World::IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore) {
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) {
        Log::Error("no layer pair (" + std::to_string(layer1) + ", " + std::to_string(layer2) + ") to ignore");
        return;
    }
    const auto a = static_cast<std::size_t>(layer1), b = static_cast<std::size_t>(layer2);
    if (ignore) {
        layerCollisions[a] &= ~(1u << b);
        layerCollisions[b] &= ~(1u << a);
    } else {
        layerCollisions[a] |= 1u << b;
        layerCollisions[b] |= 1u << a;
    }
}

bool World::GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const {
    if (layer1 < 0 || layer1 > 31 || layer2 < 0 || layer2 > 31) return false;
    return !(layerCollisions[static_cast<std::size_t>(layer1)] & (1u << layer2));
}

void World::OverlapPointAll(Vector2 point, uint32_t mask, std::vector<Collider2D*>& out) const {
    out.clear();
    ForEachBit(colliderBits, [&](std::size_t slot) {
        Collider2D* c = colliders[slot];
        if (!c->enabled) return;
        const int32_t layer = c->Object().layer;
        if (layer < 0 || layer > 31 || !(mask & (1u << layer))) return;
        if (c->OverlapPoint(point)) out.push_back(c);
    });
    // Nearest the camera first, keeping creation order among equals: an insertion sort, stable and
    // in place (a finger is over a handful of colliders, and a touch allocates nothing).
    for (std::size_t i = 1; i < out.size(); ++i) {
        Collider2D* c = out[i];
        const float z = c->GetTransform().Position().z;
        std::size_t j = i;
        for (; j > 0 && z < out[j - 1]->GetTransform().Position().z; --j) out[j] = out[j - 1];
        out[j] = c;
    }
}

// --- UI event system ---

struct World::UiHit {
    GameObject* object = nullptr;
    int32_t order = 0;
};

namespace {
bool CatchesTouches(const GameObject& o) {
    if (!(o.UiKinds() & GameObject::UI_GRAPHIC)) return false;
    for (const auto& c : o.Components())
        if (const Graphic* g = c->AsGraphic(); g && g->CatchesTouches()) return true;
    return false;
}
}  // namespace

// The rectangles a cast can hit under `o`, in o's frame: a child at p with scale s puts its box
// b at p + s * b. Casts compose frames the same way, so without rotation a box bounds what they
// hit. Stale boxes are made again from the children's, which are made first.
void World::RefreshUiBounds(GameObject& o) {
    if (!o.uiBoundsStale) return;
    o.uiBoundsStale = false;
    bool any = false, open = false;
    Vector2 lo{}, hi{};
    float reach = 0;  // the largest magnitude in the sums that made the box
    auto add = [&](Vector2 a, Vector2 b) {
        lo = any ? Vector2{std::min(lo.x, a.x), std::min(lo.y, a.y)} : a;
        hi = any ? Vector2{std::max(hi.x, b.x), std::max(hi.y, b.y)} : b;
        any = true;
    };
    if (CatchesTouches(o)) {
        const Vector2 half{std::abs(o.transform.rectSize.x) / 2, std::abs(o.transform.rectSize.y) / 2};
        add({-half.x, -half.y}, half);
        reach = std::max(half.x, half.y);
    }
    for (Transform* child : o.transform.children) {
        GameObject& c = child->gameObject;
        if (!c.activeSelf || c.uiTargets == 0) continue;
        RefreshUiBounds(c);
        if (c.uiBoundsOpen || child->localAngle != 0) {
            open = true;
            break;
        }
        if (c.uiBoundsEmpty) continue;
        const Vector3 p = child->localPosition, k = child->localScale;
        const float ax = p.x + k.x * c.uiBoundsMin.x, bx = p.x + k.x * c.uiBoundsMax.x;
        const float ay = p.y + k.y * c.uiBoundsMin.y, by = p.y + k.y * c.uiBoundsMax.y;
        add({std::min(ax, bx), std::min(ay, by)}, {std::max(ax, bx), std::max(ay, by)});
        reach = std::max(reach, std::max(std::abs(p.x), std::abs(p.y)) + std::max(std::abs(k.x), std::abs(k.y)) * c.uiBoundsReach);
    }
    if (any && !(std::isfinite(lo.x) && std::isfinite(lo.y) && std::isfinite(hi.x) && std::isfinite(hi.y) && std::isfinite(reach)))
        open = true;
    o.uiBoundsOpen = open;
    o.uiBoundsEmpty = !open && !any;
    o.uiBoundsMin = lo;
    o.uiBoundsMax = hi;
    o.uiBoundsReach = reach;
}

// Whether a cast at `p` can hit anything under `o`, whose world frame is given.
bool World::UiSubtreeMayHold(GameObject& o, Vector2 p, Vector3 position, Vector3 scale, float angle) {
    if (o.uiTargets == 0) return false;
    RefreshUiBounds(o);
    if (o.uiBoundsOpen || angle != 0) return true;
    if (o.uiBoundsEmpty) return false;
    const float ax = position.x + scale.x * o.uiBoundsMin.x, bx = position.x + scale.x * o.uiBoundsMax.x;
    const float ay = position.y + scale.y * o.uiBoundsMin.y, by = position.y + scale.y * o.uiBoundsMax.y;
    // The box is summed in another order than the cast's frames: a pixel of slack, and more in
    // proportion to the largest magnitude either sum passes through (rounding errs by far less).
    const float reach = std::max(std::abs(position.x), std::abs(position.y)) +
                        std::max(std::abs(scale.x), std::abs(scale.y)) * o.uiBoundsReach;
    const float slack = 1 + 1e-4f * reach;
    return !(p.x < std::min(ax, bx) - slack || p.x > std::max(ax, bx) + slack || p.y < std::min(ay, by) - slack ||
             p.y > std::max(ay, by) + slack);
}

// `position` and `scale` are the object's world frame, composed on the way down the tree.
void World::RaycastSubtree(GameObject& o, Vector2 p, int32_t order, UiHit& best, Vector3 position, Vector3 scale, float angle) {
    if (!o.ActiveSelf()) return;
    const uint8_t kinds = o.UiKinds();
    if (kinds & GameObject::UI_CANVAS_GROUP)
        if (auto* group = o.GetComponent<CanvasGroup>(); group && !group->BlocksRaycasts()) return;
    const Vector2 rect = o.transform.rectSize;
    if (o.transform.clipsChildren) {  // a scroll view: what lies outside it cannot be touched
        const float hx = std::abs(rect.x * scale.x) / 2, hy = std::abs(rect.y * scale.y) / 2;
        if (p.x < position.x - hx || p.x > position.x + hx || p.y < position.y - hy || p.y > position.y + hy) return;
    }
    if (kinds & GameObject::UI_GRAPHIC) {
        const float hx = std::abs(rect.x * scale.x) / 2, hy = std::abs(rect.y * scale.y) / 2;
        if (p.x >= position.x - hx && p.x <= position.x + hx && p.y >= position.y - hy && p.y <= position.y + hy)
            for (const auto& c : o.Components()) {
                Graphic* g = c->AsGraphic();
                if (!g || !g->CatchesTouches()) continue;
                if (!best.object || order >= best.order) best = {&o, order};  // later in the tree draws on top
            }
    }
    for (Transform* child : o.transform.children) {
        GameObject& c = child->gameObject;
        if (!c.activeSelf || c.uiTargets == 0) continue;
        Vector3 childPosition = position, childScale = scale;
        float childAngle = angle;
        Transform::DescendFrame(*child, childPosition, childScale, childAngle);
        if (!UiSubtreeMayHold(c, p, childPosition, childScale, childAngle)) continue;
        RaycastSubtree(c, p, order, best, childPosition, childScale, childAngle);
    }
}

GameObject* World::RaycastUI(Vector2 screen) const {
    for (const UiCastAnswer& a : uiCastAnswers)
        if (a.version == uiVersion && a.point == screen) return a.hit;
    ++uiCastWalks;
    UiHit best;
    for (GameObject* o : canvasObjects) {
        auto* canvas = o->GetComponent<Canvas>();
        if (!canvas || !canvas->Enabled() || !o->ActiveInHierarchy()) continue;
        Vector3 position, scale;
        float angle = 0;
        o->transform.WorldFrame(position, scale, angle);
        if (!UiSubtreeMayHold(*o, screen, position, scale, angle)) continue;
        RaycastSubtree(*o, screen, canvas->SortingOrder(), best, position, scale, angle);
    }
    uiCastAnswers[nextUiCastAnswer] = {screen, uiVersion, best.object};
    nextUiCastAnswer = (nextUiCastAnswer + 1) % UI_CAST_ANSWERS;
    return best.object;
}

bool World::IsPointerOverUI(int32_t fingerId) const {
    for (int i = 0; i < input.TouchCount(); ++i)
        if (input.GetTouch(i).fingerId == fingerId) return RaycastUI(input.GetTouch(i).position) != nullptr;
    return false;
}

namespace {
Button* ButtonAt(GameObject* hit) {
    for (GameObject* o = hit; o; o = o->transform.Parent() ? &o->transform.Parent()->gameObject : nullptr) {
        if (auto* group = o->GetComponent<CanvasGroup>(); group && !group->interactable) return nullptr;
        if (auto* b = o->GetComponent<Button>()) {
            // The whole chain above must be interactable too.
            for (GameObject* up = o; up; up = up->transform.Parent() ? &up->transform.Parent()->gameObject : nullptr)
                if (auto* g = up->GetComponent<CanvasGroup>(); g && !g->interactable) return nullptr;
            return b->interactable ? b : nullptr;
        }
    }
    return nullptr;
}
}  // namespace

void World::ProcessUIInput() {
    for (int i = 0; i < input.TouchCount(); ++i) {
        const Touch& t = input.GetTouch(i);
        Button*& pressed = pressedButtons[static_cast<std::size_t>(t.fingerId)];
        if (t.phase == TouchPhase::Began) {
            pressed = ButtonAt(RaycastUI(t.position));
        } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            Button* released = pressed;
            pressed = nullptr;
            if (released && t.phase == TouchPhase::Ended && ButtonAt(RaycastUI(t.position)) == released)
                released->Click();
        }
    }
}

// --- application ---

void World::NotifyApplicationQuit() {
    for (std::size_t i = 0; i < behaviours.size(); ++i)
        if (Behaviour* b = behaviours[i]; b && b->awoken) b->OnApplicationQuit();
}

void World::SetApplicationPaused(bool paused) {
    if (paused == applicationPaused) return;
    applicationPaused = paused;
    BeginDefer();
    for (std::size_t i = 0; i < behaviours.size(); ++i)
        if (Behaviour* b = behaviours[i]; b && b->awoken) b->OnApplicationPause(paused);
    EndDefer();
}

void World::RecordAudio(const AudioEvent& event) {
    constexpr std::size_t MAX_AUDIO_EVENTS = 4096;
    if (audioEvents.size() >= MAX_AUDIO_EVENTS) audioEvents.erase(audioEvents.begin(), audioEvents.begin() + 1024);
    audioEvents.push_back(event);
}

}  // namespace bh
