// Starts its object's animation at a random phase, so that several copies of one animated object
// do not move in step: when first run it sets the animator's float parameter "Offset" to a draw
// from the world's seeded random source, uniform in [0, 1]. How the clip uses "Offset" is the
// asset's business.
#pragma once

#include "engine/Engine.h"

namespace bh {

class Robot : public Behaviour {
public:
    static constexpr const char* OFFSET_PARAMETER = "Offset";

protected:
    void Start() override;
};

}  // namespace bh
