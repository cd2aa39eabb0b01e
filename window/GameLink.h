// What the window drivers need from the game, handed in by the program: how a world is started
// and closed (the preferences lent and taken back, the scenes registered, the first one loaded),
// where the sound clips are, and the save figures it prints. And the generic input source a
// driver asks once per frame before the world steps (the program's scripted players). The window
// knows nothing of the game beyond these.
#pragma once

#include <cstdint>
#include <filesystem>
#include <iosfwd>

#include "engine/Engine.h"

namespace bh::window {

class Finger;

class GameLink {
public:
    virtual ~GameLink() = default;
    // A fresh world: lends it the preferences, registers the scenes and loads the first one.
    virtual void Begin(World& world) = 0;
    // The world is about to go: takes the preferences back.
    virtual void End(World& world) = 0;
    virtual std::filesystem::path AudioDir() const = 0;
    // Saves written so far (0 before the game's data exists), for the figures.
    virtual int32_t SavesWritten() const = 0;
    // The lines about the save printed when the window closes.
    virtual void PrintSaves(std::ostream& out) const = 0;
};

// One decision per frame, before the world steps, acted only through the finger.
class InputSource {
public:
    virtual ~InputSource() = default;
    virtual void Act(World& world, Finger& finger) = 0;
};

}  // namespace bh::window
