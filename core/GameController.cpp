#include "core/GameController.h"

#include <algorithm>
#include <chrono>
#include <string>

#include "ads/Admob.h"
#include "ads/AdvertiseManager.h"
#include "battle/BattleManager.h"
#include "battle/Buff.h"
#include "core/GameDataManager.h"
#include "core/TimeText.h"
#include "online/BackEndManager.h"
#include "engine/PreferenceStore.h"
#include "ui/AudioManager.h"
#include "ui/Menu.h"
#include "ui/Tutorial.h"
#include "ui/UIManager.h"

namespace bh {

// InvokeRepeating and CancelInvoke take a method by name, so the names this class passes to them
// are registered here with the same spelling.
GameController::GameController() {
    RegisterMethod("RefreshCostAndReward", [this] { RefreshCostAndReward(); });
    RegisterMethod("AutoSaveGameData", [this] { AutoSaveGameData(); });
    RegisterMethod("CheckAutoSkill", [this] { CheckAutoSkill(); });
}

void GameController::Awake() { instance = this; }

void GameController::OnDestroy() {
    // Cleared only while it still points here, so a newer controller whose Awake has already run
    // keeps its place.
    if (instance == this) instance = nullptr;
}

void GameController::Start() { StartCoroutine(StartUp()); }

void GameController::OnApplicationQuit() {
    // Until isFinish is set the state may not be loaded, and saving it would overwrite the
    // player's save. FlushSaves follows because SaveData may only hand a copy to the writer
    // thread.
    if (GameDataManager* data = GameDataManager::Instance(); data && data->isFinish) {
        data->SaveData();
        data->FlushSaves();
    }
}

void GameController::Update() { lastFrameAt = GetWorld().Now(); }

// Before the start-up has finished there is nothing to do: its own offer counts from the save.
void GameController::OnApplicationPause(bool paused) {
    GameDataManager* data = GameDataManager::Instance();
    if (!startupFinished || !data) return;
    const GameClock::TimePoint now = GetWorld().Now();
    if (paused) {
        // Saved now: an application in the background may be ended without another word.
        pausedAt = lastFrameAt.value_or(now);
        data->dataInfo.saveTime = FormatLocalTime(*pausedAt);
        data->SaveData();
        return;
    }
    // A return without a recorded pause has no time to count.
    if (!pausedAt) return;
    const auto away = now - *pausedAt;
    pausedAt.reset();
    // The difference is negative when the clock was set back; an offer is still made then, but at
    // multiplier 1. Both 90 and -90 seconds pass this test, exactly 60 does not.
    const bool offer = !isPlayTutorial && (away > RESUME_OFFER_AFTER || away < -RESUME_OFFER_AFTER);
    if (offer) {
        // Gold from an offer not yet taken is carried into the new one, so reopening the popup
        // does not lose it.
        const UIManager* ui = UIManager::Instance();
        ++resumeOffersShown;
        OfferOfflineGold(ui ? ui->PendingRetentionGold() : 0);  // counts from saveTime, the pause
    } else {
        data->dataInfo.saveTime = FormatLocalTime(now);
    }
    // The time away is used up once: the next start or return counts from here.
    data->SaveData();
}

Routine GameController::StartUp() {
    co_await WaitForSeconds{0.5f};
    GameDataManager& data = *GameDataManager::Instance();
    data.Init();
    if (!data.LoadError().empty()) co_return;  // the data manager has reported it and asked to quit
    co_await CheckLoad();

    // A saved stage above the first was reached by beating the boss of that stage.
    if (data.dataInfo.wave > 0) highestClearedStage = data.dataInfo.wave + 1;
    // A sign-in that came before the save was read wrote the stages it knew of: now the save's.
    if (BackEndManager* backend = BackEndManager::Instance();
        backend && highestClearedStage > 0 && backend->Client().IsLoggedIn())
        backend->WriteBestStage();
    if (BattleManager* battle = BattleManager::Instance()) battle->Init();
    if (Buff* buff = Buff::Instance()) buff->Init();
    UIManager* ui = UIManager::Instance();
    if (ui) ui->Init();
    if (AudioManager* audio = AudioManager::Instance()) audio->Init();

    DataInfo& info = data.dataInfo;
    if (info.isFirstConnect) {
        isGameStop = true;
        EnableMainCanvas(false);
        if (Tutorial) Tutorial->StartTutorial(TutorialState::Start);
        isPlayTutorial = true;
        if (ui) ui->ActiveAutoAttackButton(false);
        if (AdvertiseManager* ad = AdvertiseManager::Instance()) ad->SetAdButtonVisible(false);
        if (ui) ui->ActiveBuffPanel(false);
        info.isFirstConnect = false;
        data.SaveData();
    } else {
        RetentionGold();
        EnableMainCanvas(true);
        if (Tutorial) Tutorial->DestroyTutorial();
        isPlayTutorial = false;
        if (AdvertiseManager* ad = AdvertiseManager::Instance()) ad->SetAdButtonVisible(true);
        if (ui) {
            ui->ActiveBuffPanel(true);
            ui->ActiveAutoAttackButton(true);
        }
    }
    isAutoBox = true;
    info.questCount[ToIndex(QuestType::CollectMonster)] = static_cast<int32_t>(info.haveMonsterDic.size());
    InvokeRepeating("RefreshCostAndReward", 1, 1);
    InvokeRepeating("AutoSaveGameData", 60, 60);
    if (Admob* admob = Admob::Instance()) admob->ShowBanner();
    startupFinished = true;
}

Routine GameController::CheckLoad() {
    while (!GameDataManager::Instance()->isFinish) co_await NextFrame{};
}

void GameController::EnableMainCanvas(bool enable) {
    if (mainCanvas) mainCanvas->SetEnabled(enable);
}

void GameController::RefreshCostAndReward() {
    UIManager* ui = UIManager::Instance();
    if (!ui) return;
    for (UIMenuType type : {UIMenuType::Upgrade, UIMenuType::Quest})
        if (Menu* menu = ui->menuPanels[static_cast<std::size_t>(ToIndex(type))]) menu->RefreshUI();
}

void GameController::AutoSaveGameData() {
    GameDataManager& data = *GameDataManager::Instance();
    // If the game ends without a quit or pause call, the time away counts from this stamp.
    data.dataInfo.saveTime = FormatLocalTime(GetWorld().Now());
    data.SaveData();
    if (highScorePending) UpdateHighScore();
}

void GameController::NoteStageCleared(int32_t stageNumber) {
    highestClearedStage = std::max(highestClearedStage, stageNumber);
    UpdateHighScore();
}

void GameController::UpdateHighScore() {
    if (writingHighScore) return;  // the score update below calls back here
    BackEndManager* backend = BackEndManager::Instance();
    if (!backend || !backend->Client().IsLoggedIn() || highestClearedStage <= highScoreWritten) return;
    const double now = GetWorld().Time();
    const bool rowKnown = backend->userInDateScore && !backend->userInDateScore->empty();
    // Written at 100 s, a rise at 130 s is held back because 30 is below 60; a call at 160 s or
    // later writes it.
    if (!rowKnown || (highScoreWrittenAt && now - *highScoreWrittenAt < HIGH_SCORE_INTERVAL)) {
        highScorePending = true;
        return;
    }
    writingHighScore = true;
    backend->UpdateScore2(highestClearedStage);
    writingHighScore = false;
    highScoreWritten = highestClearedStage;
    highScoreWrittenAt = now;
    highScorePending = false;
}

void GameController::NoteHighScoreWritten(int32_t stage) {
    highScoreWritten = std::max(highScoreWritten, stage);
    if (highestClearedStage <= highScoreWritten) highScorePending = false;
}

void GameController::StartAutoSkill(bool flag) {
    if (flag)
        InvokeRepeating("CheckAutoSkill", 0.1f, 1);
    else
        CancelInvoke("CheckAutoSkill");
}

void GameController::CheckAutoDrop() { onAutoCollectBoxes.Raise(isAutoBox); }

void GameController::CheckAutoSkill() { onAutoSkillTick.Raise(); }

namespace {

// At most 40 bytes of a stored text for a log line, cut between characters.
std::string Shortened(const std::string& text) {
    if (text.size() <= 40) return text;
    std::size_t cut = 40;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut) + "...";
}

}  // namespace

