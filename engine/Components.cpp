#include "engine/Components.h"

#include <algorithm>
#include <cmath>

#include "engine/Log.h"
#include "engine/World.h"

namespace bh {

// --- Material ---

int32_t Material::PropertyToID(std::string_view propertyName) {
    // Ids are positions in one list of names that only grows; a name keeps its id for the run.
    static std::vector<std::string> names;
    for (std::size_t i = 0; i < names.size(); ++i)
        if (names[i] == propertyName) return static_cast<int32_t>(i);
    names.emplace_back(propertyName);
    return static_cast<int32_t>(names.size() - 1);
}

namespace {
template <typename Properties, typename Value>
void SetProperty(Properties& properties, int32_t id, Value value) {
    for (auto& [key, v] : properties)
        if (key == id) {
            v = value;
            return;
        }
    properties.emplace_back(id, value);
}

template <typename Properties>
auto FindProperty(const Properties& properties, int32_t id) {
    return std::find_if(properties.begin(), properties.end(), [id](const auto& p) { return p.first == id; });
}
}  // namespace

void Material::SetColor(int32_t id, Color value) { SetProperty(colors, id, value); }

Color Material::GetColor(int32_t id) const {
    const auto it = FindProperty(colors, id);
    return it == colors.end() ? Color::Clear() : it->second;
}

bool Material::HasColor(int32_t id) const { return FindProperty(colors, id) != colors.end(); }

void Material::SetFloat(int32_t id, float value) { SetProperty(floats, id, value); }

float Material::GetFloat(int32_t id) const {
    const auto it = FindProperty(floats, id);
    return it == floats.end() ? 0.0f : it->second;
}

bool Material::HasFloat(int32_t id) const { return FindProperty(floats, id) != floats.end(); }

// --- SpriteRenderer ---

bool SpriteRenderer::HasOwnMaterial() const {
    for (const auto& own : ownMaterials)
        if (material == own.get()) return true;
    return false;
}

Material& SpriteRenderer::OwnMaterial() {
    for (const auto& own : ownMaterials)
        if (material == own.get()) return *own;
    auto copy = std::make_unique<Material>(material ? *material : Material("Default"));
    copy->name += " (Instance)";
    material = copy.get();
    ownMaterials.push_back(std::move(copy));
    return *ownMaterials.back();
}

// --- Text ---

Vector2 Text::PreferredSize() const {
    float lineWidth = 0, widest = 0;
    int lines = 1;
    bool inTag = false;
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : 4;
        if (c == '<') inTag = true;
        if (!inTag) {
            if (c == '\n') {
                widest = std::max(widest, lineWidth);
                lineWidth = 0;
                ++lines;
            } else {
                // Hangul and other wide glyphs are about square; Latin and digits about half as wide.
                lineWidth += length >= 3 ? 1.0f : 0.55f;
            }
        }
        if (c == '>') inTag = false;
        i += length;
    }
    widest = std::max(widest, lineWidth);
    const float size = static_cast<float>(fontSize);
    return {widest * size, static_cast<float>(lines) * size * 1.2f};
}

// --- Canvas, CanvasGroup, Graphic ---

void Canvas::SetEnabled(bool value) {
    if (enabled == value) return;
    enabled = value;
    if (owner) owner->UiChanged();
}

void Canvas::SetSortingOrder(int32_t value) {
    if (sortingOrder == value) return;
    sortingOrder = value;
    if (owner) owner->UiChanged();
}

void CanvasGroup::SetBlocksRaycasts(bool value) {
    if (blocksRaycasts == value) return;
    blocksRaycasts = value;
    if (owner && owner->uiTargets != 0) owner->UiChanged();
}

void Graphic::SetSwitch(bool& field, bool value) {
    if (field == value) return;
    const bool caught = CatchesTouches();
    field = value;
    if (owner && caught != CatchesTouches()) owner->ShiftUiTargets(caught ? -1 : 1);
}

