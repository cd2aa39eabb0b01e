// The World: one engine instance. It owns every scene object and the behaviours' per-frame passes,
// the scenes registered by build index, the resources (object factories by path), the interned
// assets, and the per-frame services it steps in order: touch input, the UI event system
// (engine/UiEvents.h), 2D physics (engine/Physics2D.h), timed routines, delayed and repeating calls,
// tweens, the seeded random source, the clock, the preference store, device settings and the
// application requests (quit, open address). A driver calls Step(deltaTime) once per frame: the
// headless driver with a fixed 1/40 s, the window with real time. The World draws nothing.
#pragma once

#include <array>
#include <bit>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/Components.h"
#include "engine/GameObject.h"
#include "engine/Input.h"
#include "engine/Physics2D.h"
#include "engine/Random.h"
#include "engine/Routine.h"
#include "engine/Tween.h"
#include "engine/UiEvents.h"

namespace bh {

class PreferenceStore;
class TextInput;

// Device settings the game asks for at start-up; the headless world records them, the window applies.
struct DeviceSettings {
    bool multiTouchEnabled = false;
    int32_t targetFrameRate = -1;
    bool neverSleep = false;
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    bool fullScreen = false;
};

// Local wall-clock time as the game sees it. Headless it runs with the world's simulated time from a
// chosen start, so runs are reproducible; the window uses the real clock. Either can be shifted.
class GameClock {
public:
    using TimePoint = std::chrono::system_clock::time_point;
    void UseSimulated(TimePoint start) { simulated = true, simulatedStart = start; }
    void UseReal() { simulated = false; }
    // A simulated clock that runs faster than the wall never shows a time later than the wall
    // clock's (a headless run stores no date in the future).
    void KeepBehindWallClock(bool keep) { behindWall = keep; }
    void Shift(std::chrono::seconds by) { offset += by; }
    TimePoint Now(double worldTime) const;
    bool IsSimulated() const { return simulated; }

private:
    bool simulated = false;
    bool behindWall = false;
    TimePoint simulatedStart{};
    std::chrono::seconds offset{0};
};

// What the game played through its audio sources (headless record; the window plays them).
struct AudioEvent {
    const AudioClip* clip;
    float volume;
    bool oneShot;
};

class World {
public:
    static constexpr float FIXED_FRAME_TIME = 1.0f / 40.0f;

    explicit World(uint64_t seed = 0);
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World();

    // --- driving ---
    void Step(float deltaTime);
    // Steps fixed frames until `seconds` more of world time have passed (or quit was requested).
    void RunFor(double seconds);
    double Time() const { return time; }
    float DeltaTime() const { return deltaTime; }
    uint64_t FrameCount() const { return frame; }

    // --- services ---
    Random& RandomSource() { return random; }
    Input& TouchInput() { return input; }
    // World time of the last frame that had a finger on the screen (a touch of any phase); far in
    // the past before the first. Popups read it to tell whether they open under a busy finger.
    double LastTouchTime() const { return lastTouchTime; }
    RoutineScheduler& Routines() { return routines; }
    Tweens& Tweening() { return tweens; }
    GameClock& Clock() { return clock; }
    GameClock::TimePoint Now() const { return clock.Now(time); }
    DeviceSettings& Device() { return device; }
    // The lent preference store, or the world's own in memory until one is lent.
    PreferenceStore& Prefs();
    TextInput& Keyboard();  // typed text for the focused input field
    void SetPreferences(std::unique_ptr<PreferenceStore> prefs);
    std::unique_ptr<PreferenceStore> TakePreferences();

    // --- objects ---
    GameObject& CreateObject(std::string name, GameObject* parent = nullptr);
    // At the end of this frame; outside a frame at once, or from a callback (Awake, OnEnable, a
    // click...) when the engine call that ran it returns.
    void Destroy(GameObject& object);
    void DontDestroyOnLoad(GameObject& object);
    GameObject* Find(std::string_view name) const;  // active object by name
    std::size_t ObjectCount() const { return objects.size(); }
    template <typename Fn>
    void ForEachObject(Fn&& fn) const {
        for (const auto& o : objects)
            if (!o->destroyed) fn(*o);
    }

