#include "sim/HeadlessRun.h"

#include <chrono>
#include <iomanip>
#include <ostream>

#include "battle/BattleManager.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "platform/Backend.h"
#include "play/Hand.h"
#include "play/ScriptedPlayer.h"

namespace bh {
namespace {

// Frames at most that a run on a server steps after its time to let its last calls finish.
constexpr int SETTLE_FRAMES = 80;
// Frames in a row without a call travelling that end the settling.
constexpr int SETTLE_IDLE_FRAMES = 3;

}  // namespace

HeadlessReport RunHeadless(std::unique_ptr<PreferenceStore>& prefs, GameEnvironment& env, double seconds, uint64_t seed,
                           const std::string& serverUrl) {
    HeadlessReport report;
    World world(seed);
    // The real date: a later run finds the time away since the last one and offers its gold.
    world.Clock().UseSimulated(std::chrono::system_clock::now());
    // Its simulated time runs ahead of the wall; the dates it stores must not, or the next start
    // would find the clock moved back.
    world.Clock().KeepBehindWallClock(true);
    world.SetPreferences(std::move(prefs));
    // Without a server named the headless player plays offline: it signs in to nothing and types no
    // nickname. With one it plays through it as the window does (a stored device token logs in).
    if (serverUrl.empty()) env.backend = nullptr;
    report.server = serverUrl;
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
    // The calls still travelling are answered before the run closes (each within its own bound),
    // with the frames their completions need (a login's answer starts its next calls in the frame
    // after it), so the report and the server agree.
    if (Backend* backend = env.backend; backend && !world.QuitRequested())
        for (int frame = 0, idle = 0; frame < SETTLE_FRAMES && idle < SETTLE_IDLE_FRAMES; ++frame) {
            idle = backend->PendingCount() > 0 ? 0 : idle + 1;
            backend->WaitForPending();
            world.Step(World::FIXED_FRAME_TIME);
        }
    if (const Backend* backend = env.backend) {
        report.serverReached = backend->IsInitialized();
        report.loggedIn = backend->IsLoggedIn();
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
    if (r.server.empty())
        out << "online: offline (no server named)\n";
    else
        out << "online: " << r.server << ", "
            << (!r.serverReached ? "not reached (played offline)"
                : r.loggedIn     ? "reached, logged in"
                                 : "reached, not logged in (no device token, or it was refused)")
            << '\n';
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