// Fractions of a tenth are cut off: 2.57 hours give 25, 12 hours count as 8 and give 80. The value
// jumps from 1 to 10 at exactly one hour, and a negative time gives 1.
int64_t GameController::OfflineGoldMultiplier(double hoursAway) {
    if (hoursAway > 8) hoursAway = 8;
    if (hoursAway < 1) return 1;
    return static_cast<int64_t>(hoursAway * 10);
}

void GameController::RetentionGold() { OfferOfflineGold(0); }

void GameController::OfferOfflineGold(int64_t pending) {
    GameDataManager& data = *GameDataManager::Instance();
    const int64_t base = data.LoadMonsterHaveGold(data.CurrentStage());
    const auto now = GetWorld().Now();
    auto last = now;
    if (data.dataInfo.saveTime != "1") {
        // A time that does not parse, or lies ahead of the clock, is no time away.
        const auto parsed = ParseLocalTime(data.dataInfo.saveTime);
        if (parsed && *parsed <= now)
            last = *parsed;
        else
            Log::Warning("saveTime '" + Shortened(data.dataInfo.saveTime) + "' is " +
                         (parsed ? "in the future" : "not a date and time") + "; counting it as now");
    }
    data.dataInfo.saveTime = FormatLocalTime(now);
    const double hours = std::chrono::duration<double, std::ratio<3600>>(now - last).count();
    const int64_t multiplier = OfflineGoldMultiplier(hours);
    offlineGoldOffer = base * multiplier + pending;
    Log::Info("offline gold offered: " + std::to_string(*offlineGoldOffer) + " (" + std::to_string(base) + " x " +
              std::to_string(multiplier) + (pending ? " + " + std::to_string(pending) + " not yet taken" : "") + ")");
    // The gold is added only when the player takes it in the popup.
    if (UIManager* ui = UIManager::Instance()) ui->PopupRetentionGold(*offlineGoldOffer);
}

void GameController::Review() {
    PreferenceStore& prefs = GetWorld().Prefs();
    if (prefs.HasKey("Review")) return;
    // The key is stored before the popup opens, so the prompt comes once per preference store,
    // whatever the player answers.
    prefs.SetString("Review", "true");
    ++reviewPromptsShown;
    if (UIManager* ui = UIManager::Instance()) ui->PopupReview();
}

}  // namespace bh
