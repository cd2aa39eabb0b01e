// The battle of the game scene: numbers the waves and stages (ten waves a stage, a boss on every
// tenth), runs the boss countdown and the endless mode that follows a failed boss, gates the
// player's attacks (one per 0.1 s) and runs the automatic attack, holds the three buff flags,
// applies bought upgrades, changes the player's monster, pays gold boxes from its queue and switches
// the field between the normal and the evolution battle. The army, the monster, the evolution
// opponent and the UI manager do the showing; the data manager keeps what is saved.
#pragma once

#include <cstdint>
#include <queue>

#include "battle/DropBox.h"
#include "core/Enums.h"
#include "engine/Engine.h"
#include "engine/RingBuffer.h"

namespace bh {

class MonsterManager;
class ArmyManager;
class EvolutionManager;
class StatusManager;
class Background;
class Box;
class Monster;
class UpgradeCasting;

class BattleManager : public Behaviour {
public:
    static BattleManager* Instance() { return instance; }
    static constexpr int32_t WAVES_PER_STAGE = 10;
    static constexpr int32_t BOSS_STEP = 9;
    static constexpr int32_t BOXES_PER_KILL = 5;
    static constexpr int32_t REVIEW_WAVE_INDEX = 100;
    // A countdown within a millisecond of zero has run out: sums of 0.025 s frame times drift by
    // a few float steps, which must not cost a whole frame (a 0.1 s gate is four frames at 40 fps).
    static constexpr float TIMER_TOLERANCE = 1e-3f;

    BattleManager();

    BattleMode battleMode = BattleMode::Comman;
    MonsterManager* monsterManager = nullptr;
    ArmyManager* armyManager = nullptr;
    EvolutionManager* evolutionManager = nullptr;
    UpgradeCasting* upgradeCasting = nullptr;
    StatusManager* statusManager = nullptr;
    GameObject* armyField = nullptr;
    GameObject* evolutionField = nullptr;
    GameObject* evolutionPanel = nullptr;
    GameObject* battlePanel = nullptr;
    GameObject* menuButtonPanel = nullptr;
    GameObject* bossTimerUI = nullptr;
    GameObject* challengeBossButton = nullptr;
    Image* autoAttackImage = nullptr;
    Image* bossTimerImage = nullptr;
    Text* autoAttackOnOffText = nullptr;
    Text* bossTimerText = nullptr;
    Camera* mainCamera = nullptr;
    Event<BuffType> onBuffLevelUp;
    std::queue<DropBox, RingBuffer<DropBox>> dropBoxQueue;  // a reused block: queuing allocates nothing
    bool isCanAttack = true;
    bool isAutoAttack = false;
    bool isEndlessWave = false;
    float basicDropDiamond = 30;  // base item chance of the boss reward, percent; a scene setting
    float manualTouchSpeed = 0.1f;
    float autoAttackSpeed = 0;
    float maxSpeed = 0.125f;
    float time = 0;
    float commonSpeed = 0;
    float delay = 0;
    float bossTimer = 20;
    int32_t grade = 0;
    int32_t waveIndex = 0;
    int32_t stage = 0;
    bool isBuffDamage = false;
    bool isBuffSpeed = false;
    bool isBuffGold = false;
    bool isBoss = false;

    int32_t WaveIndex() const { return waveIndex; }
    // Sets the wave index; below the last wave also the stage, the boss flag of a tenth wave and
    // the review prompt at wave index 100. The last wave (4999) keeps the stage and the boss flag.
    void WaveIndex(int32_t value);
    int32_t Stage() const { return stage; }
    bool IsAutoAttack() const { return isAutoAttack; }
    void IsAutoAttack(bool value);
    bool IsBuffSpeed() const { return isBuffSpeed; }
    void IsBuffSpeed(bool value);

    void Init();
    void NextWave();
    int64_t SetEnemyHp();
    void EnterBossBattle();
    void ClickBattleBoss();
    void CancelBossBattle();
    void EnableBossTimerUI(bool active);
    void Attack();
    void AutoAttack();
    void Upgrade(UpgradeType type);
    void SetMonster();
    void ChangeMonster(const Monster& mon);
    int32_t CheckHaveMonsterCount() const;
    void SetBoxList();
    void RemoveGoldBox(Box& box);
    void SetBattleMode();
    void SetEvolutionBattle(int32_t evolutionGrade);
    void SettingEvolution();
    void SetWaveLabelShown(bool shown);
    void Alarm();

    // The gold one box pays for a kill of `count`: trunc((gold bonus % x 0.01 + 1) x (count div 5)),
    // then x 1.3 in single precision while the gold buff runs.
    int64_t BoxGold(int64_t count) const;
    // The countdown of the current boss is running.
    bool IsBossCountdownRunning() const;

protected:
    void Awake() override;
    void OnDestroy() override;
    void Update() override;

private:
    Routine AutoAttackRoutine();
    Routine BossCountdown();

    static inline BattleManager* instance = nullptr;
    RoutineId autoAttackRoutine = 0;
    RoutineId bossCountdown = 0;
};

}  // namespace bh
