#include "engine/GameObject.h"

#include <algorithm>
#include <cmath>

#include "engine/Components.h"
#include "engine/Log.h"
#include "engine/World.h"

namespace bh {
namespace {
constexpr float DEG_TO_RAD = 0.017453292f;

[[gnu::noinline]] Vector2 RotateBy(Vector2 v, float degrees) {
    const float r = degrees * DEG_TO_RAD;
    const float c = std::cos(r), s = std::sin(r);
    return {v.x * c - v.y * s, v.x * s + v.y * c};
}

// Most transforms are not rotated: that case stays a comparison.
inline Vector2 Rotate(Vector2 v, float degrees) {
    if (degrees == 0 || (v.x == 0 && v.y == 0)) return v;
    return RotateBy(v, degrees);
}

// Where a transform stands in the world: its position, lossy scale and angle.
struct WorldFrame {
    Vector3 position;
    Vector3 scale;
    float angle;
};

inline WorldFrame Own(const Transform& t) { return {t.LocalPosition(), t.LocalScale(), t.LocalAngle()}; }

// `parent` moved down to its child `c`: the same arithmetic as composing parent by parent.
inline WorldFrame Down(const WorldFrame& parent, const Transform& c) {
    const Vector2 v = Rotate({c.LocalPosition().x * parent.scale.x, c.LocalPosition().y * parent.scale.y}, parent.angle);
    return {{parent.position.x + v.x, parent.position.y + v.y, parent.position.z + c.LocalPosition().z},
            {parent.scale.x * c.LocalScale().x, parent.scale.y * c.LocalScale().y, parent.scale.z * c.LocalScale().z},
            parent.angle + c.LocalAngle()};
}

WorldFrame DeepFrameOf(const Transform& t);

// One walk up the hierarchy and one down, instead of asking each parent again for each quantity.
// Shallow hierarchies, the common case, are composed directly.
inline WorldFrame FrameOf(const Transform& t) {
    const Transform* parent = t.Parent();
    if (!parent) return Own(t);
    const Transform* grandparent = parent->Parent();
    if (!grandparent) return Down(Own(*parent), t);
    if (!grandparent->Parent()) return Down(Down(Own(*grandparent), *parent), t);
    return DeepFrameOf(t);
}

[[gnu::noinline]] WorldFrame DeepFrameOf(const Transform& t) {
    constexpr int MAX_CHAIN = 32;
    const Transform* chain[MAX_CHAIN];
    int n = 0;
    for (const Transform* c = &t; c && n < MAX_CHAIN; c = c->Parent()) chain[n++] = c;
    const Transform& top = *chain[n - 1];
    WorldFrame f = top.Parent() ? Down(FrameOf(*top.Parent()), top)
                                : Own(top);
    for (int i = n - 2; i >= 0; --i) f = Down(f, *chain[i]);
    return f;
}
}  // namespace

// --- Transform ---

void Transform::SetParent(Transform* newParent, bool worldPositionStays) {
    if (newParent == parent || newParent == this) return;
    const int32_t targets = gameObject.uiTargets;
    if (targets != 0 && parent) parent->gameObject.ShiftUiTargets(-targets);
    const bool wasActive = gameObject.ActiveInHierarchy();
    const Vector3 worldPos = Position();
    const float worldAngle = Angle();
    const Vector3 worldScale = LossyScale();
    if (parent) std::erase(parent->children, this);
    parent = newParent;
    if (parent) parent->children.push_back(this);
    if (targets != 0 && parent) parent->gameObject.ShiftUiTargets(targets);
    gameObject.RefreshActivity();
    if (worldPositionStays) {
        SetPosition(worldPos);
        SetAngle(worldAngle);
        const Vector3 ps = parent ? parent->LossyScale() : Vector3{1, 1, 1};
        localScale = {ps.x != 0 ? worldScale.x / ps.x : worldScale.x, ps.y != 0 ? worldScale.y / ps.y : worldScale.y,
                      ps.z != 0 ? worldScale.z / ps.z : worldScale.z};
    }
    Changed();
    const bool nowActive = gameObject.ActiveInHierarchy();
    if (wasActive != nowActive) gameObject.PropagateActivity(nowActive);
}

int Transform::SiblingIndex() const {
    if (!parent) return 0;
    auto it = std::find(parent->children.begin(), parent->children.end(), this);
    return static_cast<int>(it - parent->children.begin());
}

void Transform::SetSiblingIndex(int index) {
    if (!parent) return;
    auto& siblings = parent->children;
    siblings.erase(std::find(siblings.begin(), siblings.end(), this));
    const auto at = static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(siblings.size())));
    siblings.insert(siblings.begin() + static_cast<std::ptrdiff_t>(at), this);
    Changed();  // later siblings lie on top
}

Vector3 Transform::Position() const { return parent ? FrameOf(*this).position : localPosition; }

