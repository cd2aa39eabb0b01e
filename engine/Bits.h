// Bits: the slot bit sets the World and its physics keep beside their registries (one bit per slot
// of a list, set while the entry takes part). Only setting and visiting; the lists are the owners'.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bh {

inline void SetBit(std::vector<uint64_t>& bits, std::size_t slot, bool on) {
    const uint64_t bit = uint64_t{1} << (slot % 64);
    if (on)
        bits[slot / 64] |= bit;
    else
        bits[slot / 64] &= ~bit;
}

// Each set bit's slot, in order; the bits are not changed while this runs.
template <typename Visit>
void ForEachBit(const std::vector<uint64_t>& bits, Visit&& visit) {
    for (std::size_t w = 0; w < bits.size(); ++w)
        for (uint64_t word = bits[w]; word; word &= word - 1)
            visit(w * 64 + static_cast<std::size_t>(std::countr_zero(word)));
}

}  // namespace bh
