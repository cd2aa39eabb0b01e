#include "window/EventInput.h"
#include "engine/TextInput.h"

#include <algorithm>
#include <cmath>

namespace bh::window {

Letterbox Letterbox::Fit(int32_t windowWidth, int32_t windowHeight) {
    Letterbox box;
    if (windowWidth <= 0 || windowHeight <= 0) return box;
    // The smaller ratio wins so that the whole screen fits, and the space left over is split into
    // equal bars. If the screen were 1000 by 500, a 1000 by 1000 window would give scale 1 and
    // bars of 250 above and below.
    const float scale = std::min(static_cast<float>(windowWidth) / Camera::SCREEN_WIDTH,
                                 static_cast<float>(windowHeight) / Camera::SCREEN_HEIGHT);
    box.w = Camera::SCREEN_WIDTH * scale;
    box.h = Camera::SCREEN_HEIGHT * scale;
    box.x = (static_cast<float>(windowWidth) - box.w) / 2;
    box.y = (static_cast<float>(windowHeight) - box.h) / 2;
    return box;
}

Vector2 Letterbox::ToScreen(float windowX, float windowY) const {
    const float sx = (windowX - x) / w * Camera::SCREEN_WIDTH;
    const float sy = (windowY - y) / h * Camera::SCREEN_HEIGHT;
    // SDL counts y down from the top, the game up from the bottom, so the box's top edge becomes
    // SCREEN_HEIGHT. Clamping puts a press on the bars at the nearest screen edge.
    return {std::clamp(sx, 0.0f, Camera::SCREEN_WIDTH),
            std::clamp(Camera::SCREEN_HEIGHT - sy, 0.0f, Camera::SCREEN_HEIGHT)};
}

SDL_FPoint Letterbox::ToWindow(Vector2 screen) const {
    return {x + screen.x / Camera::SCREEN_WIDTH * w,
            y + (Camera::SCREEN_HEIGHT - screen.y) / Camera::SCREEN_HEIGHT * h};
}

SDL_Rect Letterbox::Rect() const {
    return {static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
            static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h))};
}

void HandOnTypedText(World& world, const TypedText& typed) {
    TextInput& keyboard = world.Keyboard();
    switch (typed.kind) {
        case TypedText::Kind::Text: keyboard.Type(typed.text); break;
        case TypedText::Kind::Editing: keyboard.SetComposition(typed.text); break;
        case TypedText::Kind::Backspace: keyboard.Backspace(); break;
        case TypedText::Kind::Return: keyboard.Submit(); break;
    }
}

int32_t EventInput::FingerSlot(SDL_FingerID id, bool claim) {
    // Slot 0 belongs to the mouse; touch fingers take 1..9.
    for (std::size_t i = 1; i < fingerIds.size(); ++i)
        if (fingerUsed[i] && fingerIds[i] == id) return static_cast<int32_t>(i);
    // A move or lift of a finger that got no slot at its press stays ignored, even if a slot has
    // since come free.
    if (!claim) return -1;
    for (std::size_t i = 1; i < fingerIds.size(); ++i)
        if (!fingerUsed[i]) {
            fingerUsed[i] = true;
            fingerIds[i] = id;
            return static_cast<int32_t>(i);
        }
    return -1;
}

bool EventInput::Handle(World& world, const SDL_Event& e, const Letterbox& box, int32_t windowWidth,
                        int32_t windowHeight) {
    Input& input = world.TouchInput();
    switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            // SDL can also report touches as mouse events under this id; accepting them would
            // press twice, as slot 0 and as the finger's slot.
            if (e.button.button != SDL_BUTTON_LEFT || e.button.which == SDL_TOUCH_MOUSEID) return false;
            mouseHeld = true;
            input.PointerDown(0,
                              box.ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            return true;
        case SDL_MOUSEMOTION:
            if (!mouseHeld || e.motion.which == SDL_TOUCH_MOUSEID) return false;
            input.PointerMove(0,
                              box.ToScreen(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y)));
            return true;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || !mouseHeld || e.button.which == SDL_TOUCH_MOUSEID)
                return false;
            mouseHeld = false;
            input.PointerUp(0, box.ToScreen(static_cast<float>(e.button.x), static_cast<float>(e.button.y)));
            return true;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            const int32_t slot = FingerSlot(e.tfinger.fingerId, e.type == SDL_FINGERDOWN);
            if (slot < 0) return false;
            // Touch coordinates come as fractions of the window, so 0.5 in a window 800 wide is
            // pixel 400.
            const Vector2 at = box.ToScreen(e.tfinger.x * static_cast<float>(windowWidth),
                                            e.tfinger.y * static_cast<float>(windowHeight));
            if (e.type == SDL_FINGERDOWN) input.PointerDown(slot, at);
            if (e.type == SDL_FINGERMOTION) input.PointerMove(slot, at);
            if (e.type == SDL_FINGERUP) {
                input.PointerUp(slot, at);
                // Freed only once the lift has gone out under this slot; the next new finger may
                // then take it.
                fingerUsed[static_cast<std::size_t>(slot)] = false;
            }
            return true;
        }
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK) {
                // While a field is being typed in, the back key only ends the typing.
                if (e.type == SDL_KEYDOWN && world.Keyboard().WantsText()) {
                    // The release that follows still goes to SetBackKey, as false, with no press
                    // before it.
                    world.Keyboard().Blur();
                    return true;
                }
                input.SetBackKey(e.type == SDL_KEYDOWN);
                return true;
            }
            if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE) {
                HandOnTypedText(world, {TypedText::Kind::Backspace, {}, 0});
                return true;
            }
            if (e.type == SDL_KEYDOWN &&
                (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)) {
                HandOnTypedText(world, {TypedText::Kind::Return, {}, 0});
                return true;
            }
            return false;
        case SDL_TEXTINPUT:
            HandOnTypedText(world, {TypedText::Kind::Text, e.text.text, 0});
            return true;
        case SDL_TEXTEDITING:
            HandOnTypedText(world, {TypedText::Kind::Editing, e.edit.text, e.edit.start});
            return true;
        default:
            return false;
    }
}

}  // namespace bh::window
