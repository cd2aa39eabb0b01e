// A finger for the window's input sources: presses, moves, releases, keys and typed text pushed
// into SDL's event queue at the window point of a screen point, which the window then turns into
// touches like any click. Owns no policy of what to press.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <string_view>

#include "engine/Engine.h"
#include "window/EventInput.h"

namespace bh::window {

// Presses and releases through SDL mouse events at the window point of a screen point.
class Finger {
public:
    explicit Finger(const Letterbox& letterbox, uint32_t window = 0) : box(letterbox), windowId(window) {}
    void Down(Vector2 screen);
    void Move(Vector2 screen);
    void Up(Vector2 screen);
    void Key(SDL_Keycode key, bool down);
    // Typed text as the IME commits it (SDL_TEXTINPUT), to the focused text field.
    void Type(std::string_view utf8);

private:
    void Push(uint32_t type, Vector2 screen);
    const Letterbox& box;
    uint32_t windowId;
};

}  // namespace bh::window
