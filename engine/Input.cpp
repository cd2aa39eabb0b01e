#include "engine/Input.h"

namespace bh {
namespace {
bool ValidFinger(int32_t id) { return id >= 0 && id < Input::MAX_TOUCHES; }
}  // namespace

void Input::PointerDown(int32_t fingerId, Vector2 screen) {
    if (!ValidFinger(fingerId)) return;
    Finger& f = fingers[static_cast<std::size_t>(fingerId)];
    f.down = true;
    f.pressed = true;
    f.position = screen;
}

void Input::PointerMove(int32_t fingerId, Vector2 screen) {
    if (!ValidFinger(fingerId)) return;
    Finger& f = fingers[static_cast<std::size_t>(fingerId)];
    if (!f.down || f.position == screen) return;
    f.moved = true;
    f.position = screen;
}

void Input::PointerUp(int32_t fingerId, Vector2 screen) {
    if (!ValidFinger(fingerId)) return;
    Finger& f = fingers[static_cast<std::size_t>(fingerId)];
    if (!f.down && !f.pressed) return;
    f.down = false;
    f.released = true;
    f.position = screen;
}

void Input::ReleaseAll() {
    for (Finger& f : fingers)
        if (f.down) {
            f.down = false;
            f.released = true;
        }
}

void Input::BeginFrame() {
    backKeyThisFrame = backKeyDown || backKeyPressed;
    backKeyPressed = false;
    touchCount = 0;
    for (int32_t id = 0; id < MAX_TOUCHES; ++id) {
        Finger& f = fingers[static_cast<std::size_t>(id)];
        if (!f.down && !f.pressed && !f.released) continue;
        Touch& t = touches[static_cast<std::size_t>(touchCount++)];
        t.fingerId = id;
        t.position = f.position;
        if (f.pressed)
            t.phase = TouchPhase::Began;  // a tap pressed and released within one frame still begins
        else if (f.released)
            t.phase = TouchPhase::Ended;
        else if (f.moved)
            t.phase = TouchPhase::Moved;
        else
            t.phase = TouchPhase::Stationary;
        // A press and release in the same frame: report Began now, Ended next frame. A finger
        // that was lifted and pressed again since the last frame is down: it just began.
        const bool endLater = f.pressed && f.released && !f.down;
        f.pressed = false;
        f.moved = false;
        f.released = endLater;
        if (endLater) f.down = false;
    }
    if (touchCount > 0) primary = touches[0].position;
}

}  // namespace bh
