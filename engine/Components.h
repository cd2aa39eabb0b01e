// The engine's built-in components: what a scene object can show, hit, play or animate.
// SpriteRenderer, Canvas, CanvasGroup, Image, Text, Button (UI, in canvas pixels), Animator,
// Collider2D (box and circle, with trigger-enter events), Rigidbody2D, Camera, AudioSource.
// They hold state only; the World steps animators, bodies and triggers, and a window driver draws
// and plays what they hold. Assets (sprites, materials, clips) are interned by name in the World;
// a material carries named shader properties, and a sprite renderer can take its own copy of one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/Event.h"
#include "engine/GameObject.h"
#include "engine/Math.h"

namespace bh {

// Assets are named handles; the window resolves a name to its picture or sound.
struct Sprite {
    std::string name;
};
struct AudioClip {
    std::string name;
};
// A material is a named shader setup with named colour and float properties the shader reads.
// Properties are keyed by ids from PropertyToID (one id per name for the whole process), so a
// per-frame write is a short search with no text compared and nothing allocated once it exists.
class Material {
public:
    Material() = default;
    explicit Material(std::string materialName) : name(std::move(materialName)) {}

    std::string name;

    static int32_t PropertyToID(std::string_view propertyName);

    void SetColor(int32_t id, Color value);
    void SetColor(std::string_view propertyName, Color value) { SetColor(PropertyToID(propertyName), value); }
    // An unset colour reads as clear, an unset float as 0.
    Color GetColor(int32_t id) const;
    Color GetColor(std::string_view propertyName) const { return GetColor(PropertyToID(propertyName)); }
    bool HasColor(int32_t id) const;

    void SetFloat(int32_t id, float value);
    void SetFloat(std::string_view propertyName, float value) { SetFloat(PropertyToID(propertyName), value); }
    float GetFloat(int32_t id) const;
    float GetFloat(std::string_view propertyName) const { return GetFloat(PropertyToID(propertyName)); }
    bool HasFloat(int32_t id) const;

private:
    std::vector<std::pair<int32_t, Color>> colors;
    std::vector<std::pair<int32_t, float>> floats;
};

class SpriteRenderer : public Component {
public:
    SpriteRenderer* AsSpriteRenderer() final { return this; }
    const Sprite* sprite = nullptr;
    Color color = Color::White();
    // The shared material, as assets set it; null draws with the default material.
    const Material* material = nullptr;
    int32_t sortingOrder = 0;
    bool flipX = false;
    bool enabled = true;