void Graphic::SetRaycastTarget(bool value) { SetSwitch(raycastTarget, value); }
void Graphic::SetEnabled(bool value) { SetSwitch(enabled, value); }

// --- Button ---

void Button::Click() {
    if (!interactable) return;
    World& world = GetWorld();
    world.BeginDefer();  // a handler may destroy this button's object
    onClick.Raise();
    world.EndDefer();
}

// --- Animator ---

const AnimatorState* Animator::FindState(std::string_view name) const {
    if (!controller) return nullptr;
    for (const AnimatorState& s : controller->states)
        if (s.name == name) return &s;
    return nullptr;
}

float AnimationTrack::Evaluate(float t) const {
    if (keys.empty()) return 0;
    if (t <= keys.front().time) return keys.front().value;
    for (std::size_t i = 1; i < keys.size(); ++i)
        if (t <= keys[i].time) {
            const AnimationKey& a = keys[i - 1];
            const AnimationKey& b = keys[i];
            const float span = b.time - a.time;
            return span <= 0 ? b.value : a.value + (b.value - a.value) * (t - a.time) / span;
        }
    return keys.back().value;
}

void Animator::Enter(std::string_view state, float normalizedTime) {
    const AnimatorState* s = FindState(state);
    if (!s) {
        Log::Warning("animator of '" + Object().name + "' has no state '" + std::string(state) + "'");
        return;
    }
    // Restore what the previous state moved before the new one takes its base.
    if (currentState && !currentState->tracks.empty()) {
        GetTransform().SetLocalPosition(basePosition);
        GetTransform().SetLocalScale(baseScale);
    }
    current = s->name;
    currentState = s;
    fieldState = nullptr;
    stateTime = static_cast<double>(normalizedTime) * static_cast<double>(s->length);
    basePosition = GetTransform().LocalPosition();
    baseScale = GetTransform().LocalScale();
    ApplyTracks(*s, normalizedTime);
}

void Animator::FindFieldTargets(const AnimatorState& state) {
    fieldState = &state;
    fieldTargets.fill(nullptr);
    std::size_t slot = 0;
    for (const AnimationTrack& track : state.tracks) {
        if (track.property != AnimationTrack::Property::Field) continue;
        if (slot == MAX_FIELD_TRACKS) {
            Log::Warning("animator of '" + Object().name + "': state '" + state.name + "' drives too many fields");
            break;
        }
        float* target = nullptr;
        for (const auto& c : Object().Components())
            if (Behaviour* b = c->AsBehaviour(); b && (target = b->AnimatedField(track.field))) break;
        if (!target)
            Log::Warning("animator of '" + Object().name + "': no behaviour has the field '" + track.field + "'");
        fieldTargets[slot++] = target;
    }
}

void Animator::ApplyTracks(const AnimatorState& state, float t) {
    Transform& transform = GetTransform();
    if (state.loop && !state.cycleOffset.empty()) t += GetFloat(state.cycleOffset);
    std::size_t fieldSlot = 0;
    for (const AnimationTrack& track : state.tracks) {
        const float v = track.Evaluate(state.loop ? t - std::floor(t) : std::min(t, 1.0f));
        switch (track.property) {
            case AnimationTrack::Property::Field:
                // Found in the first frame of a state: when an object is built, the behaviours
                // owning the fields may be added after its animator has entered its first state.
                if (fieldState != &state) {
                    if (!inFrame) break;
                    FindFieldTargets(state);
                }
                if (fieldSlot < MAX_FIELD_TRACKS) {
                    if (float* target = fieldTargets[fieldSlot]) *target = v;
                    ++fieldSlot;
                }
                break;
            case AnimationTrack::Property::Scale:
                transform.SetLocalScale({baseScale.x * v, baseScale.y * v, baseScale.z});
                break;
            case AnimationTrack::Property::OffsetX: transform.SetLocalX(basePosition.x + v); break;
            case AnimationTrack::Property::OffsetY: transform.SetLocalY(basePosition.y + v); break;
            case AnimationTrack::Property::Alpha:
                if (!alphaTargetsKnown) {
                    alphaSprites.clear();
                    alphaGraphics.clear();
                    for (const auto& c : Object().Components()) {
                        if (auto* sprite = c->AsSpriteRenderer()) alphaSprites.push_back(sprite);
                        if (auto* graphic = c->AsGraphic()) alphaGraphics.push_back(graphic);
                    }
                    alphaTargetsKnown = true;
                }
                for (SpriteRenderer* sprite : alphaSprites) sprite->color.a = v;
                for (Graphic* graphic : alphaGraphics) graphic->color.a = v;
                break;
        }
    }
}

