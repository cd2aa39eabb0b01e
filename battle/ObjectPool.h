// The owner of every short-lived battle object: 50 projectiles of each of the six attack kinds, 50
// of each of the four effect kinds (fire, hit, destroy, gold box), 50 damage numbers and 50 gold
// labels, all instantiated once from their resources when the pool first runs and never during
// play. An object is taken by activating the first inactive one (a linear scan from the start) and
// returned by deactivating it; the pool does not decide what the objects do.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/Enums.h"
#include "engine/Engine.h"

namespace bh {

class ObjectPool : public Behaviour {
public:
    static ObjectPool* Instance() { return instance; }

    // One effect pool: the instances of "Effect/<kind>".
    struct HitEffect {
        HitEffect(ObjectPoolType index, int32_t makeCount, GameObject& parent);
        std::vector<GameObject*> hitEffect;
        ObjectPoolType effectType;
        // The first inactive effect, now active; null when all are in use.
        GameObject* PlayHit();
    };

    int32_t maxEffectCount = 50;
    std::vector<HitEffect> hitEffect_List;  // by ObjectPoolType: Fire, Hit, Destroy, Gold
    std::vector<GameObject*> floatingTextList;
    std::vector<GameObject*> goldTextList;
    std::vector<GameObject*> zigzag_list, strongPush_list, shelling_list, fragmentation_list, cyclone_list,
        bothsides_list;
    GameObject* textParent = nullptr;
    GameObject* goldTextParent = nullptr;
    GameObject* goodsTextParent = nullptr;  // set in the scene; the pools do not use it
    GameObject* attackTypeParent = nullptr;
    GameObject* effectParent = nullptr;

    // Null when every effect of that kind is in use.
    GameObject* PlayEffect(ObjectPoolType index);
    // Active and placed at `pos` + (10, 0, 0), in canvas pixels; null when every number is in use.
    GameObject* GetFloatingText(Vector3 pos);
    GameObject* GetGoldText();
    std::vector<GameObject*>& GetZigzag() { return zigzag_list; }
    std::vector<GameObject*>& GetStrongPush() { return strongPush_list; }
    std::vector<GameObject*>& GetShelling() { return shelling_list; }
    std::vector<GameObject*>& GetFragmentation() { return fragmentation_list; }
    std::vector<GameObject*>& GetCyclone() { return cyclone_list; }
    std::vector<GameObject*>& GetBothSides() { return bothsides_list; }
    void MakeAttackTypePool(std::string_view attack_name, std::vector<GameObject*>& attack_list);

    // Every pool has been filled (the first run happened).
    bool IsFilled() const { return filled; }

    // An inactive instance of a resource, attached under `parent`: made asleep, so it first wakes
    // when the pool hands it out.
    static GameObject* MakeInactive(World& world, std::string_view path, GameObject* parent, bool worldPositionStays);

protected:
    void Awake() override;
    void Start() override;
    void OnDestroy() override;

private:
    static GameObject* FirstInactive(const std::vector<GameObject*>& list);

    static inline ObjectPool* instance = nullptr;
    bool filled = false;
};

}  // namespace bh