void Transform::SetPosition(Vector3 world) {
    localPosition = parent ? parent->InverseTransformPoint(world) : world;
    Changed();
}

float Transform::Angle() const { return parent ? parent->Angle() + localAngle : localAngle; }

void Transform::SetAngle(float worldDegrees) {
    localAngle = parent ? worldDegrees - parent->Angle() : worldDegrees;
    Changed();
}

Vector3 Transform::LossyScale() const {
    if (!parent) return localScale;
    const Vector3 p = parent->LossyScale();
    return {p.x * localScale.x, p.y * localScale.y, p.z * localScale.z};
}

void Transform::WorldFrame(Vector3& position, Vector3& scale, float& angle) const {
    const auto f = FrameOf(*this);
    position = f.position;
    scale = f.scale;
    angle = f.angle;
}

void Transform::DescendRotatedFrame(const Transform& child, Vector3& position, Vector3& scale, float& angle) {
    const auto f = Down({position, scale, angle}, child);
    position = f.position;
    scale = f.scale;
    angle = f.angle;
}

Vector3 Transform::TransformPoint(Vector3 local) const {
    const auto f = FrameOf(*this);
    const Vector2 v = Rotate({local.x * f.scale.x, local.y * f.scale.y}, f.angle);
    return {f.position.x + v.x, f.position.y + v.y, f.position.z + local.z};
}

Vector3 Transform::InverseTransformPoint(Vector3 world) const {
    const auto f = FrameOf(*this);
    const Vector3 p = f.position;
    const Vector2 v = Rotate({world.x - p.x, world.y - p.y}, -f.angle);
    const Vector3 s = f.scale;
    return {s.x != 0 ? v.x / s.x : v.x, s.y != 0 ? v.y / s.y : v.y, world.z - p.z};
}

Transform* Transform::Find(std::string_view childName) const {
    for (Transform* c : children)
        if (c->gameObject.name == childName) return c;
    return nullptr;
}

// --- Behaviour ---

Behaviour::~Behaviour() = default;

void Behaviour::Update() {
    if (owner) owner->world.SkipPass(owner->world.noUpdateBits, *this);
}
void Behaviour::LateUpdate() {
    if (owner) owner->world.SkipPass(owner->world.noLateUpdateBits, *this);
}

void Behaviour::OnAttach() { owner->world.RegisterBehaviour(*this); }
void Behaviour::OnDetach() { owner->world.UnregisterBehaviour(*this); }

void Behaviour::SetEnabled(bool value) {
    if (enabled == value) return;
    enabled = value;
    if (owner) owner->world.RefreshLive(*this);
    if (!owner || !IsActive() || !awoken) return;
    World& world = owner->world;
    world.BeginDefer();
    if (value && !enabledCalled) {
        enabledCalled = true;
        OnEnable();
        world.WakeBehaviour(*this);
    } else if (!value && enabledCalled) {
        enabledCalled = false;
        OnDisable();
    }
    world.EndDefer();
}

RoutineId Behaviour::StartCoroutine(Routine routine) {
    if (!IsActive()) {
        Log::Warning("a routine cannot start on the inactive object '" + owner->name + "'");
        return 0;
    }
    World& world = owner->world;
    world.BeginDefer();  // the first run may destroy this behaviour's object
    const RoutineId id = world.Routines().Start(this, std::move(routine));
    world.EndDefer();
    return id;
}

void Behaviour::StopCoroutine(RoutineId id) { owner->world.Routines().Stop(id); }
void Behaviour::StopAllCoroutines() { owner->world.Routines().StopAll(this); }

void Behaviour::RegisterMethod(std::string_view name, std::function<void()> method) {
    for (Method& m : methods)
        if (m.name == name) {
            m.call = std::move(method);
            return;
        }
    methods.push_back(Method{std::string(name), std::move(method)});
}

int Behaviour::MethodIndex(std::string_view name) const {
    for (std::size_t i = 0; i < methods.size(); ++i)
        if (methods[i].name == name) return static_cast<int>(i);
    return -1;
}

void Behaviour::CallMethod(int methodIndex) {
    if (methodIndex >= 0 && static_cast<std::size_t>(methodIndex) < methods.size())
        methods[static_cast<std::size_t>(methodIndex)].call();
}

void Behaviour::Invoke(std::string_view name, float delay) { InvokeRepeating(name, delay, -1); }

void Behaviour::InvokeRepeating(std::string_view name, float delay, float repeatRate) {
    const int index = MethodIndex(name);
    if (index < 0) {
        Log::Error("no method '" + std::string(name) + "' is registered on '" + owner->name + "'");
        return;
    }
    owner->world.AddInvoke(*this, index, delay, repeatRate);
}

void Behaviour::CancelInvoke(std::string_view name) {
    const int index = MethodIndex(name);
    if (index >= 0) owner->world.CancelInvokes(*this, index);
}

void Behaviour::CancelInvoke() { owner->world.CancelInvokes(*this, -1); }

