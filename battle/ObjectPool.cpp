#include "battle/ObjectPool.h"

#include <string>

#include "engine/Log.h"

namespace bh {
namespace {
// Indexed by the number of ObjectPoolType, so the order must follow the enum, and a kind added
// before Max needs its name here.
constexpr std::string_view EFFECT_NAMES[] = {"Fire", "Hit", "Destroy", "Gold"};
constexpr Vector3 FLOATING_TEXT_OFFSET{10, 0, 0};
}  // namespace

GameObject* ObjectPool::MakeInactive(World& world, std::string_view path, GameObject* parent,
                                     bool worldPositionStays) {
    // Inside one batch the instance is switched off before anything wakes, so it neither runs its
    // enable step nor draws a random number until it is first taken.
    world.BeginBatch();
    GameObject* made = world.Instantiate(path);
    if (made) {
        made->SetActive(false);
        if (parent) made->transform.SetParent(&parent->transform, worldPositionStays);
    }
    // Reached after a failed instantiation too, so the batch is closed on both paths.
    world.EndBatch();
    return made;
}

// With entries 0 and 2 active it returns entry 1, so freed objects at the front are reused first.
GameObject* ObjectPool::FirstInactive(const std::vector<GameObject*>& list) {
    for (GameObject* o : list)
        if (!o->ActiveSelf()) return o;
    return nullptr;
}

ObjectPool::HitEffect::HitEffect(ObjectPoolType index, int32_t makeCount, GameObject& parent) : effectType(index) {
    const std::string_view name = EFFECT_NAMES[static_cast<std::size_t>(ToIndex(index))];
    const std::string path = "Effect/" + std::string(name);
    hitEffect.reserve(static_cast<std::size_t>(makeCount));
    for (int32_t i = 0; i < makeCount; ++i) {
        GameObject* o = MakeInactive(parent.world, path, &parent, false);
        // The first failure ends the filling; the pool stays short or empty, and PlayHit simply
        // runs out sooner.
        if (!o) return;
        o->name = name;
        hitEffect.push_back(o);
    }
}

GameObject* ObjectPool::HitEffect::PlayHit() {
    GameObject* o = FirstInactive(hitEffect);
    if (o) o->SetActive(true);
    return o;
}

void ObjectPool::Awake() { instance = this; }

void ObjectPool::OnDestroy() {
    // A pool that another one has since replaced in Awake must not clear the newer pointer.
    if (instance == this) instance = nullptr;
}

void ObjectPool::Start() {
    // Must precede the filling, which dereferences effectParent.
    if (!effectParent) effectParent = &Object();
    if (!attackTypeParent) attackTypeParent = &Object();
    hitEffect_List.reserve(static_cast<std::size_t>(ToIndex(ObjectPoolType::Max)));
    // Kinds are appended in enum order, which lets PlayEffect use the kind as the list index.
    for (int32_t kind = 0; kind < ToIndex(ObjectPoolType::Max); ++kind)
        hitEffect_List.emplace_back(static_cast<ObjectPoolType>(kind), maxEffectCount, *effectParent);
    if (maxEffectCount > 0) {
        World& world = GetWorld();
        floatingTextList.reserve(static_cast<std::size_t>(maxEffectCount));
        goldTextList.reserve(static_cast<std::size_t>(maxEffectCount));
        for (int32_t i = 0; i < maxEffectCount; ++i)
            if (GameObject* o = MakeInactive(world, "Effect/FloatingText", textParent, false))
                floatingTextList.push_back(o);
        for (int32_t i = 0; i < maxEffectCount; ++i)
            if (GameObject* o = MakeInactive(world, "Effect/GoldText", goldTextParent, false)) goldTextList.push_back(o);
    }
    MakeAttackTypePool("Zigzag", zigzag_list);
    MakeAttackTypePool("BothSides", bothsides_list);
    MakeAttackTypePool("Cyclone", cyclone_list);
    MakeAttackTypePool("Fragmentation", fragmentation_list);
    MakeAttackTypePool("Shelling", shelling_list);
    MakeAttackTypePool("StrongPush", strongPush_list);
    // Set even if a missing resource left a pool short: it tells that the filling ran, not that
    // each list holds maxEffectCount objects.
    filled = true;
}

void ObjectPool::MakeAttackTypePool(std::string_view attack_name, std::vector<GameObject*>& attack_list) {
    World& world = GetWorld();
    GameObject& holder = world.CreateObject(std::string(attack_name));
    // The holder groups one kind's projectiles; it and they keep their world position when
    // attached, unlike the effects and texts.
    holder.transform.SetParent(attackTypeParent ? &attackTypeParent->transform : nullptr, true);
    const std::string path = "AttackType/" + std::string(attack_name);
    attack_list.reserve(static_cast<std::size_t>(maxEffectCount));
    for (int32_t i = 0; i < maxEffectCount; ++i) {
        GameObject* o = MakeInactive(world, path, &holder, true);
        if (!o) {
            Log::Error("the projectile pool '" + std::string(attack_name) + "' stays short: no resource '" + path + "'");
            return;
        }
        attack_list.push_back(o);
    }
}

GameObject* ObjectPool::PlayEffect(ObjectPoolType index) {
    const auto i = static_cast<std::size_t>(ToIndex(index));
    // A negative kind turns into a huge unsigned index, so this one comparison rejects it along
    // with Max and calls made before the filling.
    return i < hitEffect_List.size() ? hitEffect_List[i].PlayHit() : nullptr;
}

GameObject* ObjectPool::GetFloatingText(Vector3 pos) {
    GameObject* o = FirstInactive(floatingTextList);
    if (!o) return nullptr;
    o->SetActive(true);
    // A request at (1000, 400, 0) is placed at (1010, 400, 0).
    o->transform.SetPosition(pos + FLOATING_TEXT_OFFSET);
    return o;
}

GameObject* ObjectPool::GetGoldText() {
    GameObject* o = FirstInactive(goldTextList);
    if (o) o->SetActive(true);
    return o;
}

}  // namespace bh
