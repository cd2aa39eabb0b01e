// A start-up error of the window shown where a player who started the game from a desktop sees
// it: SDL's simple message box. Owns nothing else; the same line also goes to the error stream.
#pragma once

#include <string>

namespace bh::window {

// Shows `line` in a modal message box and returns when it is closed; returns at once (false) when
// there is no display to show it on.
bool ShowErrorBox(const std::string& line);

}  // namespace bh::window
