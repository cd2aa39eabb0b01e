// A gold box on the battlefield, taken from the effect pool by a killed army's throw. It falls for
// 0.2 s, rests, and is collected once (a tap, a drag across it, or the automatic collection at the
// next army's spawn): it then credits the gold the battle manager assigned it and returns to the
// pool. What it pays is decided by the battle manager's gold queue, not here.
#pragma once

#include <cstdint>

#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

class Box : public Behaviour {
public:
    static constexpr float FALL_TIME = 0.2f;
    static constexpr float FALL_GRAVITY = 2;

    Box();

    Rigidbody2D* body2d = nullptr;
    DropItemType itemType = DropItemType::Gold;  // set in the asset
    SpriteRenderer* spriteRen = nullptr;
    int64_t goldAmount = 0;
    BoxCollider2D* col = nullptr;

    // The automatic collection: a gold box asks the battle manager to pay and collect it.
    void CheckAutoCollect(bool active);
    // Collects the box paying `amount`: sound, quest count, collider off, then AddGold.
    void MoveBox(int64_t amount);
    void AddGold();
    void StopMove();

protected:
    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace bh