void Animator::FireEvents(const AnimatorState& state, float from, float to, bool fresh) {
    for (const AnimationEvent& e : state.events) {
        if (!(e.time > from && e.time <= to) && !(fresh && e.time == 0)) continue;
        GameObject& o = Object();
        for (std::size_t i = 0; i < o.Components().size(); ++i)
            if (auto* b = o.Components()[i]->AsBehaviour())
                if (const int method = b->MethodIndex(e.method); method >= 0) b->CallMethod(method);
        if (currentState != &state) return;  // an event changed the state
    }
}

void Animator::Play(std::string_view state, float normalizedTime) { Enter(state, normalizedTime); }

int32_t Animator::TriggerCount(std::string_view trigger) const {
    for (const auto& [name, count] : triggerCounts)
        if (name == trigger) return count;
    return 0;
}

std::string_view Animator::LastTrigger() const {
    return lastTrigger < 0 ? std::string_view{} : std::string_view(triggerCounts[static_cast<std::size_t>(lastTrigger)].first);
}

void Animator::SetTrigger(std::string_view trigger) {
    std::size_t i = 0;
    while (i < triggerCounts.size() && triggerCounts[i].first != trigger) ++i;
    if (i == triggerCounts.size()) triggerCounts.emplace_back(std::string(trigger), 0);
    ++triggerCounts[i].second;
    lastTrigger = static_cast<int32_t>(i);
    if (!IsTriggerSet(trigger)) pendingTriggers.emplace_back(trigger);
}

void Animator::ResetTrigger(std::string_view trigger) { std::erase(pendingTriggers, trigger); }

bool Animator::IsTriggerSet(std::string_view trigger) const {
    return std::find(pendingTriggers.begin(), pendingTriggers.end(), trigger) != pendingTriggers.end();
}

void Animator::SetBool(std::string_view name, bool value) {
    for (auto& [key, v] : bools)
        if (key == name) {
            v = value;
            return;
        }
    bools.emplace_back(std::string(name), value);
}

bool Animator::GetBool(std::string_view name) const {
    for (const auto& [key, v] : bools)
        if (key == name) return v;
    return false;
}

void Animator::SetFloat(std::string_view name, float value) {
    for (auto& [key, v] : floats)
        if (key == name) {
            v = value;
            return;
        }
    floats.emplace_back(std::string(name), value);
}

float Animator::GetFloat(std::string_view name) const {
    for (const auto& [key, v] : floats)
        if (key == name) return v;
    return 0;
}

float Animator::NormalizedTime() const {
    const AnimatorState* s = currentState;
    if (!s || s->length <= 0) return 1;
    // A hair of tolerance so that 38 frames of 1/40 s count as 0.95 of a 1 s state.
    const double raw = stateTime / static_cast<double>(s->length);
    const auto t = static_cast<float>(raw > 0 ? raw + 1e-9 : raw);
    return s->loop ? t - std::floor(t) : t;
}

