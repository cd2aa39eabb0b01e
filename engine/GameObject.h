// Scene objects of the engine layer: `GameObject` (name, tag, layer, active flag, transform,
// components, children), `Transform` (a 2D transform hierarchy; UI objects use the same transform in
// canvas pixels plus a rectangle size), `Component` (anything attached to an object) and `Behaviour`
// (a component with lifecycle calls, timed routines and delayed/repeating calls by name).
// Objects are owned by the World; game code keeps plain pointers to objects of its own scene, which
// stay valid until the object is destroyed (at the end of the frame of the Destroy call).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "engine/Math.h"
#include "engine/Routine.h"

namespace bh {

class World;
class GameObject;
class Collider2D;
class Behaviour;
class Canvas;
class CanvasGroup;
class Graphic;
class Button;
class Rigidbody2D;
class SpriteRenderer;

class Transform {
public:
    explicit Transform(GameObject& owner) : gameObject(owner) {}

    GameObject& gameObject;

    // The local values are written through these setters only: a change under a UI raycast target
    // tells the world, which keeps its UI hit answers and subtree bounds by it.
    const Vector3& LocalPosition() const { return localPosition; }
    void SetLocalPosition(Vector3 value);
    void SetLocalX(float x);
    void SetLocalY(float y);
    float LocalAngle() const { return localAngle; }  // degrees about the axis out of the screen
    void SetLocalAngle(float degrees);
    const Vector3& LocalScale() const { return localScale; }
    void SetLocalScale(Vector3 value);
    // UI rectangle in canvas pixels, centred on the position.
    const Vector2& RectSize() const { return rectSize; }
    void SetRectSize(Vector2 value);
    // UI: children show and take touches only inside this rectangle.
    bool ClipsChildren() const { return clipsChildren; }
    void SetClipsChildren(bool value);

    Transform* Parent() const { return parent; }
    // Re-parents keeping the world position (worldPositionStays) or the local values.
    void SetParent(Transform* newParent, bool worldPositionStays = true);
    const std::vector<Transform*>& Children() const { return children; }
    int SiblingIndex() const;
    // Moves this among its parent's children (UI draws children in order: later ones on top).
    void SetSiblingIndex(int index);

    Vector3 Position() const;
    void SetPosition(Vector3 world);
    float Angle() const;
    void SetAngle(float worldDegrees);
    Vector3 LossyScale() const;
    // Position, lossy scale and angle in the world at once, from one walk of the hierarchy.
    void WorldFrame(Vector3& position, Vector3& scale, float& angle) const;
    // Turns the world frame of `child`'s parent, given in the three values, into `child`'s own, with
    // the arithmetic of WorldFrame: walks down a hierarchy compose one step per level.
    static void DescendFrame(const Transform& child, Vector3& position, Vector3& scale, float& angle) {
        if (angle != 0) return DescendRotatedFrame(child, position, scale, angle);
        // Unrotated parent: the composition without the rotation, operation for operation.
        position = {position.x + child.localPosition.x * scale.x, position.y + child.localPosition.y * scale.y,
                    position.z + child.localPosition.z};
        scale = {scale.x * child.localScale.x, scale.y * child.localScale.y, scale.z * child.localScale.z};
        angle = angle + child.localAngle;
    }
    static void DescendRotatedFrame(const Transform& child, Vector3& position, Vector3& scale, float& angle);
    Vector3 TransformPoint(Vector3 local) const;
    Vector3 InverseTransformPoint(Vector3 world) const;

    Transform* Find(std::string_view childName) const;  // direct child by name

private:
    friend class GameObject;
    friend class World;
    friend class UiEventSystem;
    void Changed();  // tells the world when this object's subtree holds a UI raycast target
    Vector3 localPosition{};
    float localAngle = 0;
    Vector3 localScale{1, 1, 1};
    Vector2 rectSize{};
    bool clipsChildren = false;
    Transform* parent = nullptr;
    std::vector<Transform*> children;
};

class Component {
public:
    Component() = default;
    Component(const Component&) = delete;
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    GameObject& Object() const { return *owner; }
    Transform& GetTransform() const;
    World& GetWorld() const;
    bool IsActive() const;  // the object is active in the hierarchy
    // This component as a behaviour, or null: the engine's per-frame loops ask this instead of
    // casting every component they pass.
    virtual Behaviour* AsBehaviour() { return nullptr; }
    // This component as a collider, or null: activity changes tell the world's collider list.
    virtual Collider2D* AsCollider() { return nullptr; }
    // This component as a UI graphic, or null: the UI ray cast asks this of the objects it hits.
    virtual Graphic* AsGraphic() { return nullptr; }
    // This component as a rigid body or a sprite renderer, or null: activity changes tell the
    // world's body list, and animators find what an alpha track fades, without casts.
    virtual Rigidbody2D* AsBody() { return nullptr; }
    virtual SpriteRenderer* AsSpriteRenderer() { return nullptr; }

protected:
    friend class GameObject;
    friend class World;
    virtual void OnAttach() {}
    virtual void OnDetach() {}
    GameObject* owner = nullptr;
};

class Behaviour : public Component {
public:
    ~Behaviour() override;
    Behaviour* AsBehaviour() final { return this; }