    // Objects created between BeginBatch and EndBatch wake (Awake, OnEnable) together at EndBatch,
    // after all of them exist and their references are set: scene building and instantiation.
    void BeginBatch();
    void EndBatch();

    // --- resources and scenes ---
    using Factory = std::function<GameObject&(World&, GameObject* parent)>;
    void RegisterResource(std::string path, Factory factory);
    bool HasResource(std::string_view path) const;
    GameObject* Instantiate(std::string_view path, GameObject* parent = nullptr);

    using SceneBuilder = std::function<void(World&)>;
    void RegisterScene(int32_t buildIndex, std::string name, SceneBuilder builder);
    // Loads at the end of the current frame; outside a frame at once, or from a callback when the
    // engine call that ran it returns.
    void LoadScene(int32_t buildIndex);
    int32_t ActiveScene() const { return activeScene; }
    const std::string& ActiveSceneName() const;

    // --- assets, layers ---
    const Sprite* GetSprite(std::string_view name);
    const AudioClip* GetClip(std::string_view name);
    const Material* GetMaterial(std::string_view name);
    int32_t NameToLayer(std::string_view name) const;  // -1 when unknown
    uint32_t LayerMask(std::initializer_list<std::string_view> names) const;
    Camera* MainCamera() const { return cameras.empty() ? nullptr : cameras.front(); }

    // --- physics (engine/Physics2D.h) ---
    void OverlapPointAll(Vector2 point, uint32_t mask, std::vector<Collider2D*>& out) const {
        physics.OverlapPointAll(point, mask, out);
    }
    static constexpr float GRAVITY = Physics2D::GRAVITY;
    void IgnoreLayerCollision(int32_t layer1, int32_t layer2, bool ignore = true) {
        physics.IgnoreLayerCollision(layer1, layer2, ignore);
    }
    bool GetIgnoreLayerCollision(int32_t layer1, int32_t layer2) const {
        return physics.GetIgnoreLayerCollision(layer1, layer2);
    }

    // --- UI event system (engine/UiEvents.h) ---
    GameObject* RaycastUI(Vector2 screen) const { return ui.RaycastUI(screen); }
    uint64_t UiVersion() const { return ui.Version(); }
    uint64_t UiCastWalks() const { return ui.CastWalks(); }
    bool IsPointerOverUI(int32_t fingerId) const { return ui.IsPointerOverUI(input, fingerId); }
    void CancelPress(int32_t fingerId) { ui.CancelPress(fingerId); }

    // --- application ---
    void Quit() { quitRequested = true; }
    bool QuitRequested() const { return quitRequested; }
    void OpenURL(std::string url) { openedUrls.push_back(std::move(url)); }
    const std::vector<std::string>& OpenedUrls() const { return openedUrls; }
    // The application is closing: every live behaviour hears OnApplicationQuit once.
    void NotifyApplicationQuit();
    // The driver's report that the application went to the background or came back. Only a change
    // is passed on: every awoken behaviour hears OnApplicationPause once per change, so the many
    // window events of one minimising make one pause. A driver does not step a paused world.
    void SetApplicationPaused(bool paused);
    bool ApplicationPaused() const { return applicationPaused; }
    void RecordAudio(const AudioEvent& event);
    // The source that holds a channel role (music, fanfare), null when none does (AudioSource::SetRole).
    const AudioSource* RoleSource(AudioRole role) const { return roleSources[static_cast<std::size_t>(role)]; }
    void SetRoleSource(AudioRole role, const AudioSource* source) {
        roleSources[static_cast<std::size_t>(role)] = source;
    }
    const std::vector<AudioEvent>& AudioEvents() const { return audioEvents; }
    void ClearAudioEvents() { audioEvents.clear(); }

private:
    friend class GameObject;
    friend class Behaviour;
    friend class Collider2D;
    friend class Camera;
    friend class Rigidbody2D;
    friend class Button;

    struct InvokeEntry {
        Behaviour* owner;
        int method;
        double due;
        float rate;  // < 0: once
        bool dead;
    };
    struct Scene {
        std::string name;
        SceneBuilder builder;
    };

