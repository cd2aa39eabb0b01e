// Read before every file of the browser build: emscripten's C library defines PAGE_SIZE as a macro,
// a name the game also uses for a constant of its own. Owns nothing else.
#pragma once

#include <climits>
#undef PAGE_SIZE