    bool Enabled() const { return enabled; }
    void SetEnabled(bool value);
    bool IsActiveAndEnabled() const { return enabled && IsActive(); }

    // Timed routines, owned by this behaviour: stopped when its object is deactivated or destroyed.
    RoutineId StartCoroutine(Routine routine);
    void StopCoroutine(RoutineId id);
    void StopAllCoroutines();

    // Delayed and repeating calls by method name. A name must be registered first (usually in the
    // constructor); calling an unregistered name is a programming error, logged and ignored.
    void RegisterMethod(std::string_view name, std::function<void()> method);
    void Invoke(std::string_view name, float delay);
    void InvokeRepeating(std::string_view name, float delay, float repeatRate);
    void CancelInvoke(std::string_view name);
    void CancelInvoke();
    bool IsInvoking(std::string_view name) const;
    void CallMethod(int methodIndex);
    int MethodIndex(std::string_view name) const;

    // A float of this behaviour that an animation can drive by name ("_value", "_value.r"...), or
    // null. Behaviours whose fields clips animate answer for them.
    virtual float* AnimatedField(std::string_view /*name*/) { return nullptr; }

protected:
    friend class World;
    friend class GameObject;
    friend class Physics2D;
    virtual void Awake() {}
    virtual void OnEnable() {}
    virtual void Start() {}
    // The empty ones below tell the world, which then leaves this behaviour out of that pass.
    virtual void Update();
    virtual void LateUpdate();
    virtual void OnDisable() {}
    virtual void OnDestroy() {}
    virtual void OnTriggerEnter2D(Collider2D& /*other*/) {}
    virtual void OnApplicationQuit() {}
    // The application went to the background (true: minimized, hidden, asleep) or came back (false).
    virtual void OnApplicationPause(bool /*paused*/) {}

    void OnAttach() override;
    void OnDetach() override;

private:
    struct Method {
        std::string name;
        std::function<void()> call;
    };
    bool enabled = true;
    bool awoken = false;
    bool started = false;
    bool enabledCalled = false;  // OnEnable ran more recently than OnDisable
    std::size_t registrySlot = 0;  // index in the world's behaviour list
    std::deque<Method> methods;  // stays in place when a running method registers another
};

class GameObject {
public:
    GameObject(World& w, std::string objectName);
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;
    ~GameObject();

    World& world;
    std::string name;
    std::string tag = "Untagged";
    int32_t layer = 0;
    Transform transform;

    bool ActiveSelf() const { return activeSelf; }
    // Kept up to date on every activity or parent change, so the per-frame checks cost nothing.
    bool ActiveInHierarchy() const { return activeInHierarchy; }
    void SetActive(bool value);
    bool IsDestroyed() const { return destroyed; }
    uint64_t Id() const { return id; }

    template <typename T, typename... Args>
    T& AddComponent(Args&&... args) {
        auto component = std::make_unique<T>(std::forward<Args>(args)...);
        T& ref = *component;
        Attach(std::move(component));
        return ref;
    }

    template <typename T>
    T* GetComponent() const {
        // The kinds the UI ray cast, its button look-up and the physics step ask for on every object
        // they pass are noted as they are attached (the first of each kind, as the search below finds).
        if constexpr (std::is_same_v<T, Canvas>) return firstCanvas;
        if constexpr (std::is_same_v<T, CanvasGroup>) return firstCanvasGroup;
        if constexpr (std::is_same_v<T, Button>) return firstButton;
        if constexpr (std::is_same_v<T, Rigidbody2D>) return firstBody;
        for (const auto& c : components)
            if (auto* t = dynamic_cast<T*>(c.get())) return t;
        return nullptr;
    }

