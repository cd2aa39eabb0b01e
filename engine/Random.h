// The world's seeded random source. Every draw of the game goes through one instance owned by the
// world, so a run is reproducible from its seed on any machine: the generator (xoshiro128**) and
// the mapping to ranges are our own code, not the standard library's unspecified distributions.
// Ranges follow the game's conventions: integer ranges exclude the maximum, float ranges include it.
#pragma once

#include <array>
#include <cstdint>

namespace bh {

class Random {
public:
    explicit Random(uint64_t seed = 0) { Seed(seed); }
    void Seed(uint64_t seed);

    // Uniform integer in [minInclusive, maxExclusive); minInclusive when the range is empty.
    int32_t Range(int32_t minInclusive, int32_t maxExclusive);
    // Uniform float in [minInclusive, maxInclusive].
    float Range(float minInclusive, float maxInclusive);
    // Uniform float in [0, 1].
    float Value();

    uint32_t NextUInt();

private:
    std::array<uint32_t, 4> state{};
};

}  // namespace bh
