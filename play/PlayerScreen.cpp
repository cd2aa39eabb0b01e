#include "play/PlayerScreen.h"

#include <charconv>

namespace bh {

void PlayerScreen::Refresh() {
    // Objects come and go with scenes, pools that grow and the tutorial that leaves: the names are
    // read again whenever the scene or the number of objects changed.
    if (cachedScene == world.ActiveScene() && cachedObjectCount == world.ObjectCount()) return;
    byName.clear();
    world.ForEachObject([this](GameObject& o) { byName.emplace(o.name, &o); });  // the first of a name wins
    cachedScene = world.ActiveScene();
    cachedObjectCount = world.ObjectCount();
}

GameObject* PlayerScreen::Object(std::string_view name) {
    Refresh();
    const auto it = byName.find(name);
    return it == byName.end() ? nullptr : it->second;
}

bool PlayerScreen::Shown(std::string_view name) {
    GameObject* o = Object(name);
    return o && o->ActiveInHierarchy();
}

const std::string* PlayerScreen::TextOf(std::string_view name) {
    GameObject* o = Object(name);
    if (!o) return nullptr;
    Text* text = o->GetComponentInChildren<Text>(true);
    return text ? &text->text : nullptr;
}

std::optional<Vector2> PlayerScreen::ReachablePoint(GameObject& target) {
    if (!target.ActiveInHierarchy()) return std::nullopt;
    auto* button = target.GetComponent<Button>();
    if (!button || !button->interactable) return std::nullopt;
    // The centre first; where something lies over it, a finger tries the button's uncovered edges.
    static constexpr Vector2 SPOTS[] = {{0, 0}, {0, 0.35f}, {0, -0.35f}, {-0.35f, 0}, {0.35f, 0}};
    const Vector3 centre = target.transform.Position();
    const Vector3 scale = target.transform.LossyScale();
    for (const Vector2 spot : SPOTS) {
        const Vector2 at{centre.x + spot.x * target.transform.RectSize().x * scale.x,
                         centre.y + spot.y * target.transform.RectSize().y * scale.y};
        if (at.x < 0 || at.y < 0 || at.x > SCREEN_WIDTH || at.y > SCREEN_HEIGHT) continue;
        if (ButtonUnder(at) == button) return at;
    }
    return std::nullopt;
}

Button* PlayerScreen::ButtonUnder(Vector2 at) const {
    for (GameObject* hit = world.RaycastUI(at); hit; hit = hit->transform.Parent() ? &hit->transform.Parent()->gameObject : nullptr) {
        if (auto* group = hit->GetComponent<CanvasGroup>(); group && !group->interactable) return nullptr;
        if (Button* b = hit->GetComponent<Button>()) return b->interactable ? b : nullptr;
    }
    return nullptr;
}

bool PlayerScreen::Tappable(std::string_view name) {
    GameObject* o = Object(name);
    return o && ReachablePoint(*o);
}

bool PlayerScreen::Tap(std::string_view name) {
    GameObject* o = Object(name);
    return o && Tap(*o);
}

bool PlayerScreen::Tap(GameObject& button) {
    if (!Ready()) return false;
    const std::optional<Vector2> at = ReachablePoint(button);
    if (!at) return false;
    TapScreen(*at);
    return true;
}

void PlayerScreen::TapScreen(Vector2 screen) {
    hand.Down(screen);
    hand.Up(screen);
    restUntil = world.FrameCount() + 2;  // Began in the next frame, Ended in the one after
    ++touches;
}

void PlayerScreen::TapWorld(Vector3 worldPoint) {
    if (Camera* camera = world.MainCamera()) TapScreen(camera->WorldToScreenPoint(worldPoint).XY());
}

int32_t RecommendedLevel(std::string_view text) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) return -1;
    std::size_t begin = dash;
    while (begin > 0 && text[begin - 1] >= '0' && text[begin - 1] <= '9') --begin;
    int32_t value = -1;
    const auto [ptr, ec] = std::from_chars(text.data() + begin, text.data() + dash, value);
    return ec == std::errc() && ptr == text.data() + dash ? value : -1;
}

}  // namespace bh
