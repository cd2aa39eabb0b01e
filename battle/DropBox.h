// One queued gold entry: what a killed army owes to one of the gold boxes it throws. The battle
// manager queues five per kill and pays the oldest to each box collected; only `count`, the gold of
// the whole kill, decides the pay. It holds no behaviour of its own.
#pragma once

#include <cstdint>

#include "core/Enums.h"

namespace bh {

struct DropBox {
    DropBox(ObjectPoolType t, EffectSoundType s, int64_t c) : sound(s), type(t), count(c) {}

    EffectSoundType sound;
    ObjectPoolType type;
    int64_t count;
};

}  // namespace bh
