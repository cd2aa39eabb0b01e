/*
 * Shows SDL's error box with no parent, so no window need exist.
 */
#include "window/ErrorBox.h"

#include <SDL.h>

namespace bh::window {

bool ShowErrorBox(const std::string& line) {
    return SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "Brinehulk", line.c_str(), nullptr) == 0;
}

}  // namespace bh::window