bool Behaviour::IsInvoking(std::string_view name) const {
    const int index = MethodIndex(name);
    return index >= 0 && owner->world.HasInvoke(*this, index);
}

// --- GameObject ---

GameObject::GameObject(World& w, std::string objectName) : world(w), name(std::move(objectName)), transform(*this) {}

GameObject::~GameObject() = default;

void GameObject::RefreshActivity() {
    const bool was = activeInHierarchy;
    activeInHierarchy = activeSelf && !destroyed && (!transform.parent || transform.parent->gameObject.activeInHierarchy);
    if (was != activeInHierarchy)
        for (const auto& c : components) {
            if (auto* b = c->AsBehaviour())
                world.RefreshLive(*b);
            else if (auto* collider = c->AsCollider())
                world.physics.RefreshColliderLive(*collider);
            else if (auto* body = c->AsBody())
                world.physics.RefreshBodyLive(*body);
        }
    for (Transform* child : transform.children) child->gameObject.RefreshActivity();
}

void GameObject::SetActive(bool value) {
    if (activeSelf == value || destroyed) return;
    const bool wasActive = ActiveInHierarchy();
    activeSelf = value;
    RefreshActivity();
    if (uiTargets != 0) UiChanged();
    const bool nowActive = ActiveInHierarchy();
    if (wasActive != nowActive) PropagateActivity(nowActive);
}

void GameObject::ShiftUiTargets(int32_t delta) {
    for (GameObject* o = this; o; o = o->transform.parent ? &o->transform.parent->gameObject : nullptr) o->uiTargets += delta;
    UiChanged();
}

void GameObject::UiChanged() {
    world.ui.Changed();
    for (GameObject* o = this; o; o = o->transform.parent ? &o->transform.parent->gameObject : nullptr) o->uiBoundsStale = true;
}

void GameObject::PropagateActivity(bool nowActive) {
    world.BeginDefer();
    if (nowActive && ActiveInHierarchy()) {
        if (world.batchDepth > 0) {
            world.batchObjects.push_back(this);
        } else {
            for (std::size_t i = 0; i < components.size(); ++i)
                if (auto* b = components[i]->AsBehaviour()) world.WakeBehaviour(*b);
        }
    } else if (!nowActive) {
        for (std::size_t i = 0; i < components.size(); ++i) {
            auto* b = components[i]->AsBehaviour();
            if (!b) continue;
            b->StopAllCoroutines();
            if (b->enabledCalled) {
                b->enabledCalled = false;
                b->OnDisable();
            }
        }
    }
    // The callbacks above may change the hierarchy: walk it by index and re-check activity.
    // A child inactive by itself was not active before and is not now: nothing changes under it.
    for (std::size_t i = 0; i < transform.children.size(); ++i) {
        GameObject& child = transform.children[i]->gameObject;
        if (child.activeSelf && child.ActiveInHierarchy() == nowActive) child.PropagateActivity(nowActive);
    }
    world.EndDefer();
}

void GameObject::Attach(std::unique_ptr<Component> component) {
    component->owner = this;
    Component* raw = component.get();
    components.push_back(std::move(component));
    if (auto* canvas = dynamic_cast<Canvas*>(raw); canvas && !(uiKinds & UI_CANVAS)) {
        uiKinds |= UI_CANVAS;
        firstCanvas = canvas;
        world.ui.AddCanvas(*this);
        UiChanged();
    }
    if (auto* group = dynamic_cast<CanvasGroup*>(raw); group && !firstCanvasGroup) {
        firstCanvasGroup = group;
        if (uiTargets != 0) UiChanged();
    }
    if (firstCanvasGroup) uiKinds |= UI_CANVAS_GROUP;
    if (Graphic* graphic = raw->AsGraphic()) {
        uiKinds |= UI_GRAPHIC;
        if (graphic->CatchesTouches()) ShiftUiTargets(1);
    }
    if (auto* button = dynamic_cast<Button*>(raw); button && !firstButton) firstButton = button;
    if (auto* body = dynamic_cast<Rigidbody2D*>(raw); body && !firstBody) firstBody = body;
    raw->OnAttach();
    auto* b = raw->AsBehaviour();
    if (!b || !ActiveInHierarchy()) return;
    if (world.batchDepth > 0) {
        if (std::find(world.batchObjects.begin(), world.batchObjects.end(), this) == world.batchObjects.end())
            world.batchObjects.push_back(this);
    } else {
        world.WakeBehaviour(*b);
    }
}

GameObject* GameObject::FindChild(std::string_view path) const {
    const GameObject* current = this;
    while (!path.empty()) {
        const std::size_t slash = path.find('/');
        const std::string_view part = path.substr(0, slash);
        Transform* next = current->transform.Find(part);
        if (!next) return nullptr;
        current = &next->gameObject;
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
    return const_cast<GameObject*>(current);
}

}  // namespace bh
