#include "engine/UiEvents.h"

#include <algorithm>
#include <cmath>

#include "engine/Components.h"
#include "engine/GameObject.h"

namespace bh {

struct UiEventSystem::UiHit {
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
void UiEventSystem::RefreshUiBounds(GameObject& o) {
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
bool UiEventSystem::UiSubtreeMayHold(GameObject& o, Vector2 p, Vector3 position, Vector3 scale, float angle) {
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
void UiEventSystem::RaycastSubtree(GameObject& o, Vector2 p, int32_t order, UiHit& best, Vector3 position, Vector3 scale, float angle) {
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

GameObject* UiEventSystem::RaycastUI(Vector2 screen) const {
    for (const CastAnswer& a : castAnswers)
        if (a.version == version && a.point == screen) return a.hit;
    ++castWalks;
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
    castAnswers[nextCastAnswer] = {screen, version, best.object};
    nextCastAnswer = (nextCastAnswer + 1) % CAST_ANSWERS;
    return best.object;
}

bool UiEventSystem::IsPointerOverUI(const Input& input, int32_t fingerId) const {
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

void UiEventSystem::ProcessInput(const Input& input) {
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

void UiEventSystem::AddCanvas(GameObject& object) {
    auto& list = canvasObjects;
    list.insert(std::upper_bound(list.begin(), list.end(), object.Id(), [](uint64_t v, const GameObject* o) { return v < o->Id(); }),
                &object);
}

void UiEventSystem::RemoveCanvas(const GameObject& object) { std::erase(canvasObjects, &object); }

void UiEventSystem::ForgetComponent(const Component* component) {
    for (Button*& pressed : pressedButtons)
        if (pressed == component) pressed = nullptr;
}

}  // namespace bh
