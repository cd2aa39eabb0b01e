/*
 * Starts the SDL subsystems and SDL_ttf as one unit, undoing the first when the second fails, and
 * closes them when the holder goes.
 */
#include "window/SdlHandles.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

namespace bh::window {

bool SdlSession::Start(uint32_t which, std::string& error) {
    if (SDL_InitSubSystem(which) != 0) {
        error = std::string("SDL cannot start: ") + SDL_GetError();
        return false;
    }
    if (TTF_Init() != 0) {
        error = std::string("SDL_ttf cannot start: ") + TTF_GetError();
        SDL_QuitSubSystem(which);
        return false;
    }
    IMG_Init(IMG_INIT_PNG);
    subsystems = which;
    // Set last, so after a failed Start the destructor has nothing to undo.
    started = true;
    return true;
}

SdlSession::~SdlSession() {
    if (!started) return;
    TTF_Quit();
    SDL_QuitSubSystem(subsystems);
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

}  // namespace bh::window