    // This renderer's own material: made on the first call as a copy of the shared one (or of the
    // default material), set as `material`, and returned as it is on later calls, so writes to it
    // change this renderer only. Once `material` is set to another shared material, the next call
    // copies that one. Every copy lives as long as the renderer, so a pointer to one stays valid.
    Material& OwnMaterial();
    bool HasOwnMaterial() const;

private:
    std::vector<std::unique_ptr<Material>> ownMaterials;
};

// Root of a UI tree. Everything under it is laid out in canvas pixels (1280 x 720, origin
// bottom-left) and drawn above the world in sortingOrder.
// What the UI ray cast reads of a canvas, a group or a graphic is written through setters, which
// tell the world (its UI hit answers follow them).
class Canvas : public Component {
public:
    bool Enabled() const { return enabled; }
    void SetEnabled(bool value);
    int32_t SortingOrder() const { return sortingOrder; }
    void SetSortingOrder(int32_t value);

private:
    bool enabled = true;
    int32_t sortingOrder = 0;
};

class CanvasGroup : public Component {
public:
    float alpha = 1;
    bool interactable = true;
    bool BlocksRaycasts() const { return blocksRaycasts; }
    void SetBlocksRaycasts(bool value);

private:
    bool blocksRaycasts = true;
};

// Something drawn in a canvas; an enabled raycast target catches touches.
class Graphic : public Component {
public:
    Graphic* AsGraphic() final { return this; }
    Color color = Color::White();
    bool RaycastTarget() const { return raycastTarget; }
    void SetRaycastTarget(bool value);
    bool Enabled() const { return enabled; }
    void SetEnabled(bool value);
    bool CatchesTouches() const { return enabled && raycastTarget; }

private:
    // Sets one of the two switches, keeping the owner's count of touch-catching graphics.
    void SetSwitch(bool& field, bool value);
    bool raycastTarget = true;
    bool enabled = true;
};

class Image : public Graphic {
public:
    enum class ImageType { Simple, Filled };
    const Sprite* sprite = nullptr;
    ImageType type = ImageType::Simple;
    float fillAmount = 1;  // 0..1, horizontal fill from the left when Filled
};

class Text : public Graphic {
public:
    enum class Alignment { Left, Center, Right };
    std::string text;      // may hold rich-text tags such as <color=yellow>
    int32_t fontSize = 30;
    Alignment alignment = Alignment::Center;
    // The size the text wants, estimated from its characters (CJK glyphs are square, others half).
    Vector2 PreferredSize() const;
};

class Button : public Component {
public:
    bool interactable = true;
    Event<> onClick;
    // Presses the button as a completed tap would (only when interactable).
    void Click();
};

// A small state machine of named states with lengths; triggers move between states, a state that
// is not looping moves on to its `next` state when its time is up. A state can animate a few
// properties of its own object (tracks of keyframes over normalised time, linearly interpolated) and
// call methods by name at given moments (events), as animation clips do.
struct AnimationKey {
    float time;  // normalised, 0..1
    float value;
};
struct AnimationTrack {
    enum class Property {
        Scale,    // uniform local scale, times the scale the object had when the state began
        OffsetX,  // local position offset from where the object stood when the state began
        OffsetY,
        Alpha,    // alpha of the object's sprite renderers, images and texts
        Field,    // a float of one of the object's behaviours, named by `field` (Behaviour::AnimatedField)
    };
    AnimationTrack(Property animated, std::vector<AnimationKey> keyframes, std::string fieldName = {})
        : property(animated), keys(std::move(keyframes)), field(std::move(fieldName)) {}
    Property property;
    std::vector<AnimationKey> keys;
    std::string field;  // Field tracks only
    float Evaluate(float normalizedTime) const;
};
struct AnimationEvent {
    float time;          // normalised, 0..1
    std::string method;  // registered method name, called on every behaviour of the object that has it
};
struct AnimatorState {
    AnimatorState(std::string stateName, float seconds = 1, bool loops = false, std::string nextState = {},
                  std::vector<AnimationTrack> stateTracks = {}, std::vector<AnimationEvent> stateEvents = {},
                  std::string cycleOffsetParameter = {})
        : name(std::move(stateName)), length(seconds), loop(loops), next(std::move(nextState)),
          tracks(std::move(stateTracks)), events(std::move(stateEvents)), cycleOffset(std::move(cycleOffsetParameter)) {}
    std::string name;
    float length = 1;
    bool loop = false;
    std::string next;  // empty: stay at the end
    std::vector<AnimationTrack> tracks;
    std::vector<AnimationEvent> events;
    // A looping state whose tracks start at the phase held by this float parameter (0..1), so that
    // copies of one object can move out of step; empty: no offset.
    std::string cycleOffset;
};
struct AnimatorTransition {
    std::string trigger;
    std::string toState;
    std::string fromState;  // empty: from any state
};
struct AnimatorController {
    std::vector<AnimatorState> states;
    std::vector<AnimatorTransition> transitions;
    std::string defaultState;
};

class Animator : public Behaviour {
public:
    std::shared_ptr<const AnimatorController> controller;
    float speed = 1;

    void SetTrigger(std::string_view trigger);
    void ResetTrigger(std::string_view trigger);
    bool IsTriggerSet(std::string_view trigger) const;
    void SetBool(std::string_view name, bool value);
    bool GetBool(std::string_view name) const;
    void SetFloat(std::string_view name, float value);
    float GetFloat(std::string_view name) const;
    void Play(std::string_view state, float normalizedTime = 0);

    const std::string& CurrentState() const { return current; }
    bool IsInState(std::string_view state) const { return current == state; }
    // Time in the current state over its length (grows past 1 for a state that stays at its end).
    float NormalizedTime() const;
    // The headless record of what was animated: how often each trigger was set, and the last one.
    // Counting allocates only for a trigger name never seen before.
    int32_t TriggerCount(std::string_view trigger) const;
    std::string_view LastTrigger() const;

protected:
    void OnEnable() override;
    void Update() override;

private:
    const AnimatorState* FindState(std::string_view name) const;
    void Enter(std::string_view state, float normalizedTime);
    void ApplyTransitions();
    void ApplyTracks(const AnimatorState& state, float normalizedTime);
    void FireEvents(const AnimatorState& state, float from, float to, bool fresh);

