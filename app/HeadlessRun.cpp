#include "app/HeadlessRun.h"

#include <chrono>
#include <iomanip>
#include <ostream>

#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"

namespace bh {

HeadlessReport RunHeadless(Session& session, double seconds, uint64_t seed) {
    HeadlessReport report;
    World world(seed);
    world.Clock().UseSimulated(std::chrono::system_clock::now());
    world.SetPreferences(std::move(session.prefs));
    RegisterScenes(world, session.env);
    world.LoadScene(TITLE_SCENE_INDEX);

    bool fingerDown = false;
    GameDataManager* data = nullptr;
    while (world.Time() < seconds - 1e-9 && !world.QuitRequested()) {
        if (world.ActiveScene() == TITLE_SCENE_INDEX) {
            GameObject* button = world.Find("StartButton");
            if (button && report.startButtonShownAt < 0) report.startButtonShownAt = world.Time();
            // Press once the button has shown, release on the next frame: a tap.
            if (button && !fingerDown && world.Time() >= report.startButtonShownAt + 0.5) {
                world.TouchInput().PointerDown(0, button->transform.Position().XY());
                fingerDown = true;
            } else if (button && fingerDown) {
                world.TouchInput().PointerUp(0, button->transform.Position().XY());
                report.startButtonPressedAt = world.Time();
            }
        }
        world.Step(World::FIXED_FRAME_TIME);
        if (world.ActiveScene() == GAME_SCENE_INDEX) {
            report.gameSceneStarted = true;
            data = GameDataManager::Instance();
        }
    }
    world.NotifyApplicationQuit();
    report.simulatedSeconds = world.Time();
    if (data) {
        report.loadedFromSave = data->LoadedFromSave();
        report.savesWritten = data->SavesWritten();
        report.saveFailures = data->SaveFailures();
        report.error = data->LoadError();
    }
    if (GameController* controller = GameController::Instance()) report.offlineGoldOffer = controller->OfflineGoldOffer();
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
        out << "offline gold offered: " << *r.offlineGoldOffer << '\n';
    else
        out << "offline gold offered: none (first run, the tutorial begins)\n";
    out << "saves written: " << r.savesWritten << (r.saveFailures ? " (" + std::to_string(r.saveFailures) + " failed)" : "")
        << '\n';
}

}  // namespace bh