    void RegisterBehaviour(Behaviour& b);
    void RefreshLive(Behaviour& b);
    void UnregisterBehaviour(Behaviour& b);
    void WakeBehaviour(Behaviour& b);
    void AddInvoke(Behaviour& owner, int method, float delay, float rate);
    void CancelInvokes(const Behaviour& owner, int method);  // method -1: all
    bool HasInvoke(const Behaviour& owner, int method) const;

    // Engine calls that run game callbacks outside a frame (waking, activity changes, destroying,
    // a routine's first run, a click, a scene load) hold a deferral: a Destroy or LoadScene from
    // such a callback is carried out when the outermost of them returns, not under the engine's feet.
    void BeginDefer() { ++deferDepth; }
    void EndDefer();

    void RunStarts();
    void RunInvokes();
    void FinishFrame();
    void DestroyNow(GameObject& object);
    void DoLoadScene(int32_t index);

    double time = 0;
    double lastTouchTime = -1e9;
    float deltaTime = 0;
    uint64_t frame = 0;
    bool inFrame = false;

    Random random;
    Input input;
    UiEventSystem ui;
    Physics2D physics;
    RoutineScheduler routines;
    Tweens tweens;
    GameClock clock;
    DeviceSettings device;
    std::unique_ptr<PreferenceStore> preferences;
    std::unique_ptr<TextInput> keyboard;

    std::vector<std::unique_ptr<GameObject>> objects;
    uint64_t nextObjectId = 1;
    std::vector<Behaviour*> behaviours;  // null slots are removed at the end of the frame
    bool behaviourHoles = false;         // a slot of `behaviours` was emptied since the last compaction
    // One bit per slot of `behaviours`: set while the behaviour is started, enabled and active in
    // the hierarchy, kept at every change of the three, so the per-frame passes skip the rest unread.
    std::vector<uint64_t> liveBits;
    // Parallel to `liveBits`: set once a behaviour's Update (or LateUpdate) turned out to be the
    // empty one of Behaviour itself, so that pass stops calling it.
    std::vector<uint64_t> noUpdateBits, noLateUpdateBits;
    void SetLive(std::size_t slot, bool live);
    void SkipPass(std::vector<uint64_t>& bits, const Behaviour& b);
    // Calls `visit` for each live behaviour in slot order. The bits are read again after every call,
    // so a behaviour that an earlier one stops, starts or adds in the same pass is skipped or visited.
    // Behaviours marked in `skip` are passed over.
    template <typename Visit>
    void ForEachLive(const std::vector<uint64_t>& skip, Visit&& visit) {
        for (std::size_t w = 0; w < liveBits.size(); ++w) {
            uint64_t word = liveBits[w] & ~skip[w];
            while (word) {
                const auto bit = static_cast<unsigned>(std::countr_zero(word));
                const std::size_t slot = w * 64 + bit;
                if (slot >= behaviours.size()) return;
                if (Behaviour* b = behaviours[slot]) visit(*b);
                word = bit == 63 ? 0 : liveBits[w] & ~skip[w] & (~uint64_t{0} << (bit + 1));
            }
        }
    }
    std::vector<Behaviour*> pendingStart;
    std::vector<Camera*> cameras;
    std::vector<InvokeEntry> invokes;
    std::vector<GameObject*> pendingDestroy;
    int batchDepth = 0;
    int deferDepth = 0;
    std::vector<GameObject*> batchObjects;

    std::map<std::string, Factory, std::less<>> resources;
    std::map<int32_t, Scene> scenes;
    int32_t activeScene = -1;
    int32_t pendingScene = -1;

    std::unordered_map<std::string, std::unique_ptr<Sprite>> sprites;
    std::unordered_map<std::string, std::unique_ptr<AudioClip>> clips;
    std::unordered_map<std::string, std::unique_ptr<Material>> materials;

    bool quitRequested = false;
    bool applicationPaused = false;
    std::vector<std::string> openedUrls;
    std::vector<AudioEvent> audioEvents;
    std::array<const AudioSource*, AUDIO_ROLE_COUNT> roleSources{};
};

}  // namespace bh
