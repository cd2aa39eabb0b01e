/*
 * Turns hits into damage, one per frame. Hit only queues an action, and Update takes the oldest
 * and runs it, which computes the damage, shows the number and lowers the health. Reaching zero
 * health calls Die, whose flag makes Hit refuse further ones. The queue is a ring buffer that
 * keeps its storage, so it allocates for its slots only when it grows.
 */
#include "battle/Enemy.h"

#include "battle/BattleManager.h"
#include "battle/FloatingText.h"
#include "battle/ObjectPool.h"
#include "core/DefineConst.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StatusManager.h"

namespace bh {
namespace {
constexpr float OWNED_MONSTER_BONUS = 0.005f;  // per owned monster
constexpr float CRITICAL_BASE = 2;
}  // namespace

void ActionQueue::Push(std::function<void()> action) {
    if (count == ring.size()) {
        // Grow, unrolling the ring so the oldest comes first.
        std::vector<std::function<void()>> grown(ring.empty() ? 8 : ring.size() * 2);
        // With 8 slots full and head at 6, slots 6, 7, 0 and so on move to 0, 1, 2; the new action
        // then goes to slot 8 of 16.
        for (std::size_t i = 0; i < count; ++i) grown[i] = std::move(ring[(head + i) % ring.size()]);
        ring = std::move(grown);
        head = 0;
    }
    ring[(head + count) % ring.size()] = std::move(action);
    ++count;
}

// The queue must not be empty: the modulo needs slots and count would wrap below zero. Emptying
// the slot frees what the action captured.
std::function<void()> ActionQueue::Pop() {
    std::function<void()> action = std::move(ring[head]);
    ring[head] = nullptr;
    head = (head + 1) % ring.size();
    --count;
    return action;
}

void ActionQueue::Clear() {
    for (auto& a : ring) a = nullptr;
    head = count = 0;
}

void Enemy::CollectParts() {
    spriteRen.clear();
    for (Transform* child : GetTransform().Children()) child->gameObject.GetComponentsInChildren(spriteRen, true);
    if (!spriteRen.empty()) materialDefault = spriteRen[0]->material;
    materialWhite = GetWorld().GetMaterial("WhiteFlash");
    startX = GetTransform().Position().x;
    enemyAnim = Object().GetComponent<Animator>();
}

void Enemy::CurrentHp(int64_t value) {
    currentHp = value <= 0 ? 0 : value;
    // The division is done in double because the 64-bit health values can exceed what a float
    // holds exactly. A maximum of zero shows an empty bar.
    if (hpImage)
        hpImage->fillAmount =
            maxHp != 0 ? static_cast<float>(static_cast<double>(currentHp) / static_cast<double>(maxHp)) : 0.0f;
    // Die is called each time a value of zero or less is set, not just the first time.
    if (value <= 0) Die();
}

void Enemy::Hit(Vector3 hitPos, bool critical) {
    if (isDie) return;
    hitPosition = hitPos;
    isCritical = critical;
    isHit = true;
    // The critical flag is captured by value, since later hits may overwrite isCritical before
    // this one's turn comes.
    qAction.Push([this, critical] {
        isCritical = critical;
        HitCount();
    });
}

int64_t Enemy::HitDamage(bool critical, FloatingTextType& type) {
    // The player data must exist here; the other managers may be absent and then add nothing.
    const GameDataManager& data = *GameDataManager::Instance();
    const BattleManager* battle = BattleManager::Instance();
    const StatusManager* status = battle && battle->statusManager ? battle->statusManager : StatusManager::Instance();
    const GameController* controller = GameController::Instance();
    const bool damageBuff = battle && battle->isBuffDamage;
    const float owned = static_cast<float>(battle ? battle->CheckHaveMonsterCount() : 0);

    int64_t damage = data.LoadUpgradeDamage();
    // The owned-monster bonus applies to the upgrade damage alone, before the monster's flat
    // damage is added. With 1000 damage, 100 owned and 100 flat, the sum is 1000 + 500 + 100 =
    // 1600.
    damage += static_cast<int64_t>(owned * OWNED_MONSTER_BONUS * static_cast<float>(damage));
    damage += status ? status->LoadMonsterDMG() : 0;
    if (critical || (controller && controller->isBoostAutoAttack)) {
        const int32_t criticalDamage = status ? status->LoadMonsterCD() + status->LoadUpgradeCD() : 0;
        // The bonus is a percentage on top of double damage: 50 gives a factor of 2.5, so 1600
        // becomes 4000. The damage buff multiplies after that, but the number keeps its critical
        // look.
        const float multiplier = static_cast<float>(criticalDamage) * 0.01f + CRITICAL_BASE;
        damage = static_cast<int64_t>(static_cast<float>(damage) * multiplier);
        if (damageBuff) damage = static_cast<int64_t>(static_cast<float>(damage) * DefineConst::BUFF_ADD_DAMAGE);
        type = FloatingTextType::Critical;
    } else if (damageBuff) {
        damage = static_cast<int64_t>(static_cast<float>(damage) * DefineConst::BUFF_ADD_DAMAGE);
        type = FloatingTextType::Buff;
    } else {
        type = FloatingTextType::Damage;
    }
    return damage;
}

void Enemy::HitCount() {
    FloatingTextType type = FloatingTextType::Damage;
    dmg = HitDamage(isCritical, type);
    const Vector3 at = RandomPosition();
    const Vector3 screen = mainCamera ? mainCamera->WorldToScreenPoint(at) : at;
    if (ObjectPool* pool = ObjectPool::Instance())
        if (GameObject* number = pool->GetFloatingText({screen.x, screen.y, 0}))
            if (auto* text = number->GetComponent<FloatingText>()) text->SetText(dmg, type);
    // Comes after the number is shown, because this call may end in Die. The number shows the full
    // damage even when less health was left.
    CurrentHp(CurrentHp() - dmg);
}

void Enemy::Die() { isDie = true; }

Vector3 Enemy::RandomPosition() {
    const Vector3 p = GetTransform().Position();
    Random& random = GetWorld().RandomSource();
    // The number appears up to 1 unit left of the enemy, and from 0.3 below to 0.5 above it, so
    // that successive numbers spread out.
    const float x = random.Range(p.x - 1, p.x);
    const float y = random.Range(p.y - 0.3f, p.y + 0.5f);
    randomPos = {x, y, p.z};
    return randomPos;
}

void Enemy::Update() {
    if (qAction.Empty()) return;
    // The action is moved out of the ring before it runs, so it may itself queue another. Five
    // hits in one frame take five frames to land.
    std::function<void()> action = qAction.Pop();
    action();
}

}  // namespace bh
