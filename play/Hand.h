// How a scripted player touches the game: the one seam between its decisions and an input driver.
// A player presses and releases one finger at screen points (1280 x 720, origin bottom-left),
// holds the back key and types text into the focused field; it never writes the game's state.
// Two drivers: the engine's touches (play/TouchHand.h: headless and the simulator) and SDL events
// pushed into the window's queue (the program's wiring). Owns no decision of what to press.
#pragma once

#include <string_view>

#include "engine/Engine.h"

namespace bh {

class Hand {
public:
    virtual ~Hand() = default;
    virtual void Down(Vector2 screen) = 0;
    virtual void Up(Vector2 screen) = 0;
    virtual void Back(bool down) = 0;
    // Text as an input method commits it.
    virtual void Type(std::string_view utf8) = 0;
};

// The engine's touches: finger 0 of the world's touch input, its back key and its keyboard, as a
// device would feed them; they take effect in the world's next step.
class TouchHand final : public Hand {
public:
    explicit TouchHand(World& w) : world(w) {}
    void Down(Vector2 screen) override;
    void Up(Vector2 screen) override;
    // As on a device, the back key pressed while a field is typed in only ends the typing.
    void Back(bool down) override;
    void Type(std::string_view utf8) override;

    static constexpr int32_t FINGER = 0;

private:
    World& world;
};

}  // namespace bh
