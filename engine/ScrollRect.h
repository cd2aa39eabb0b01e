// A scroll view: a finger that goes down inside this object's rectangle and moves drags `content`
// sideways (or up and down), kept so that the content never leaves a gap at either end of the view.
// The view's rectangle clips what the content shows and where it can be touched
// (Transform::clipsChildren). It owns no layout: the content's children keep their places in it.
#pragma once

#include <array>

#include "engine/GameObject.h"
#include "engine/Input.h"

namespace bh {

class ScrollRect : public Behaviour {
public:
    static constexpr float DRAG_THRESHOLD = 10;  // screen pixels
    Transform* content = nullptr;
    bool horizontal = true;  // false: vertical

    // How far the content may travel along its axis (local position of `content`), from its children.
    void Limits(float& low, float& high) const;

protected:
    void Awake() override;
    void Update() override;

private:
    bool Inside(Vector2 screen) const;
    std::array<bool, Input::MAX_TOUCHES> dragging{};
    std::array<Vector2, Input::MAX_TOUCHES> lastAt{};
    std::array<Vector2, Input::MAX_TOUCHES> startAt{};
};

}  // namespace bh
