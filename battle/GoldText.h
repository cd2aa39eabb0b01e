// The pooled "+gold" label that pops up where a gold box was collected: it shows the amount with
// thousands grouped and hides itself (back to the pool) half a second after it was shown. The pay
// itself happens elsewhere (the battle manager pays the box).
#pragma once

#include <cstdint>

#include "engine/Engine.h"

namespace bh {

class GoldText : public Behaviour {
public:
    static constexpr float SHOW_TIME = 0.5f;

    float disapearTime = 0;
    Text* text = nullptr;

    void SetText(int64_t value);

protected:
    void Awake() override;
    void OnEnable() override;
    void Update() override;
};

}  // namespace bh