    template <typename T>
    T* GetComponentInChildren(bool includeInactive = false) const {
        if (auto* t = GetComponent<T>(); t && (includeInactive || ActiveInHierarchy())) return t;
        for (Transform* child : transform.Children())
            if (includeInactive || child->gameObject.ActiveSelf())
                if (auto* t = child->gameObject.GetComponentInChildren<T>(includeInactive)) return t;
        return nullptr;
    }

    template <typename T>
    void GetComponentsInChildren(std::vector<T*>& out, bool includeInactive = false) const {
        if (!includeInactive && !activeSelf) return;
        for (const auto& c : components)
            if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
        for (Transform* child : transform.Children())
            child->gameObject.GetComponentsInChildren(out, includeInactive);
    }

    const std::vector<std::unique_ptr<Component>>& Components() const { return components; }

    // Which UI component kinds the object carries (UI_* bits), noted as they are added so that the
    // UI ray cast skips objects without a casting type check.
    static constexpr uint8_t UI_CANVAS = 1, UI_CANVAS_GROUP = 2, UI_GRAPHIC = 4;
    uint8_t UiKinds() const { return uiKinds; }

    // Child by a path of names separated by '/'.
    GameObject* FindChild(std::string_view path) const;

    // How many graphics that catch touches (enabled raycast targets) this object and its subtree
    // hold, active or not. The UI ray cast passes over subtrees that hold none, and only a change
    // to an object that holds some can change what a cast finds.
    int32_t UiTargets() const { return uiTargets; }

private:
    friend class World;
    friend class UiEventSystem;
    friend class Physics2D;
    friend class Transform;
    friend class Graphic;
    friend class Canvas;
    friend class CanvasGroup;
    // Adds to the count of this object and its ancestors; a change as UiChanged.
    void ShiftUiTargets(int32_t delta);
    // Something a UI ray cast reads changed here: the world's UI version moves on and the cast's
    // bounds of this object and its ancestors are made again when next asked for.
    void UiChanged();
    void Attach(std::unique_ptr<Component> component);
    // Runs OnEnable/OnDisable (and a pending Awake) over the subtree after an activity change.
    void PropagateActivity(bool nowActive);
    // Recomputes the kept activity of this object and its subtree.
    void RefreshActivity();

    std::vector<std::unique_ptr<Component>> components;
    bool activeSelf = true;
    bool activeInHierarchy = true;
    bool destroyed = false;
    bool dontDestroyOnLoad = false;
    uint8_t uiKinds = 0;
    uint64_t id = 0;
    Canvas* firstCanvas = nullptr;
    CanvasGroup* firstCanvasGroup = nullptr;
    Button* firstButton = nullptr;
    Rigidbody2D* firstBody = nullptr;  // the physics step asks every frame whether a collider has one
    int32_t uiTargets = 0;
    // The UI ray cast's bounds of the touch-catching rectangles this subtree can reach through
    // active objects, in this object's frame: around its position, before its own scale. Open when
    // a rotation inside keeps an axis-aligned box from bounding them; stale until made again.
    bool uiBoundsStale = true;
    bool uiBoundsOpen = false;
    bool uiBoundsEmpty = false;
    Vector2 uiBoundsMin{}, uiBoundsMax{};
    float uiBoundsReach = 0;  // the largest magnitude the box's sums passed through
};

inline void Transform::Changed() {
    if (gameObject.uiTargets != 0) gameObject.UiChanged();
}
inline void Transform::SetLocalPosition(Vector3 value) {
    localPosition = value;
    Changed();
}
inline void Transform::SetLocalX(float x) {
    localPosition.x = x;
    Changed();
}
inline void Transform::SetLocalY(float y) {
    localPosition.y = y;
    Changed();
}
inline void Transform::SetLocalAngle(float degrees) {
    localAngle = degrees;
    Changed();
}
inline void Transform::SetLocalScale(Vector3 value) {
    localScale = value;
    Changed();
}
inline void Transform::SetRectSize(Vector2 value) {
    rectSize = value;
    Changed();
}
inline void Transform::SetClipsChildren(bool value) {
    clipsChildren = value;
    Changed();
}

inline bool Component::IsActive() const { return owner && owner->ActiveInHierarchy(); }
// Inline: every per-frame behaviour reaches its transform and world through these.
inline Transform& Component::GetTransform() const { return owner->transform; }
inline World& Component::GetWorld() const { return owner->world; }

}  // namespace bh
