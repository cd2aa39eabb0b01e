#include "engine/World.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "engine/Bits.h"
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
    ui.ProcessInput(input);
    RunStarts();
    physics.Step(dt);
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
        ui.ForgetComponent(c.get());
    }
    if (object.uiTargets != 0) object.ShiftUiTargets(-object.uiTargets);
    if (object.transform.parent) std::erase(object.transform.parent->children, &object.transform);
    object.transform.parent = nullptr;
    if (object.uiKinds & GameObject::UI_CANVAS) ui.RemoveCanvas(object);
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
    physics.Compact();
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
