// A pooled one-shot effect (hit spark, explosion, fire): it plays its animator's clip from the start
// each time the pool activates it and returns itself to the pool, by deactivating, once the clip
// reaches 0.95 of its length. Where it appears is the caller's business.
#pragma once

#include "engine/Engine.h"

namespace bh {

class Effect : public Behaviour {
public:
    static constexpr float HIDE_AT = 0.95f;

    Animator* ani = nullptr;

protected:
    void Awake() override;
    void Update() override;
};

}  // namespace bh
