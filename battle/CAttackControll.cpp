/*
 * Picks a resting projectile from a pool it does not own and sends it off. The constructor looks
 * up each projectile's move component once, and Attack relies on both lists sharing the same
 * index.
 */
#include "battle/CAttackControll.h"

#include "battle/CAttackMove.h"

namespace bh {

CAttackControll::CAttackControll(std::vector<GameObject*>* pool) : monster_List(pool) {
    if (!monster_List) return;
    cAttackMove.reserve(monster_List->size());
    for (GameObject* o : *monster_List) cAttackMove.push_back(o->GetComponent<CAttackMove>());
}

void CAttackControll::Attack(bool buff, int32_t monterNumber) const {
    if (!monster_List) return;
    // Projectiles added to the pool after construction have no cached component and are not
    // launched.
    for (std::size_t i = 0; i < monster_List->size() && i < cAttackMove.size(); ++i) {
        GameObject* projectile = (*monster_List)[i];
        if (projectile->ActiveSelf()) continue;
        // Activation resets the flight and its base scale, which SetSprite then builds on, so it
        // must come first.
        projectile->SetActive(true);
        if (cAttackMove[i]) cAttackMove[i]->SetSprite(buff, static_cast<int32_t>(i) + 1, monterNumber);
        return;
    }
}

}  // namespace bh
