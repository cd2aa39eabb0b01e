#include "battle/BattleManager.h"

#include <cmath>

#include "ads/AdvertiseManager.h"
#include "battle/ArmyManager.h"
#include "battle/Background.h"
#include "battle/Box.h"
#include "battle/EvolutionManager.h"
#include "battle/GoldText.h"
#include "battle/MonsterManager.h"
#include "battle/ObjectPool.h"
#include "core/DefineConst.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/SpriteManager.h"
#include "core/StatusManager.h"
#include "ui/AudioManager.h"
#include "ui/Menu.h"
#include "ui/NumberFormat.h"
#include "ui/Tutorial.h"
#include "ui/UIManager.h"
#include "ui/UpgradeCasting.h"

namespace bh {
namespace {
constexpr const char* BOSS_ALARM = "보스\n등! 장!";
constexpr const char* EVOLUTION_ALARM = "진화 도전!!";
constexpr float MODE_FADE_TIME = 1.5f;

GameDataManager& Data() { return *GameDataManager::Instance(); }

// Without a controller the battle counts as not running, which holds the automatic attack.
bool BattleRunning() {
    const GameController* controller = GameController::Instance();
    return controller && controller->IsBattleRunning();
}

void SetActive(GameObject* o, bool active) {
    if (o) o->SetActive(active);
}

void ShowWave(int32_t waveIndex) {
    if (UIManager* ui = UIManager::Instance())
        ui->UpdateWaveUI(waveIndex / BattleManager::WAVES_PER_STAGE + 1, waveIndex % BattleManager::WAVES_PER_STAGE + 1);
}

Menu* UpgradeMenu() {
    UIManager* ui = UIManager::Instance();
    return ui ? ui->menuPanels[static_cast<std::size_t>(ToIndex(UIMenuType::Upgrade))] : nullptr;
}
}  // namespace

BattleManager::BattleManager() { time = manualTouchSpeed; }

// References assigned beforehand are kept. The gate time is loaded again in case manualTouchSpeed
// was changed after construction.
void BattleManager::Awake() {
    instance = this;
    if (!mainCamera) mainCamera = GetWorld().MainCamera();
    if (!statusManager) statusManager = StatusManager::Instance();
    time = manualTouchSpeed;
}

void BattleManager::OnDestroy() {
    if (instance == this) instance = nullptr;
}

// --- waves ---

void BattleManager::WaveIndex(int32_t value) {
    waveIndex = value;
    if (value < DefineConst::MAX_WAVEINDEX) {
        stage = value / WAVES_PER_STAGE;
        if (value == REVIEW_WAVE_INDEX)
            if (GameController* controller = GameController::Instance()) controller->Review();
        // Only ever raises the flag; Die, CancelBossBattle and Init lower it. Index 29 gives stage
        // 2, step 9 and so a boss.
        if (value % WAVES_PER_STAGE == BOSS_STEP) isBoss = true;
    } else {
        waveIndex = DefineConst::MAX_WAVEINDEX;
    }
}

// Play resumes at the first wave of the saved stage: a saved 3 gives wave index 30. The army is
// spawned by SetBattleMode, so wave, boss flag and monster are set before it.
void BattleManager::Init() {
    GameDataManager& data = Data();
    stage = data.dataInfo.wave;
    WaveIndex(data.dataInfo.wave * WAVES_PER_STAGE);
    SetActive(challengeBossButton, false);
    // A second subscription would move the wave on twice per kill, so a repeated Init must not add
    // one.
    if (armyManager && !armyManager->OnNextWave.IsSubscribed(this))
        armyManager->OnNextWave.Subscribe(this, [this] { NextWave(); });
    isBoss = false;
    EnableBossTimerUI(false);
    ShowWave(waveIndex);
    autoAttackSpeed = DefineConst::AUTO_ATTACK_DELAY;
    SetMonster();
    SetBattleMode();
    // One loop is enough; two would count the shared delay down twice a frame.
    if (!GetWorld().Routines().IsRunning(autoAttackRoutine)) autoAttackRoutine = StartCoroutine(AutoAttackRoutine());
}

// In endless mode the index stands still, so the same wave comes back after each kill.
void BattleManager::NextWave() {
    if (!isEndlessWave) WaveIndex(waveIndex + 1);
}

// More than a getter: for a boss it also enters the boss battle and shows the alarm. Call it once
// per spawn, before SetArmy. Health is looked up by stage, not by wave.
int64_t BattleManager::SetEnemyHp() {
    if (!isBoss) return Data().LoadEnemyHealth(stage);
    EnterBossBattle();
    if (UIManager* ui = UIManager::Instance()) ui->ShowAlarm(BOSS_ALARM);
    return Data().LoadBossHealth(stage);
}

void BattleManager::EnterBossBattle() {
    SetActive(challengeBossButton, false);
    isEndlessWave = false;
    isBoss = true;
}

// After a failed boss the index rests one wave before it, so adding one, say from 28 to 29, lands
// on the boss again.
void BattleManager::ClickBattleBoss() {
    SetActive(challengeBossButton, false);
    EnterBossBattle();
    WaveIndex(waveIndex + 1);
    if (armyManager) armyManager->SetArmy(SetEnemyHp());
}

// Steps back from the boss to the wave before it, for example from 29 to 28, and holds there. The
// boss flag has to be down before SetEnemyHp, or the boss would be spawned again.
void BattleManager::CancelBossBattle() {
    SetActive(challengeBossButton, true);
    isEndlessWave = true;
    isBoss = false;
    EnableBossTimerUI(false);
    WaveIndex(waveIndex - 1);
    if (armyManager) armyManager->SetArmy(SetEnemyHp());
}

// Hiding the timer does not stop the countdown, which ends by itself once isBoss is down and calls
// this with false on its way out.
void BattleManager::EnableBossTimerUI(bool active) {
    SetActive(bossTimerUI, active);
    if (!active) return;
    // A fresh countdown replaces one that is still running.
    GetWorld().Routines().Stop(bossCountdown);
    bossCountdown = StartCoroutine(BossCountdown());
}

bool BattleManager::IsBossCountdownRunning() const { return GetWorld().Routines().IsRunning(bossCountdown); }

Routine BattleManager::BossCountdown() {
    // Runs whatever the play flags say: the boss's time passes while popups are open.
    float t = bossTimer;
    while (true) {
        t -= GetWorld().DeltaTime();
        if (bossTimerText) AssignFixed1(bossTimerText->text, t);
        // The bar shows the share of time left: 5 of 20 seconds fill a quarter.
        if (bossTimerImage) bossTimerImage->fillAmount = t / bossTimer;
        // Tested before the time limit, so a boss beaten as the time runs out is not treated as a
        // failure.
        if (!isBoss) {
            SetActive(battlePanel, true);
            EnableBossTimerUI(false);
            co_return;
        }
        if (t <= TIMER_TOLERANCE) {
            CancelBossBattle();
            co_return;
        }
        co_await NextFrame{};
    }
}

// --- attacks ---

void BattleManager::Update() {
    // The gate time runs only after an attack has closed the gate, and is reloaded as the gate
    // opens.
    if (isCanAttack) return;
    time -= GetWorld().DeltaTime();
    if (time <= TIMER_TOLERANCE) {
        isCanAttack = true;
        time = manualTouchSpeed;
    }
}

// An attack that meets a closed gate is dropped, not kept for later. An open gate is used up even
// when both enemies are dead or absent; a strike needs at least one of them alive.
void BattleManager::Attack() {
    if (!isCanAttack) return;
    isCanAttack = false;
    const bool armyDead = !armyManager || armyManager->isDie;
    const bool evolutionDead = !evolutionManager || evolutionManager->isDie;
    if (!(armyDead && evolutionDead) && monsterManager) monsterManager->Attack(battleMode);
}

// Attacks on its own while auto attack or the speed buff is on. The delay stands still while the
// battle is not running and is reloaded after each try, even if the gate refused it.
Routine BattleManager::AutoAttackRoutine() {
    while (true) {
        if (BattleRunning() && (isAutoAttack || isBuffSpeed)) {
            delay -= GetWorld().DeltaTime();
            if (delay <= TIMER_TOLERANCE) {
                Attack();
                delay = commonSpeed;
            }
        }
        co_await NextFrame{};
    }
}

void BattleManager::AutoAttack() {
    isAutoAttack = !isAutoAttack;
    if (isAutoAttack) {
        // Auto attack and speed buff together give maxSpeed, the shorter interval; either one
        // alone gives autoAttackSpeed. Reloading the delay makes the first strike wait a full
        // interval.
        commonSpeed = isBuffSpeed ? maxSpeed : autoAttackSpeed;
        delay = commonSpeed;
    }
    if (autoAttackOnOffText) autoAttackOnOffText->text = isAutoAttack ? "ON" : "OFF";
    if (const SpriteManager* sprites = SpriteManager::Instance(); sprites && autoAttackImage) {
        const auto i = static_cast<std::size_t>(ToIndex(isAutoAttack ? SpriteType::On : SpriteType::Off));
        if (i < sprites->etcSprites.size()) autoAttackImage->sprite = sprites->etcSprites[i];
    }
    AdvanceTutorialFrom(TutorialState::AutoTouch, false);
}

// Sets the state directly and leaves the button's text and image and the tutorial untouched,
// unlike AutoAttack.
void BattleManager::IsAutoAttack(bool value) {
    isAutoAttack = value;
    if (value) {
        commonSpeed = isBuffSpeed ? maxSpeed : autoAttackSpeed;
        delay = commonSpeed;
    }
}

// With neither source left on, commonSpeed keeps its old value, which does no harm because the
// loop is idle until one of them sets it again.
void BattleManager::IsBuffSpeed(bool value) {
    isBuffSpeed = value;
    if (value)
        commonSpeed = isAutoAttack ? maxSpeed : autoAttackSpeed;
    else if (isAutoAttack)
        commonSpeed = autoAttackSpeed;
    delay = commonSpeed;
}

// --- upgrades and the monster ---

void BattleManager::Upgrade(UpgradeType type) {
    // Applies one upgrade step and saves it. The price is neither checked nor taken here, so that
    // is up to the caller.
    PlayEffect(EffectSoundType::SuccessUpgrade);
    DataInfo& info = Data().dataInfo;
    // Returns a reference into the saved data, so the increments below change what SaveData
    // writes.
    auto level = [&info](UpgradeType t) -> int32_t& { return info.upgradeLevel[static_cast<std::size_t>(ToIndex(t))]; };
    ++info.questCount[ToIndex(QuestType::TargetUpgradeClear)];
    switch (type) {
        case UpgradeType::Power:
            ++info.questCount[ToIndex(QuestType::TryUpgradeCount)];
            ++level(UpgradeType::Power);
            AdvanceTutorialFrom(TutorialState::PowerUp, false);
            break;
        case UpgradeType::Critical: ++level(UpgradeType::Critical); break;
        case UpgradeType::CriticalDamage: ++level(UpgradeType::CriticalDamage); break;
        // For the three buff times no level is raised here; the event passes the buff type to its
        // subscribers.
        case UpgradeType::DamageBuffTime: onBuffLevelUp.Raise(BuffType::DamageBuff); break;
        case UpgradeType::DoubleAttackBufftime: onBuffLevelUp.Raise(BuffType::DoubleBuff); break;
        case UpgradeType::AttackSpeedTime: onBuffLevelUp.Raise(BuffType::SpeedBuff); break;
        case UpgradeType::BoostCount:
            ++level(UpgradeType::BoostCount);
            // The monster is told at once, after the level has gone up.
            if (monsterManager) monsterManager->UpdateBoostCount();
            break;
        case UpgradeType::BoostTime: ++level(UpgradeType::BoostTime); break;
        case UpgradeType::Max: break;
    }
    if (upgradeCasting && type != UpgradeType::Max) upgradeCasting->Casting();  // the banner, for every type
    if (Menu* menu = UpgradeMenu()) menu->UpdateUI();
    Data().SaveData();
}

// A saved index that is not in the monster table leaves the current monster in place.
void BattleManager::SetMonster() {
    GameDataManager& data = Data();
    if (monsterManager && data.monsterDic.contains(data.dataInfo.monsterIndex))
        monsterManager->SetMonster(data.GetMonsterDataDictionary(data.dataInfo.monsterIndex));
}

void BattleManager::ChangeMonster(const Monster& mon) {
    PlayEffect(EffectSoundType::ChangeSlot);
    if (monsterManager) monsterManager->SetMonster(mon);
    Data().dataInfo.monsterIndex = mon.index;
    Data().SaveData();
}

int32_t BattleManager::CheckHaveMonsterCount() const {
    return static_cast<int32_t>(Data().dataInfo.haveMonsterDic.size());
}

// --- gold boxes ---

void BattleManager::SetBoxList() {
    // Each entry carries the whole kill's gold, fixed at the time of the kill; BoxGold takes the
    // fifth when the box is collected.
    for (int32_t i = 0; i < BOXES_PER_KILL; ++i)
        dropBoxQueue.emplace(ObjectPoolType::Gold, EffectSoundType::Gold, Data().LoadTotalGetGold());
}

// Each step drops the fraction. A count of 1234 gives 246 per box, a bonus of 20 percent makes it
// 295, and the gold buff 383.
int64_t BattleManager::BoxGold(int64_t count) const {
    const StatusManager* status = statusManager ? statusManager : StatusManager::Instance();
    const double bonus = static_cast<double>(status ? status->LoadMonsterGB() : 0) * 0.01 + 1;
    auto amount = static_cast<int64_t>(bonus * static_cast<double>(count / BOXES_PER_KILL));
    if (isBuffGold) amount = static_cast<int64_t>(static_cast<float>(amount) * DefineConst::GOLDBUFF_AMOUNT);
    return amount;
}

// Boxes and queue entries are not tied together: whichever box is collected takes the oldest
// entry. The active check keeps a second tap on the same box from using up another one.
void BattleManager::RemoveGoldBox(Box& box) {
    if (!box.IsActive()) return;  // already collected
    if (dropBoxQueue.empty()) {
        box.MoveBox(0);
    } else {
        GameObject* label = ObjectPool::Instance() ? ObjectPool::Instance()->GetGoldText() : nullptr;
        if (label && mainCamera) {
            // The label's place is read before MoveBox is called, while the box is still where it
            // was collected.
            const Vector3 screen = mainCamera->WorldToScreenPoint(box.GetTransform().Position());
            label->transform.SetPosition({screen.x, screen.y, 0});
        }
        // Copied before the pop, which removes the entry from the queue.
        const DropBox entry = dropBoxQueue.front();
        dropBoxQueue.pop();
        const int64_t amount = BoxGold(entry.count);
        box.MoveBox(amount);
        // Without a free label the box is still paid; only the number is not shown.
        if (label)
            if (auto* text = label->GetComponent<GoldText>()) text->SetText(amount);
    }
    AdvanceTutorialFrom(TutorialState::CatchGold);
}

// --- battle modes ---

void BattleManager::SetBattleMode() {
    if (AudioManager* audio = AudioManager::Instance()) audio->PlayMainBgm(true, BGMType::Main);
    if (AdvertiseManager* ad = AdvertiseManager::Instance()) ad->SetAdButtonVisible(true);
    SetActive(evolutionPanel, false);
    SetActive(battlePanel, true);
    SetActive(menuButtonPanel, true);
    SetWaveLabelShown(true);
    SetActive(armyField, true);
    SetActive(evolutionField, false);
    battleMode = BattleMode::Comman;
    if (Background* back = Background::Instance()) back->SetCurrentBack();
    if (UIManager* ui = UIManager::Instance()) ui->FadeOut(MODE_FADE_TIME, {});
    if (armyManager) armyManager->SetArmy(SetEnemyHp());
}

void BattleManager::SetWaveLabelShown(bool shown) {
    if (UIManager* ui = UIManager::Instance(); ui && ui->stageText) SetActive(&ui->stageText->Object(), shown);
}

void BattleManager::SetEvolutionBattle(int32_t evolutionGrade) {
    // Stored first because SettingEvolution picks the opponent from it. The evolution timer is
    // left to the callback given to the fade.
    grade = evolutionGrade;
    EnableBossTimerUI(false);
    if (monsterManager) monsterManager->isBoost = false;
    SettingEvolution();
    if (UIManager* ui = UIManager::Instance()) {
        ui->ShowAlarm(EVOLUTION_ALARM);
        ui->FadeOut(MODE_FADE_TIME, [this] { Alarm(); });
    }
}

void BattleManager::SettingEvolution() {
    if (AdvertiseManager* ad = AdvertiseManager::Instance()) ad->SetAdButtonVisible(false);
    SetActive(evolutionPanel, true);
    SetActive(battlePanel, false);
    SetActive(menuButtonPanel, false);
    SetWaveLabelShown(false);  // the evolution battle has its own timer at the top
    battleMode = BattleMode::Evolution;
    SetActive(armyField, false);
    SetActive(evolutionField, true);
    const int32_t first = grade * 3 + 1;  // the opponents of row g are monsters 3g + 1 onward
    if (evolutionManager && Data().monsterDic.contains(first))
        evolutionManager->InitEvolution(Data().GetMonsterDataDictionary(first));
    if (Background* back = Background::Instance()) back->SetEvolutionBack();
}

void BattleManager::Alarm() {
    if (evolutionManager) evolutionManager->StartEvolutionTimer();
}

}  // namespace bh
