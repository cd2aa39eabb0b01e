// The battlefield's backdrop: the single holder of the background sprite (a random normal
// background per battle, the evolution background for evolution battles) and of the overlay shown
// while boost mode runs. It decides nothing itself; the battle manager and the monster call it.
#pragma once

#include "engine/Engine.h"

namespace bh {

class Background : public Behaviour {
public:
    static Background* Instance() { return instance; }

    SpriteRenderer* spriteRenderer = nullptr;
    GameObject* boost = nullptr;

    void BoostBack(bool active);
    // backSprites[r] of the sprite manager, r uniform in 1 .. count - 1.
    void SetCurrentBack();
    void SetEvolutionBack();

protected:
    void Awake() override;
    void OnDestroy() override;

private:
    static inline Background* instance = nullptr;
};

}  // namespace bh
