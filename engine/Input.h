// The touch model: the driver (window or headless script) reports pointer presses, moves and
// releases as they happen; at the start of each frame the world turns them into this frame's
// touches with Unity-style phases (Began, Moved, Stationary, Ended). Fixed capacity, no allocation.
// Also the back key (Escape): held in a frame while it is down, and latched between frames, so a
// press shorter than a frame still counts as held in the next frame, once.
#pragma once

#include <array>
#include <cstdint>

#include "engine/Math.h"

namespace bh {

enum class TouchPhase { Began, Moved, Stationary, Ended, Canceled };

struct Touch {
    int32_t fingerId = 0;
    Vector2 position{};  // screen pixels, origin bottom-left, 1280 x 720
    TouchPhase phase = TouchPhase::Began;
};

class Input {
public:
    static constexpr int MAX_TOUCHES = 10;

    // Driver side, between frames.
    void PointerDown(int32_t fingerId, Vector2 screen);
    void PointerMove(int32_t fingerId, Vector2 screen);
    void PointerUp(int32_t fingerId, Vector2 screen);
    void SetBackKey(bool held) {
        backKeyDown = held;
        if (held) backKeyPressed = true;
    }
    void ReleaseAll();

    // Called by the world at the start of a frame.
    void BeginFrame();

    // Game side, during a frame.
    int TouchCount() const { return touchCount; }
    const Touch& GetTouch(int index) const { return touches[static_cast<std::size_t>(index)]; }
    // The position of the first finger this frame (the primary pointer); the last known one otherwise.
    Vector2 PrimaryPosition() const { return primary; }
    // Down now, or pressed since the frame before this one.
    bool BackKeyHeld() const { return backKeyDown || backKeyThisFrame; }

private:
    struct Finger {
        bool down = false;        // held now
        bool pressed = false;     // went down since the last frame
        bool released = false;    // went up since the last frame
        bool moved = false;
        Vector2 position{};
    };
    std::array<Finger, MAX_TOUCHES> fingers{};
    std::array<Touch, MAX_TOUCHES> touches{};
    int touchCount = 0;
    Vector2 primary{};
    bool backKeyDown = false;       // as the driver last reported it
    bool backKeyPressed = false;    // went down since the last frame began
    bool backKeyThisFrame = false;  // down, or pressed and let go, since the last frame began
};

}  // namespace bh
