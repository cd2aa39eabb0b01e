// Turns SDL's input events into the world's touches: the mouse's left button is finger 0 (press
// began, motion while held moved, release ended), touch-screen fingers keep their own ids (mapped
// onto the world's ten finger slots), Escape is the back key. Window positions go through the
// letterbox into the 1280 x 720 screen, origin bottom-left. Typed text, edits, backspace and return
// are handed on in one place (HandOnTypedText). Window keys (F11) are the driver's business.
#pragma once

#include <SDL.h>

#include <array>
#include <cstdint>
#include <string>

#include "engine/Engine.h"

namespace bh::window {

// Where the 1280 x 720 screen sits in a window of the given size: the largest whole fit, centred,
// with bars on the other axis.
struct Letterbox {
    float x = 0, y = 0, w = Camera::SCREEN_WIDTH, h = Camera::SCREEN_HEIGHT;
    static Letterbox Fit(int32_t windowWidth, int32_t windowHeight);
    // A window point (origin top-left) as a screen point (origin bottom-left), clamped to the screen.
    Vector2 ToScreen(float windowX, float windowY) const;
    // A screen point as a window point: where a player would click to touch it.
    SDL_FPoint ToWindow(Vector2 screen) const;
    SDL_Rect Rect() const;
};

// What the keyboard typed, for the text fields of the chat and nickname popups.
struct TypedText {
    enum class Kind { Text, Editing, Backspace, Return };
    Kind kind = Kind::Text;
    std::string text;    // Text: committed UTF-8; Editing: the composition in progress (Hangul jamo)
    int32_t cursor = 0;  // Editing: cursor within the composition
};

// The one place where typed text leaves the window for the game's text fields.
void HandOnTypedText(World& world, const TypedText& typed);

class EventInput {
public:
    // Feeds one event into the world's input; true when it was an input event it used.
    bool Handle(World& world, const SDL_Event& event, const Letterbox& box, int32_t windowWidth,
                int32_t windowHeight);

private:
    int32_t FingerSlot(SDL_FingerID id, bool claim);
    std::array<SDL_FingerID, Input::MAX_TOUCHES> fingerIds{};
    std::array<bool, Input::MAX_TOUCHES> fingerUsed{};
    bool mouseHeld = false;
};

}  // namespace bh::window