void Animator::OnEnable() {
    // Re-enabling an animated object starts it over, as a pooled effect expects: from the scale and
    // the offset it had before its last state moved it (a pool sets the position after enabling),
    // so replays of a growing or rising effect do not compound.
    if (currentState)
        for (const AnimationTrack& track : currentState->tracks) {
            Transform& t = GetTransform();
            if (track.property == AnimationTrack::Property::Scale) t.SetLocalScale(baseScale);
            if (track.property == AnimationTrack::Property::OffsetX) t.SetLocalX(basePosition.x);
            if (track.property == AnimationTrack::Property::OffsetY) t.SetLocalY(basePosition.y);
        }
    alphaTargetsKnown = false;
    fieldState = nullptr;
    pendingTriggers.clear();
    currentState = nullptr;
    current.clear();
    if (controller && !controller->defaultState.empty()) Enter(controller->defaultState, 0);
}

void Animator::ApplyTransitions() {
    if (!controller || pendingTriggers.empty()) return;
    for (std::size_t i = 0; i < pendingTriggers.size();) {
        const AnimatorTransition* match = nullptr;
        for (const AnimatorTransition& t : controller->transitions)
            if (t.trigger == pendingTriggers[i] && (t.fromState.empty() || t.fromState == current)) {
                match = &t;
                break;
            }
        if (match) {
            Enter(match->toState, 0);
            pendingTriggers.erase(pendingTriggers.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

void Animator::Update() {
    ApplyTransitions();
    const AnimatorState* s = currentState;
    if (!s) return;
    const float length = s->length > 0 ? s->length : 1;
    const bool fresh = stateTime == 0;  // events at time 0 fire on the state's first frame
    const auto before = static_cast<float>(stateTime / static_cast<double>(length) + 1e-9);
    stateTime += static_cast<double>(GetWorld().DeltaTime() * speed);
    const auto after = static_cast<float>(stateTime / static_cast<double>(length) + 1e-9);
    if (!s->tracks.empty()) {
        inFrame = true;
        ApplyTracks(*s, after);
        inFrame = false;
    }
    if (!s->events.empty()) {
        if (s->loop) {
            const float wrappedFrom = before - std::floor(before), wrappedTo = after - std::floor(after);
            if (wrappedTo >= wrappedFrom)
                FireEvents(*s, wrappedFrom, wrappedTo, fresh);
            else {
                FireEvents(*s, wrappedFrom, 1, fresh);
                if (currentState == s) FireEvents(*s, 0, wrappedTo, true);
            }
        } else {
            FireEvents(*s, before, std::min(after, 1.0f), fresh);
        }
    }
    if (currentState == s && !s->loop && !s->next.empty() && stateTime + 1e-9 >= static_cast<double>(s->length)) Enter(s->next, 0);
}

// --- Physics ---

void Rigidbody2D::OnAttach() { GetWorld().physics.RegisterBody(*this); }
void Rigidbody2D::OnDetach() { GetWorld().physics.UnregisterBody(*this); }

void Collider2D::OnAttach() { GetWorld().physics.RegisterCollider(*this); }
void Collider2D::OnDetach() { GetWorld().physics.UnregisterCollider(*this); }

bool Collider2D::Overlaps(const Collider2D& other) const { return Overlaps(WorldShape(), other.WorldShape()); }

bool Collider2D::Overlaps(const Shape& sa, const Shape& sb) {
    const Bounds &a = sa.bounds, &b = sb.bounds;
    if (a.max.x < b.min.x || b.max.x < a.min.x || a.max.y < b.min.y || b.max.y < a.min.y) return false;
    if (sa.circle && sb.circle) {
        const Vector2 d = sa.center - sb.center;
        const float r = sa.radius + sb.radius;
        return d.x * d.x + d.y * d.y <= r * r;
    }
    if (sa.circle || sb.circle) {
        const Shape& circle = sa.circle ? sa : sb;
        const Bounds box = sa.circle ? b : a;
        const Vector2 c = circle.center;
        const float nx = std::clamp(c.x, box.min.x, box.max.x), ny = std::clamp(c.y, box.min.y, box.max.y);
        const float dx = c.x - nx, dy = c.y - ny, r = circle.radius;
        return dx * dx + dy * dy <= r * r;
    }
    return true;
}

bool BoxCollider2D::OverlapPoint(Vector2 p) const {
    const Bounds b = WorldBounds();
    return p.x >= b.min.x && p.x <= b.max.x && p.y >= b.min.y && p.y <= b.max.y;
}

Collider2D::Bounds BoxCollider2D::WorldBounds() const {
    const Transform& t = GetTransform();
    const Vector3 c = t.TransformPoint({offset.x, offset.y, 0});
    const Vector3 s = t.LossyScale();
    const float hx = std::abs(size.x * s.x) / 2, hy = std::abs(size.y * s.y) / 2;
    return {{c.x - hx, c.y - hy}, {c.x + hx, c.y + hy}};
}

Vector2 CircleCollider2D::Center() const { return GetTransform().TransformPoint({offset.x, offset.y, 0}).XY(); }

float CircleCollider2D::WorldRadius() const {
    const Vector3 s = GetTransform().LossyScale();
    return radius * std::max(std::abs(s.x), std::abs(s.y));
}

bool CircleCollider2D::OverlapPoint(Vector2 p) const {
    const Vector2 d = p - Center();
    const float r = WorldRadius();
    return d.x * d.x + d.y * d.y <= r * r;
}

Collider2D::Shape CircleCollider2D::WorldShape() const {
    // Center() and WorldRadius() from one walk of the hierarchy, with their arithmetic.
    Vector3 position, scale;
    float angle = 0;
    GetTransform().WorldFrame(position, scale, angle);
    const Vector3 at = offset.x == 0 && offset.y == 0 ? position : GetTransform().TransformPoint({offset.x, offset.y, 0});
    const Vector2 c = at.XY();
    const float r = radius * std::max(std::abs(scale.x), std::abs(scale.y));
    return {{{c.x - r, c.y - r}, {c.x + r, c.y + r}}, true, c, r};
}

Collider2D::Bounds CircleCollider2D::WorldBounds() const {
    const Vector2 c = Center();
    const float r = WorldRadius();
    return {{c.x - r, c.y - r}, {c.x + r, c.y + r}};
}

// --- Camera ---

void Camera::OnAttach() { GetWorld().cameras.push_back(this); }
void Camera::OnDetach() { std::erase(GetWorld().cameras, this); }

Vector3 Camera::ScreenToWorldPoint(Vector3 screen) const {
    const Vector3 c = GetTransform().Position();
    const float unitsPerPixel = orthographicSize / (SCREEN_HEIGHT / 2);
    return {c.x + (screen.x - SCREEN_WIDTH / 2) * unitsPerPixel, c.y + (screen.y - SCREEN_HEIGHT / 2) * unitsPerPixel,
            c.z + screen.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 world) const {
    const Vector3 c = GetTransform().Position();
    const float pixelsPerUnit = (SCREEN_HEIGHT / 2) / orthographicSize;
    return {(world.x - c.x) * pixelsPerUnit + SCREEN_WIDTH / 2, (world.y - c.y) * pixelsPerUnit + SCREEN_HEIGHT / 2,
            world.z - c.z};
}

// --- AudioSource ---

void AudioSource::Play() {
    playing = clip != nullptr;
    if (playing && !mute) GetWorld().RecordAudio({clip, volume, false});
}

void AudioSource::Stop() { playing = false; }

void AudioSource::PlayOneShot(const AudioClip* oneShot, float volumeScale) {
    if (oneShot && !mute) GetWorld().RecordAudio({oneShot, volume * volumeScale, true});
}

void AudioSource::SetRole(AudioRole r) {
    World& world = GetWorld();
    if (role != AudioRole::Effect && world.RoleSource(role) == this) world.SetRoleSource(role, nullptr);
    role = r;
    if (role != AudioRole::Effect) world.SetRoleSource(role, this);
}

void AudioSource::OnDetach() {
    if (role != AudioRole::Effect && GetWorld().RoleSource(role) == this) GetWorld().SetRoleSource(role, nullptr);
}

}  // namespace bh
