/*
 * Carries the normal battle's enemy from spawn to death and on to the next spawn. SetArmy gives it
 * health and looks; Die then splits. A normal kill queues the gold, moves the wave on and leaves
 * the next army to ThrowItemBox. A boss kill stops the game, books the reward and goes on in
 * GetClearReward, the popup's callback. On both paths OnNextWave is raised before
 * BattleManager::SetEnemyHp is called, because that call reads the new stage and boss flag, and
 * SetArmy then reads the same flag.
 */
#include "battle/ArmyManager.h"

#include <algorithm>
#include <string>

#include "battle/BattleManager.h"
#include "battle/Buff.h"
#include "battle/ObjectPool.h"
#include "core/DefineConst.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/SpriteManager.h"
#include "core/StatusManager.h"
#include "ui/AudioManager.h"
#include "ui/Tutorial.h"
#include "ui/UIManager.h"

namespace bh {
namespace {
constexpr int32_t BOSS_ITEM_AMOUNT = 2;
constexpr int32_t BOSS_DIAMOND_AMOUNT = 10;
constexpr int32_t DAMAGE_ITEM_LAST_ROLL = 32;  // 0..32 damage buff, 33..65 gold buff, 66..99 speed buff
constexpr int32_t GOLD_ITEM_LAST_ROLL = 65;

// Wraps the stage round the scale tables, so stage MAX_ARMY uses entry 0 again. Adding MAX_ARMY
// first keeps the index from going negative for stages down to -MAX_ARMY.
int32_t ScaleIndex(int32_t stage) { return (stage + DefineConst::MAX_ARMY) % DefineConst::MAX_ARMY; }
}  // namespace

// Both flash steps are registered under string names, so renaming a method does not change the
// name it is called by.
ArmyManager::ArmyManager() {
    RegisterMethod("SpriteHit", [this] { SpriteHit(); });
    RegisterMethod("ReturnColor", [this] { ReturnColor(); });
}

void ArmyManager::Awake() {
    instance = this;
    CollectParts();
    type = DropItemType::Diamond;
}

// Clears the shared pointer only while it still points here, so destroying an old army leaves a
// newer one registered.
void ArmyManager::OnDestroy() {
    if (instance == this) instance = nullptr;
}

// Expects the battle manager's boss flag, wave index and stage to be set already, since the timer,
// the wave display and the sprites are derived from them. Wave index 23, for example, is shown as
// 3 and 4.
void ArmyManager::SetArmy(int64_t health) {
    BattleManager& battle = *BattleManager::Instance();
    if (battle.isBoss && battle.battleMode == BattleMode::Comman) battle.EnableBossTimerUI(true);
    if (UIManager* ui = UIManager::Instance()) ui->UpdateWaveUI(battle.WaveIndex() / 10 + 1, battle.WaveIndex() % 10 + 1);
    if (enemyAnim) enemyAnim->SetTrigger("Spawn");
    // Opens the army to hits again: Hit and Die both return at once while isDie is set.
    isDie = false;
    SetAppearance(battle.isBoss, battle.Stage());
    maxHp = health;
    CurrentHp(health);
    if (GameController* controller = GameController::Instance()) controller->CheckAutoDrop();
}

void ArmyManager::SetAppearance(bool boss, int32_t stage) {
    const SpriteManager* sprites = SpriteManager::Instance();
    const int32_t k = ScaleIndex(stage);
    if (boss) {
        // Everything is hidden first, so with fewer than three sprites the boss wave shows none.
        for (SpriteRenderer* s : spriteRen) s->Object().SetActive(false);
        if (spriteRen.size() <= BOSS_SPRITE) return;
        SpriteRenderer& bossSprite = *spriteRen[BOSS_SPRITE];
        bossSprite.Object().SetActive(true);
        // Stages past the end of the table keep its last boss picture, whereas the scale index k
        // wraps round.
        const auto last = static_cast<int32_t>(DefineConst::BOSS_INDEX.size()) - 1;
        const auto bossIndex =
            static_cast<std::size_t>(DefineConst::BOSS_INDEX[static_cast<std::size_t>(std::clamp(stage, 0, last))]);
        if (sprites && bossIndex < sprites->armySprites.size()) bossSprite.sprite = sprites->armySprites[bossIndex];
        const float scale = DefineConst::ARMY_BOSS_SCALE[static_cast<std::size_t>(k)];
        bossSprite.GetTransform().SetLocalScale({scale, scale, 0});
    } else {
        const float scale = DefineConst::ARMY_SCALE[static_cast<std::size_t>(k)];
        // A boss wave leaves a single sprite active, so each one is switched on again here.
        for (SpriteRenderer* s : spriteRen) {
            s->Object().SetActive(true);
            if (sprites) s->sprite = sprites->GetArmySprite(stage);
            s->GetTransform().SetLocalScale({scale, scale, 0});
        }
    }
}

void ArmyManager::Hit(Vector3 hitPos, bool critical) {
    if (isDie) return;
    Enemy::Hit(hitPos, critical);
    if (enemyAnim) enemyAnim->SetTrigger("ArmyHit");
}

void ArmyManager::HitCount() {
    Enemy::HitCount();
    isHit = false;
}

// The isDie check keeps one kill from counting twice for the quest or paying twice.
void ArmyManager::Die() {
    if (isDie) return;
    Enemy::Die();
    if (enemyAnim) enemyAnim->SetTrigger("Die");
    if (onDofadeMonster.Count() > 0) onDofadeMonster.Raise();
    GameDataManager& data = *GameDataManager::Instance();
    ++data.dataInfo.questCount[ToIndex(QuestType::KillArmyCount)];
    // The qualified call bypasses this class's override, so the effect goes where the base class
    // puts it and not to a randomly picked soldier.
    if (ObjectPool* pool = ObjectPool::Instance())
        if (GameObject* effect = pool->PlayEffect(ObjectPoolType::Destroy))
            effect->transform.SetPosition(Enemy::RandomPosition());
    PlayEffect(EffectSoundType::Destroy);

    BattleManager& battle = *BattleManager::Instance();
    if (battle.isBoss) {
        // Lowering the flag also ends the boss countdown: its next step sees the flag down and
        // stops, where it would otherwise run out and cancel a boss already beaten.
        battle.isBoss = false;
        if (GameController* controller = GameController::Instance()) controller->isGameStop = true;
        BossDropItem();
    } else {
        // The payouts must be queued before the boxes fly, because a box collected while the queue
        // is empty pays 0.
        battle.SetBoxList();
        StartCoroutine(ThrowItemBox());
        // The wave number moves on now, while the next army waits for the boxes. Killing wave
        // index 8 sets index 9 and the boss flag here, and the boss itself appears when
        // ThrowItemBox ends.
        OnNextWave.Raise();
    }
    AdvanceTutorialFrom(TutorialState::Start);
}

// Each round waits even if the pool has no box to give, so the next army's arrival does not depend
// on the pool.
Routine ArmyManager::ThrowItemBox() {
    for (int32_t i = 0; i < BOXES_PER_KILL; ++i) {
        if (ObjectPool* pool = ObjectPool::Instance())
            if (GameObject* box = pool->PlayEffect(ObjectPoolType::Gold)) box->transform.SetPosition(RandomBoxPosition());
        co_await WaitForSeconds{BOX_INTERVAL};
    }
    SetArmy(BattleManager::Instance()->SetEnemyHp());
    AdvanceTutorialFrom(TutorialState::ArmyKill);
}

// With the army at x 2 and y 3, a box starts at x 0.7 to 3.7 and y 1.3.
Vector3 ArmyManager::RandomBoxPosition() {
    const Vector3 p = GetTransform().Position();
    randomPos = {GetWorld().RandomSource().Range(p.x - BOX_LEFT, p.x + BOX_RIGHT), p.y - BOX_DROP, p.z};
    return randomPos;
}

// The integer range leaves out its upper end, so the pick is a valid index. Sprites hidden on a
// boss wave can be picked too.
Vector3 ArmyManager::RandomPosition() {
    if (spriteRen.empty()) return Enemy::RandomPosition();
    const int32_t i = GetWorld().RandomSource().Range(0, static_cast<int32_t>(spriteRen.size()));
    randomPos = spriteRen[static_cast<std::size_t>(i)]->GetTransform().Position();
    return randomPos;
}

// Works out the gold and one extra reward, hands both to the popup, then books and saves them. The
// extra is diamonds unless the item roll succeeds.
void ArmyManager::BossDropItem() {
    PlayEffect(EffectSoundType::GetBox);
    GameDataManager& data = *GameDataManager::Instance();
    BattleManager& battle = *BattleManager::Instance();
    Random& random = GetWorld().RandomSource();
    const int32_t a = random.Range(0, 100);
    type = DropItemType::Diamond;
    // A boss pays five times the amount that a normal kill divides among its five boxes.
    int64_t gold = ArmyManager::BOXES_PER_KILL * data.LoadTotalGetGold();
    if (battle.isBuffGold) gold = static_cast<int64_t>(static_cast<float>(gold) * DefineConst::GOLDBUFF_AMOUNT);
    const float itemBonus = StatusManager::Instance() ? StatusManager::Instance()->LoadMonsterIB() : 0.0f;
    // The status bonus raises the base chance in percent of itself: base 30 with a bonus of 50
    // gives 45. The roll a runs from 0 to 99 and the comparison includes equality, so a threshold
    // of 30 passes for 0 to 30.
    const float threshold = battle.basicDropDiamond * (itemBonus * 0.01f + 1);
    int32_t amount = BOSS_DIAMOND_AMOUNT;
    if (threshold >= static_cast<float>(a)) {
        const int32_t d = random.Range(0, 100);
        type = d <= DAMAGE_ITEM_LAST_ROLL ? DropItemType::DamageBuffItem
               : d <= GOLD_ITEM_LAST_ROLL ? DropItemType::GoldBuffItem
                                          : DropItemType::SpeedBuffItem;
        amount = BOSS_ITEM_AMOUNT;
    }
    if (UIManager* ui = UIManager::Instance()) {
        const SpriteManager* sprites = SpriteManager::Instance();
        // Gives null when the sprite manager is absent or its icon table is too short for the
        // item.
        auto icon = [sprites](DropItemType item) -> const Sprite* {
            const auto i = static_cast<std::size_t>(ToIndex(item));
            return sprites && i < sprites->itemDropIcon.size() ? sprites->itemDropIcon[i] : nullptr;
        };
        // Plain digits, or the Korean units when the player chose them.
        const std::string goldText =
            UIManager::LargeNumbers() == NumberStyle::KoreanUnits ? FormatKoreanUnits(gold) : std::to_string(gold);
        ui->ShowBossRewardPopup(goldText, std::to_string(amount), icon(DropItemType::Gold), icon(type),
                                [this] { GetClearReward(); });
    }
    // The reward is booked and saved without waiting for the popup's callback, which only resumes
    // the game.
    data.SetBuffItem(type, amount);
    data.SetGold(gold);
    // Stage() is still the beaten boss's, as OnNextWave is not raised until the popup's callback.
    // After wave index 29 it is 2, and the controller is told 3.
    data.dataInfo.wave = battle.Stage();
    data.SaveData();
    if (GameController* controller = GameController::Instance()) controller->NoteStageCleared(battle.Stage() + 1);
}

// Raising OnNextWave first matters: after wave index 29 it sets index 30 and stage 3, and
// SetEnemyHp then returns that stage's health.
void ArmyManager::GetClearReward() {
    OnNextWave.Raise();
    if (GameController* controller = GameController::Instance()) controller->isGameStop = false;
    SetArmy(BattleManager::Instance()->SetEnemyHp());
    if (Buff* buff = Buff::Instance()) buff->RefreshItem();
    // The second state is tried only if the first did not advance, so one boss moves the tutorial
    // by a single call at most.
    if (!AdvanceTutorialFrom(TutorialState::KillBoss)) AdvanceTutorialFrom(TutorialState::KillBoss2);
}

// The gap is measured from the last flash shown, not the last hit, so steady tapping still
// flashes. Hits at 1.0, 1.2 and 1.35 s flash at 1.0 and 1.35. A negative lastFlashAt means no
// flash yet.
void ArmyManager::SpriteHit() {
    const double now = GetWorld().Time();
    if (lastFlashAt >= 0 && now - lastFlashAt < FLASH_GAP) return;
    lastFlashAt = now;
    for (SpriteRenderer* s : spriteRen) s->material = materialWhite;
}

void ArmyManager::ReturnColor() {
    for (SpriteRenderer* s : spriteRen) s->material = materialDefault;
}

}  // namespace bh