    std::string current;
    const AnimatorState* currentState = nullptr;
    double stateTime = 0;  // summed in double: 40 frames of 1/40 s make exactly 1 s
    Vector3 basePosition{};
    Vector3 baseScale{1, 1, 1};
    std::vector<std::string> pendingTriggers;
    std::vector<std::pair<std::string, bool>> bools;
    std::vector<std::pair<std::string, float>> floats;
    std::vector<std::pair<std::string, int32_t>> triggerCounts;
    int32_t lastTrigger = -1;
    // What an Alpha track fades, gathered once per enable instead of searched every frame.
    bool alphaTargetsKnown = false;
    std::vector<SpriteRenderer*> alphaSprites;
    std::vector<Graphic*> alphaGraphics;
    // The floats that the current state's Field tracks drive, found when the state is entered.
    static constexpr std::size_t MAX_FIELD_TRACKS = 8;
    const AnimatorState* fieldState = nullptr;
    bool inFrame = false;  // tracks applied from Update, not from entering a state
    std::array<float*, MAX_FIELD_TRACKS> fieldTargets{};
    void FindFieldTargets(const AnimatorState& state);
};

class Rigidbody2D : public Component {
public:
    enum class BodyType { Dynamic, Kinematic, Static };
    BodyType bodyType = BodyType::Dynamic;
    float gravityScale = 1;
    Vector2 velocity{};
    Rigidbody2D* AsBody() final { return this; }

protected:
    void OnAttach() override;
    void OnDetach() override;

private:
    friend class Physics2D;
    std::size_t bodySlot = 0;  // index in the world's body list
};

class Collider2D : public Component {
public:
    bool enabled = true;
    bool isTrigger = false;
    Vector2 offset{};

    // World-space bounds (axis-aligned; rotation is not applied to boxes).
    virtual bool OverlapPoint(Vector2 point) const = 0;
    struct Bounds {
        Vector2 min, max;
    };
    virtual Bounds WorldBounds() const = 0;
    virtual bool IsCircle() const { return false; }
    bool Overlaps(const Collider2D& other) const;
    // Where the collider is in the world, computed once: its bounds and, for a circle, its centre
    // and radius. Two shapes overlap as their colliders do.
    struct Shape {
        Bounds bounds{};
        bool circle = false;
        Vector2 center{};
        float radius = 0;
    };
    virtual Shape WorldShape() const { return {WorldBounds(), false, {}, 0}; }
    static bool Overlaps(const Shape& a, const Shape& b);
    Collider2D* AsCollider() final { return this; }

protected:
    void OnAttach() override;
    void OnDetach() override;

private:
    friend class Physics2D;
    std::size_t colliderSlot = 0;  // index in the world's collider list
};

class BoxCollider2D : public Collider2D {
public:
    Vector2 size{1, 1};
    bool OverlapPoint(Vector2 point) const override;
    Bounds WorldBounds() const override;
};

class CircleCollider2D : public Collider2D {
public:
    float radius = 0.5f;
    bool OverlapPoint(Vector2 point) const override;
    Bounds WorldBounds() const override;
    bool IsCircle() const override { return true; }
    Shape WorldShape() const override;
    Vector2 Center() const;
    float WorldRadius() const;
};

// Orthographic camera over the 1280 x 720 screen. `orthographicSize` is half the visible height in
// world units.
class Camera : public Component {
public:
    static constexpr float SCREEN_WIDTH = 1280;
    static constexpr float SCREEN_HEIGHT = 720;
    float orthographicSize = 3.6f;
    Color backgroundColor = Color::Black();

    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 WorldToScreenPoint(Vector3 world) const;

protected:
    void OnAttach() override;
    void OnDetach() override;
};

// The channel a source plays on: an effect (any free channel, each play once), the music (one
// streamed loop that follows the source's clip and volume) or the fanfare (a channel of its own,
// stopped when the source stops). The world knows the music and fanfare sources by their role.
enum class AudioRole : uint8_t { Effect, Music, Fanfare };
inline constexpr std::size_t AUDIO_ROLE_COUNT = 3;

class AudioSource : public Component {
public:
    const AudioClip* clip = nullptr;
    float volume = 1;
    bool loop = false;
    bool mute = false;

    void Play();
    void Stop();
    void PlayOneShot(const AudioClip* oneShot, float volumeScale = 1);
    bool IsPlaying() const { return playing; }
    // Gives this source a role; a newer source of the same role (music, fanfare) takes its place.
    void SetRole(AudioRole r);
    AudioRole Role() const { return role; }

protected:
    void OnDetach() override;

private:
    bool playing = false;
    AudioRole role = AudioRole::Effect;
};

}  // namespace bh
