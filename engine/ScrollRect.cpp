#include "engine/ScrollRect.h"

#include <algorithm>
#include <cmath>

#include "engine/World.h"

namespace bh {

void ScrollRect::Awake() { GetTransform().SetClipsChildren(true); }

bool ScrollRect::Inside(Vector2 screen) const {
    Vector3 position, scale;
    float angle = 0;
    GetTransform().WorldFrame(position, scale, angle);
    const Vector2 half{std::abs(GetTransform().RectSize().x * scale.x) / 2, std::abs(GetTransform().RectSize().y * scale.y) / 2};
    return screen.x >= position.x - half.x && screen.x <= position.x + half.x && screen.y >= position.y - half.y &&
           screen.y <= position.y + half.y;
}

void ScrollRect::Limits(float& low, float& high) const {
    low = high = content ? (horizontal ? content->LocalPosition().x : content->LocalPosition().y) : 0;
    if (!content || content->Children().empty()) return;
    float first = 0, last = 0;
    bool any = false;
    for (const Transform* child : content->Children()) {
        const float at = horizontal ? child->LocalPosition().x : child->LocalPosition().y;
        const float half = (horizontal ? child->RectSize().x : child->RectSize().y) / 2;
        first = any ? std::min(first, at - half) : at - half;
        last = any ? std::max(last, at + half) : at + half;
        any = true;
    }
    const float view = (horizontal ? GetTransform().RectSize().x : GetTransform().RectSize().y) / 2;
    if (last - first <= 2 * view) {  // fits: stays where its first child meets the view's start
        low = high = -view - first;
        return;
    }
    low = view - last;     // the last child's end at the view's end
    high = -view - first;  // the first child's start at the view's start
}

void ScrollRect::Update() {
    if (!content) return;
    Input& input = GetWorld().TouchInput();
    for (int i = 0; i < input.TouchCount(); ++i) {
        const Touch& t = input.GetTouch(i);
        if (t.fingerId < 0 || t.fingerId >= Input::MAX_TOUCHES) continue;
        const auto f = static_cast<std::size_t>(t.fingerId);
        if (t.phase == TouchPhase::Began) {
            dragging[f] = Inside(t.position);
            lastAt[f] = startAt[f] = t.position;
        } else if (t.phase == TouchPhase::Moved && dragging[f]) {
            // Past a small slop the touch is a drag, not a press of what it began on.
            const Vector2 moved{t.position.x - startAt[f].x, t.position.y - startAt[f].y};
            if (std::abs(horizontal ? moved.x : moved.y) > DRAG_THRESHOLD) GetWorld().CancelPress(t.fingerId);
            float low = 0, high = 0;
            Limits(low, high);
            const float along = horizontal ? content->LocalPosition().x : content->LocalPosition().y;
            const float to = std::clamp(along + (horizontal ? t.position.x - lastAt[f].x : t.position.y - lastAt[f].y), low, high);
            if (horizontal)
                content->SetLocalX(to);
            else
                content->SetLocalY(to);
            lastAt[f] = t.position;
        } else if (t.phase == TouchPhase::Ended || t.phase == TouchPhase::Canceled) {
            dragging[f] = false;
        }
    }
}

}  // namespace bh
