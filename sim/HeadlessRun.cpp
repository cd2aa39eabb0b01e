#include "sim/HeadlessRun.h"

#include <chrono>
#include <iomanip>
#include <ostream>

#include "battle/BattleManager.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "play/Hand.h"
#include "play/ScriptedPlayer.h"

namespace bh {

HeadlessReport RunHeadless(std::unique_ptr<PreferenceStore>& prefs, GameEnvironment& env, double seconds, uint64_t seed) {
    HeadlessReport report;
    World world(seed);
    // The real date: a later run finds the time away since the last one and offers its gold.
    world.Clock().UseSimulated(std::chrono::system_clock::now());
    // Its simulated time runs ahead of the wall; the dates it stores must not, or the next start
    // would find the clock moved back.
    world.Clock().KeepBehindWallClock(true);
    world.SetPreferences(std::move(prefs));
    RegisterScenes(world, env);
    world.LoadScene(TITLE_SCENE_INDEX);

    TouchHand hand(world);
    ScriptedPlayer player(world, hand, StrategyKind::Idle);
    GameDataManager* data = nullptr;
    int32_t killsAtStart = -1;
    while (world.Time() < seconds - 1e-9 && !world.QuitRequested()) {
        player.Act();
        world.Step(World::FIXED_FRAME_TIME);
        player.Observe();
        world.ClearAudioEvents();  // nobody listens headless; the record would only grow
        if (world.ActiveScene() == GAME_SCENE_INDEX) {
            report.gameSceneStarted = true;
            data = GameDataManager::Instance();
            if (data && data->isFinish && killsAtStart < 0)
                killsAtStart = data->dataInfo.questCount[ToIndex(QuestType::KillArmyCount)];
        }
    }
    world.NotifyApplicationQuit();
    const PlayerTally& tally = player.Tally();
    report.simulatedSeconds = world.Time();
    report.startButtonShownAt = tally.startShownAt;
    report.startButtonPressedAt = tally.startPressedAt;
    report.offlineGoldTaken = tally.offlineGoldTaken;
    report.tutorialFinishedAt = tally.tutorialEndedAt;
    if (data) {
        report.loadedFromSave = data->LoadedFromSave();
        report.savesWritten = data->SavesWritten();
        report.saveFailures = data->SaveFailures();
        report.error = data->LoadError();
        report.gold = data->GetHaveGold();
        report.diamond = data->GetHaveDiamond();
        if (killsAtStart >= 0)
            report.armiesBeaten = data->dataInfo.questCount[ToIndex(QuestType::KillArmyCount)] - killsAtStart;
    }
    if (GameController* controller = GameController::Instance()) {
        report.offlineGoldOffer = controller->OfflineGoldOffer();
        report.tutorialRunning = controller->Tutorial != nullptr;
    }
    if (BattleManager* battle = BattleManager::Instance()) {
        report.waveIndex = battle->WaveIndex();
        report.autoAttackOn = battle->IsAutoAttack();
    }
    prefs = world.TakePreferences();
    return report;
}

void PrintReport(const HeadlessReport& r, const std::filesystem::path& saveFile, const std::vector<std::string>& notes,
                 std::ostream& out) {
    out << std::fixed << std::setprecision(2);
    out << "brinehulk (headless): " << r.simulatedSeconds << " simulated seconds\n";
    out << "save: " << saveFile.string() << '\n';
    for (const std::string& note : notes) out << "note: " << note << '\n';
    if (r.startButtonShownAt >= 0) {
        out << "title: start button shown at " << r.startButtonShownAt << " s";
        if (r.startButtonPressedAt >= 0) out << ", pressed at " << r.startButtonPressedAt << " s";
        out << '\n';
    }
    if (!r.error.empty()) {
        out << "stopped: " << r.error << '\n';
        return;
    }
    if (!r.gameSceneStarted) {
        out << "the game scene was not reached\n";
        return;
    }
    out << "player state: " << (r.loadedFromSave ? "loaded from the save" : "created (first run)") << '\n';
    if (r.offlineGoldOffer)
        out << "offline gold offered: " << *r.offlineGoldOffer << (r.offlineGoldTaken ? " (taken)" : "") << '\n';
    else
        out << "offline gold offered: none (first run, the tutorial begins)\n";
    if (r.tutorialFinishedAt >= 0)
        out << "tutorial: finished at " << r.tutorialFinishedAt << " s\n";
    else if (r.tutorialRunning)
        out << "tutorial: still running\n";
    if (r.waveIndex >= 0)
        out << "battle: wave " << r.waveIndex / 10 + 1 << " - " << r.waveIndex % 10 + 1 << ", " << r.armiesBeaten
            << " armies beaten this run, automatic attack " << (r.autoAttackOn ? "on" : "off") << '\n';
    out << "goods: " << r.gold << " gold, " << r.diamond << " diamonds\n";
    out << "saves written: " << r.savesWritten << (r.saveFailures ? " (" + std::to_string(r.saveFailures) + " failed)" : "")
        << '\n';
}

}  // namespace bh
