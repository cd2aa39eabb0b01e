// The window's input driver for a scenario: the scenario's hand pressed through the window's finger
// (SDL mouse, key and text events pushed into the window's queue, which the window turns into
// touches like any click), as the window's input source. Owns no decision of what to press.
#pragma once

#include <memory>

#include "play/Scenarios.h"
#include "window/Finger.h"
#include "window/GameLink.h"

namespace bh {

class FingerHand final : public Hand {
public:
    explicit FingerHand(window::Finger& f) : finger(f) {}
    void Down(Vector2 screen) override { finger.Down(screen); }
    void Up(Vector2 screen) override { finger.Up(screen); }
    void Back(bool down) override;
    void Type(std::string_view utf8) override { finger.Type(utf8); }

private:
    window::Finger& finger;
};

class ScenarioInput final : public window::InputSource {
public:
    explicit ScenarioInput(std::unique_ptr<Scenario> s) : scenario(std::move(s)) {}
    void Act(World& world, window::Finger& finger) override;
    const Scenario& Played() const { return *scenario; }

private:
    std::unique_ptr<Scenario> scenario;
};

}  // namespace bh
