// Colours of the online screens as the artwork gives them: bytes 0 to 255 per channel, turned
// into the engine's colour of floats 0 to 1. Owns only the conversion; which colour goes where
// belongs to each screen.
#pragma once

#include <cstdint>

#include "engine/Math.h"

namespace bh {

constexpr Color Color32(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return {static_cast<float>(r) / 255.0f, static_cast<float>(g) / 255.0f, static_cast<float>(b) / 255.0f,
            static_cast<float>(a) / 255.0f};
}

}  // namespace bh
