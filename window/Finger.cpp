/*
 * Plays a pointer and a keyboard by queueing SDL events: a press, move or release goes through
 * Push, which maps the screen point to the window through the letterbox, while keys and text build
 * their own event. Nothing reaches the world until the window takes the event from the queue.
 */
#include "window/Finger.h"

#include <algorithm>

namespace bh::window {

void Finger::Push(uint32_t type, Vector2 screen) {
    const SDL_FPoint at = box.ToWindow(screen);
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
        e.motion.windowID = windowId;
        // The motion reports the left button as held, as a drag does.
        e.motion.state = SDL_BUTTON_LMASK;
        e.motion.x = static_cast<int32_t>(at.x);
        e.motion.y = static_cast<int32_t>(at.y);
    } else {
        e.button.windowID = windowId;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        e.button.clicks = 1;
        e.button.x = static_cast<int32_t>(at.x);
        e.button.y = static_cast<int32_t>(at.y);
    }
    SDL_PushEvent(&e);
}

void Finger::Key(SDL_Keycode key, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.windowID = windowId;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = key;
    e.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    SDL_PushEvent(&e);
}

void Finger::Type(std::string_view utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    e.text.windowID = windowId;
    // One byte stays free so the zero from e{} still ends the text.
    const std::size_t n = std::min(utf8.size(), sizeof e.text.text - 1);
    std::copy_n(utf8.data(), n, e.text.text);
    SDL_PushEvent(&e);
}

void Finger::Down(Vector2 screen) {
    Push(SDL_MOUSEBUTTONDOWN, screen);
}
void Finger::Move(Vector2 screen) {
    Push(SDL_MOUSEMOTION, screen);
}
void Finger::Up(Vector2 screen) {
    Push(SDL_MOUSEBUTTONUP, screen);
}

}  // namespace bh::window
