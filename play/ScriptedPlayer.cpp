#include "play/ScriptedPlayer.h"

#include <algorithm>
#include <string_view>

#include "battle/BattleManager.h"
#include "battle/Buff.h"
#include "battle/BuffPanel.h"
#include "battle/EvolutionManager.h"
#include "battle/ObjectPool.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "play/Strategies.h"
#include "ui/BossClearRewardPopup.h"
#include "ui/Evolution.h"
#include "ui/Quest.h"
#include "ui/QuestSlot.h"
#include "ui/RewardPopup.h"
#include "ui/Tutorial.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"
#include "ui/Upgrade.h"
#include "ui/UpgradePanel.h"

namespace bh {

namespace {

constexpr Vector2 FIELD_POINT{640, 460};  // open sea above the monster, below the top bar
constexpr std::string_view EVOLVE_QUESTION = "진화";
constexpr int32_t EVOLUTION_ROWS_ON_SCREEN_LIMIT = 12;
constexpr double TUTORIAL_CHALLENGE_AFTER = 5;
constexpr double TUTORIAL_EVOLUTION_RETRY = 60;
constexpr double CONFIRM_PAUSE = 1;

template <typename T>
T* MenuAt(UIMenuType type) {
    UIManager* ui = UIManager::Instance();
    return ui ? dynamic_cast<T*>(ui->menuPanels[static_cast<std::size_t>(ToIndex(type))]) : nullptr;
}

}  // namespace

ScriptedPlayer::ScriptedPlayer(World& w, Hand& hand, StrategyKind k, ActiveSettings s)
    : world(w), kind(k), settings(s), screen(w, hand), strategy(MakeStrategy(k)) {}

ScriptedPlayer::~ScriptedPlayer() = default;

GameDataManager* ScriptedPlayer::Data() const { return GameDataManager::Instance(); }

bool ScriptedPlayer::BattleRunning() const {
    const GameController* controller = GameController::Instance();
    return controller && controller->StartupFinished() && controller->IsBattleRunning() && BattleManager::Instance();
}

bool ScriptedPlayer::InEvolutionBattle() const {
    const BattleManager* battle = BattleManager::Instance();
    return battle && battle->battleMode == BattleMode::Evolution;
}

int32_t ScriptedPlayer::PowerLevel() const {
    const GameDataManager* data = Data();
    return data ? data->dataInfo.upgradeLevel[static_cast<std::size_t>(ToIndex(UpgradeType::Power))] : 0;
}

bool ScriptedPlayer::PopupOpened(const Animator* anim) const { return anim && anim->IsInState("Opened"); }

void ScriptedPlayer::Act() {
    if (!screen.Ready()) return;
    if (world.ActiveScene() == TITLE_SCENE_INDEX) {
        if (!screen.Tappable("StartButton")) return;
        if (tally.startShownAt < 0) tally.startShownAt = world.Time();
        // A moment to read the title.
        if (world.Time() >= tally.startShownAt + 0.5 && screen.Tap("StartButton")) tally.startPressedAt = world.Time();
        return;
    }
    if (world.ActiveScene() != GAME_SCENE_INDEX) return;
    const GameController* controller = GameController::Instance();
    if (!controller || !controller->StartupFinished()) return;
    ActInGame();
}

void ScriptedPlayer::ActInGame() {
    if (AnswerPopups()) return;
    if (ErrandRunning()) {
        StepErrand();
        return;
    }
    const GameController* controller = GameController::Instance();
    if (controller->Tutorial && controller->isPlayTutorial) {
        PlayTutorial();
        return;
    }
    strategy->Play(*this);
}

// The popups that wait for an answer: the evolve offer (yes), the offline gold (taken plainly, no
// ad), a reward, the boss reward (the idle player lets it close by itself), the evolution result.
bool ScriptedPlayer::AnswerPopups() {
    UIManager* ui = UIManager::Instance();
    if (!ui) return false;
    if (ui->twoButtonPopup && ui->twoButtonPopup->IsShown()) {
        const Text* message = ui->twoButtonPopup->messageText;
        const bool evolve = message && message->text.find(EVOLVE_QUESTION) != std::string::npos;
        if (screen.Tap(evolve ? "YesButton" : "NoButton") && !evolve) tally.offlineGoldTaken = true;
        return true;
    }
    // One press per showing: the result screen's closing animation starts over at every press.
    if (world.Time() - confirmedAt > CONFIRM_PAUSE && screen.Tap("EvolutionConfirmButton")) {
        confirmedAt = world.Time();
        return true;
    }
    if (ui->rewardPopup && PopupOpened(ui->rewardPopup->anim)) {
        screen.Tap("RewardButton");
        return true;
    }
    const bool tutorial = GameController::Instance()->isPlayTutorial;
    if (ui->bossClearRewardPopup && PopupOpened(ui->bossClearRewardPopup->anim) && (kind != StrategyKind::Idle || tutorial)) {
        screen.Tap("BossRewardButton");
        return true;
    }
    return false;
}

void ScriptedPlayer::PlayTutorial() {
    const TutorialState state = GameController::Instance()->Tutorial->tutorialState;
    const double tapRate = 10;
    switch (state) {
        case TutorialState::Start:
            screen.Tap("TutorialContinueButton");
            return;
        case TutorialState::PowerUp:
            if (BattleRunning() && CheapestAffordableUpgrade(ToIndex(UpgradeType::Power))) {
                StartUpgradeErrand(ToIndex(UpgradeType::Power), 1);
                return;
            }
            break;
        case TutorialState::Evolution:
            if (!InEvolutionBattle() && BattleRunning()) {
                const int32_t row = EvolutionRowToPlay();
                if (row == 0 && world.Time() - lastEvolutionTry >= TUTORIAL_EVOLUTION_RETRY) {
                    StartEvolutionErrand(0);
                    return;
                }
                if (CheapestAffordableUpgrade(ToIndex(UpgradeType::Power))) {
                    StartUpgradeErrand(ToIndex(UpgradeType::Power));
                    return;
                }
            }
            break;
        case TutorialState::AutoTouch:
            if (BattleRunning() && !InEvolutionBattle() && screen.Tap("AutoAttackButton")) return;
            break;
        default:
            break;
    }
    Fight(tapRate, true, TUTORIAL_CHALLENGE_AFTER);
}

void ScriptedPlayer::Fight(double tapsPerSecond, bool collectBoxes, double challengeAfter) {
    if (!BattleRunning() || !screen.Ready()) return;
    BattleManager& battle = *BattleManager::Instance();
    if (!InEvolutionBattle()) {
        if (battle.isEndlessWave) {
            if (endlessSince < 0) endlessSince = world.Time();
            if (challengeAfter >= 0 && world.Time() - endlessSince >= challengeAfter && screen.Tap("ChallengeBossButton")) {
                endlessSince = -1;
                return;
            }
        } else {
            endlessSince = -1;
        }
        if (collectBoxes)
            if (ObjectPool* pool = ObjectPool::Instance())
                for (GameObject* box : pool->hitEffect_List[static_cast<std::size_t>(ToIndex(ObjectPoolType::Gold))].hitEffect)
                    if (box->ActiveInHierarchy()) {
                        screen.TapWorld(box->transform.Position());
                        return;
                    }
    }
    if (tapsPerSecond > 0 && world.Time() >= nextFieldTapAt) {
        screen.TapScreen(FIELD_POINT);
        nextFieldTapAt = std::max(nextFieldTapAt + 1 / tapsPerSecond, world.Time());
    }
}

bool ScriptedPlayer::EnsureAutoAttack() {
    const BattleManager* battle = BattleManager::Instance();
    if (!battle || battle->IsAutoAttack() || !BattleRunning() || InEvolutionBattle()) return false;
    return screen.Tap("AutoAttackButton");
}

bool ScriptedPlayer::UseBuffs() {
    const Buff* bar = Buff::Instance();
    const GameDataManager* data = Data();
    if (!bar || !data || !BattleRunning()) return false;
    for (BuffPanel* panel : bar->panels)
        if (panel && !panel->isBuff && data->CheckItemCount(panel->buffType) > 0 && screen.Tap(panel->Object())) {
            ++tally.buffsUsed;
            return true;
        }
    return false;
}

UpgradePanel* ScriptedPlayer::CheapestAffordableUpgrade(int32_t onlyType) const {
    const Upgrade* menu = MenuAt<Upgrade>(UIMenuType::Upgrade);
    const GameDataManager* data = Data();
    if (!menu || !data) return nullptr;
    UpgradePanel* best = nullptr;
    int64_t bestCost = 0;
    for (UpgradePanel* panel : menu->upgradePanelList) {
        if (!panel || (onlyType >= 0 && ToIndex(panel->upgradeType) != onlyType) || panel->CheckMaxLevel()) continue;
        const int64_t cost = panel->GetCost();
        if (cost <= 0 || cost > data->GetHaveGold()) continue;
        if (!best || cost < bestCost) best = panel, bestCost = cost;
    }
    return best;
}

bool ScriptedPlayer::AnyQuestClaimable() const {
    const Quest* menu = MenuAt<Quest>(UIMenuType::Quest);
    const GameDataManager* data = Data();
    if (!menu || !data) return false;
    for (const QuestSlot* slot : menu->questSlots)
        if (slot && data->dataInfo.questCount[static_cast<std::size_t>(slot->questIndex)] >=
                        QuestSlot::TargetScore(slot->questIndex, data->dataInfo.questLv[static_cast<std::size_t>(slot->questIndex)]))
            return true;
    return false;
}

int32_t ScriptedPlayer::EvolutionRowToPlay() const {
    const Evolution* menu = MenuAt<Evolution>(UIMenuType::Eveolution);
    const GameDataManager* data = Data();
    if (!menu || !data) return -1;
    const int32_t power = PowerLevel();
    int32_t chosen = -1;
    const int32_t rows = std::min<int32_t>(static_cast<int32_t>(menu->evolutionPanels.size()), EVOLUTION_ROWS_ON_SCREEN_LIMIT);
    for (int32_t r = 0; r < rows; ++r) {
        const EvolutionPanel* row = menu->evolutionPanels[static_cast<std::size_t>(r)];
        if (!row || !row->button || !row->recommandText) continue;
        const Vector2 at = row->button->Object().transform.Position().XY();
        if (at.x < 0 || at.x > PlayerScreen::SCREEN_WIDTH) continue;  // off screen: the menu does not scroll
        const int32_t recommended = RecommendedLevel(row->recommandText->text);
        if (recommended < 0 || power < recommended || data->GetHaveDiamond() < row->costDiamond) continue;
        bool missing = false;
        for (int32_t k = 1; k <= 3; ++k) {
            const int32_t index = 3 * r + k;
            if (index <= DefineConst::MAX_MONSTER_INDEX && !data->dataInfo.haveMonsterDic.contains(index)) missing = true;
        }
        if (missing) chosen = r;
    }
    return chosen;
}

// --- errands ---

void ScriptedPlayer::StartErrand(std::vector<ErrandStep> steps) {
    errand = std::move(steps);
    errandAt = 0;
    stepStartedAt = world.Time();
}

ScriptedPlayer::ErrandStep ScriptedPlayer::TapStep(std::string name, double timeout) {
    return {[this, name] { return screen.Tap(name) ? StepResult::Next : StepResult::Wait; }, timeout};
}

ScriptedPlayer::ErrandStep ScriptedPlayer::WaitStep(std::function<bool()> done, double timeout) {
    return {[done = std::move(done)] { return done() ? StepResult::Next : StepResult::Wait; }, timeout};
}

void ScriptedPlayer::StepErrand() {
    if (!screen.Ready()) return;
    if (world.Time() - stepStartedAt > errand[errandAt].timeout) {
        AbortErrand();
        return;
    }
    switch (errand[errandAt].step()) {
        case StepResult::Wait:
            return;
        case StepResult::Abort:
            AbortErrand();
            return;
        case StepResult::Next:
            stepStartedAt = world.Time();
            if (++errandAt == errand.size()) errand.clear();
            return;
    }
}

// Something did not come as expected: close whatever menu is open and carry on.
void ScriptedPlayer::AbortErrand() {
    errand.clear();
    static constexpr std::string_view CLOSERS[] = {"LottoCloseButton", "DocumentCloseButton", "UpgradeCloseButton",
                                                   "QuestCloseButton", "EvolutionMenuCloseButton"};
    std::vector<ErrandStep> closing;
    for (std::string_view name : CLOSERS)
        if (screen.Shown(name))
            closing.push_back({[this, n = std::string(name)] {
                                   screen.Tap(n);
                                   return StepResult::Next;
                               },
                               5});
    if (!closing.empty()) StartErrand(std::move(closing));
}

void ScriptedPlayer::StartUpgradeErrand(int32_t onlyType, int32_t maxPurchases) {
    auto bought = std::make_shared<int32_t>(0);
    StartErrand({
        TapStep("UpgradeButton"),
        WaitStep([this] { return screen.Tappable("UpgradeCloseButton"); }),
        {[this, onlyType, maxPurchases, bought] {
             UpgradePanel* panel = *bought < maxPurchases ? CheapestAffordableUpgrade(onlyType) : nullptr;
             if (!panel || !panel->button) return StepResult::Next;
             if (screen.Tap(panel->button->Object())) {
                 ++*bought;
                 ++tally.upgradesBought;
             }
             return StepResult::Wait;
         },
         30},
        TapStep("UpgradeCloseButton"),
    });
}

void ScriptedPlayer::StartQuestErrand() {
    StartErrand({
        TapStep("QuestButton"),
        WaitStep([this] { return screen.Tappable("QuestCloseButton"); }),
        {[this] {
             const Quest* menu = MenuAt<Quest>(UIMenuType::Quest);
             const GameDataManager* data = Data();
             if (!menu || !data) return StepResult::Next;
             for (const QuestSlot* slot : menu->questSlots) {
                 const auto t = static_cast<std::size_t>(slot->questIndex);
                 if (data->dataInfo.questCount[t] < QuestSlot::TargetScore(slot->questIndex, data->dataInfo.questLv[t])) continue;
                 if (screen.Tap("QuestClaimButton" + std::to_string(slot->questIndex))) ++tally.questsClaimed;
                 return StepResult::Wait;
             }
             return StepResult::Next;
         },
         30},
        TapStep("QuestCloseButton"),
    });
}

void ScriptedPlayer::StartEvolutionErrand(int32_t row) {
    lastEvolutionTry = world.Time();
    StartErrand({
        TapStep("EvolutionButton"),
        WaitStep([this] { return screen.Tappable("EvolutionMenuCloseButton"); }),
        {[this, row] {
             if (!screen.Tap("EvolutionGoButton" + std::to_string(row))) return StepResult::Wait;
             ++tally.evolutionBattles;
             return StepResult::Next;
         },
         10},
        WaitStep([this] { return InEvolutionBattle(); }, 10),
    });
}

void ScriptedPlayer::StartLottoErrand() {
    StartErrand({
        TapStep("DocumentButton"),
        TapStep("DocumentLottoButton"),
        {[this] {
             if (!screen.Tap("LottoDrawButton")) return StepResult::Wait;
             ++tally.lottoDraws;
             return StepResult::Next;
         },
         10},
        TapStep("LottoConfirmButton", 15),
        // An evolve offer and its result screen are answered as popups; then the lotto closes.
        TapStep("LottoCloseButton", 20),
        TapStep("DocumentCloseButton"),
    });
}

// --- observation ---

void ScriptedPlayer::Observe() {
    if (world.ActiveScene() != GAME_SCENE_INDEX) return;
    const BattleManager* battle = BattleManager::Instance();
    const GameDataManager* data = Data();
    const GameController* controller = GameController::Instance();
    if (!battle || !data || !controller || !controller->StartupFinished()) return;
    const int32_t wave = battle->WaveIndex();
    if (seenWave >= 0 && wave == seenWave + 1 && seenWave % BattleManager::WAVES_PER_STAGE == BattleManager::BOSS_STEP)
        ++tally.bossesBeaten;
    seenWave = wave;
    if (battle->isEndlessWave && !seenEndless) ++tally.bossesFailed;
    seenEndless = battle->isEndlessWave;

    int32_t upgrades = 0;
    for (int32_t i = 0; i < ToIndex(UpgradeType::Max); ++i) upgrades += data->dataInfo.upgradeLevel[static_cast<std::size_t>(i)];
    if (battle->Stage() > seenStage || upgrades != seenUpgradeSum) {
        if (seenStage >= 0) tally.longestStall = std::max(tally.longestStall, world.Time() - tally.lastProgressAt);
        tally.lastProgressAt = world.Time();
        seenStage = std::max(seenStage, battle->Stage());
        seenUpgradeSum = upgrades;
    }
    const int32_t evolutionKills = data->dataInfo.questCount[static_cast<std::size_t>(ToIndex(QuestType::KillEvolutionCount))];
    if (seenEvolutionKills >= 0 && evolutionKills > seenEvolutionKills)
        if (const EvolutionManager* evolution = EvolutionManager::Instance();
            evolution && evolution->grade >= 0 && evolution->grade < MONSTER_COUNT &&
            tally.firstBeatenAtPower[static_cast<std::size_t>(evolution->grade)] < 0)
            tally.firstBeatenAtPower[static_cast<std::size_t>(evolution->grade)] = PowerLevel();
    seenEvolutionKills = evolutionKills;
    if (controller->Tutorial && controller->isPlayTutorial) sawTutorial = true;
    if (sawTutorial && tally.tutorialEndedAt < 0 && !controller->Tutorial) tally.tutorialEndedAt = world.Time();
}

}  // namespace bh
