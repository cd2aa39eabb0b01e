#include "play/Hand.h"

#include "engine/TextInput.h"

namespace bh {

void TouchHand::Down(Vector2 screen) { world.TouchInput().PointerDown(FINGER, screen); }

void TouchHand::Up(Vector2 screen) { world.TouchInput().PointerUp(FINGER, screen); }

void TouchHand::Back(bool down) {
    if (down && world.Keyboard().WantsText()) {
        world.Keyboard().Blur();
        return;
    }
    world.TouchInput().SetBackKey(down);
}

void TouchHand::Type(std::string_view utf8) { world.Keyboard().Type(utf8); }

}  // namespace bh
