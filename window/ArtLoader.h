// Loads the game's art (read from its cache, or painted) on a thread of its own from the moment it
// is made, so that the reading overlaps the window's and the renderer's start. It owns that thread
// until the art is taken; it draws nothing and keeps nothing once the art is handed over.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "window/SpriteSource.h"

namespace bh::window {

class ArtLoader {
public:
    ArtLoader();
    ~ArtLoader();
    ArtLoader(const ArtLoader&) = delete;
    ArtLoader& operator=(const ArtLoader&) = delete;

    // Waits for the load and hands over the art; null with `error` when it failed (or was taken).
    // The painting uses SDL_ttf: until this returns, nothing else may open or draw with a font.
    std::unique_ptr<SpriteSource> Take(std::string& error);

private:
    std::thread thread;
    std::unique_ptr<SpriteSource> art;
    std::string failure;
    bool started = false, taken = false;
};

}  // namespace bh::window
