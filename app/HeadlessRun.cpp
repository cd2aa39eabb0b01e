#include "app/HeadlessRun.h"

#include <chrono>
#include <iomanip>
#include <ostream>

#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "battle/BattleManager.h"
#include "core/StartScene.h"
#include "ui/TwoButtonPopup.h"
#include "ui/UIManager.h"

namespace bh {

namespace {

// Taps a button as a finger would: down in one frame, up in the next.
class ScriptedPlayer {
public:
    explicit ScriptedPlayer(World& w) : world(w) {}

    // One decision per frame, before the frame is stepped.
    void Act(HeadlessReport& report) {
        if (pending) {  // lift the finger pressed last frame
            world.TouchInput().PointerUp(0, pressedAt);
            pending = false;
            return;
        }
        if (world.ActiveScene() == TITLE_SCENE_INDEX) {
            GameObject* start = world.Find("StartButton");
            if (start && report.startButtonShownAt < 0) report.startButtonShownAt = world.Time();
            if (start && world.Time() >= report.startButtonShownAt + 0.5) {
                Tap(*start);
                report.startButtonPressedAt = world.Time();
            }
            return;
        }
        GameController* controller = GameController::Instance();
        if (!controller || !controller->StartupFinished()) return;
        UIManager* ui = UIManager::Instance();
        if (ui && ui->twoButtonPopup && ui->twoButtonPopup->IsShown()) {
            // The only question of a later start is the offline gold: take it without an ad.
            if (GameObject* no = world.Find("NoButton")) Tap(*no);
            return;
        }
        if (GameObject* reward = world.Find("RewardButton")) {
            Tap(*reward);
            report.offlineGoldTaken = true;
            return;
        }
        BattleManager* battle = BattleManager::Instance();
        if (!battle || !controller->IsBattleRunning()) return;
        if (!battle->IsAutoAttack()) {
            if (GameObject* button = world.Find("AutoAttackButton")) Tap(*button);
            return;
        }
        // Back in the endless wave after a lost boss: try again every half minute.
        if (GameObject* challenge = world.Find("ChallengeBossButton")) {
            if (challengeSeenAt < 0) challengeSeenAt = world.Time();
            if (world.Time() - challengeSeenAt >= 30) {
                Tap(*challenge);
                challengeSeenAt = -1;
            }
        }
    }

private:
    void Tap(GameObject& button) {
        pressedAt = button.transform.Position().XY();
        world.TouchInput().PointerDown(0, pressedAt);
        pending = true;
    }

    World& world;
    bool pending = false;
    Vector2 pressedAt{};
    double challengeSeenAt = -1;
};

}  // namespace

HeadlessReport RunHeadless(Session& session, double seconds, uint64_t seed) {
    HeadlessReport report;
    World world(seed);
    world.Clock().UseSimulated(std::chrono::system_clock::now());
    world.SetPreferences(std::move(session.prefs));
    RegisterScenes(world, session.env);
    world.LoadScene(TITLE_SCENE_INDEX);

    ScriptedPlayer player(world);
    GameDataManager* data = nullptr;
    int32_t killsAtStart = -1;
    while (world.Time() < seconds - 1e-9 && !world.QuitRequested()) {
        player.Act(report);
        world.Step(World::FIXED_FRAME_TIME);
        if (world.ActiveScene() == GAME_SCENE_INDEX) {
            report.gameSceneStarted = true;
            data = GameDataManager::Instance();
            if (data && data->isFinish && killsAtStart < 0)
                killsAtStart = data->dataInfo.questCount[ToIndex(QuestType::KillArmyCount)];
        }
    }
    world.NotifyApplicationQuit();
    report.simulatedSeconds = world.Time();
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
    if (GameController* controller = GameController::Instance()) report.offlineGoldOffer = controller->OfflineGoldOffer();
    if (BattleManager* battle = BattleManager::Instance()) {
        report.waveIndex = battle->WaveIndex();
        report.autoAttackOn = battle->IsAutoAttack();
    }
    session.prefs = world.TakePreferences();
    return report;
}

void PrintReport(const HeadlessReport& r, const Session& session, std::ostream& out) {
    out << std::fixed << std::setprecision(2);
    out << "brinehulk (headless): " << r.simulatedSeconds << " simulated seconds\n";
    out << "save: " << session.save->File().string() << '\n';
    for (const std::string& note : session.notes) out << "note: " << note << '\n';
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
    if (r.waveIndex >= 0)
        out << "battle: wave " << r.waveIndex / 10 + 1 << " - " << r.waveIndex % 10 + 1 << ", " << r.armiesBeaten
            << " armies beaten this run, automatic attack " << (r.autoAttackOn ? "on" : "off") << '\n';
    out << "goods: " << r.gold << " gold, " << r.diamond << " diamonds\n";
    out << "saves written: " << r.savesWritten << (r.saveFailures ? " (" + std::to_string(r.saveFailures) + " failed)" : "")
        << '\n';
}

}  // namespace bh
