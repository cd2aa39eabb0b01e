#include "app/WindowGame.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <memory>
#include <ostream>
#include <thread>

#include "app/ScenarioInput.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "scenes/Scenes.h"
#include "ui/AudioManager.h"

namespace bh {

void SessionLink::Begin(World& world) {
    // From here until End the session's own pointer is null, so nothing may read the preferences
    // through it meanwhile.
    world.SetPreferences(std::move(session.prefs));
    RegisterScenes(world, session.env);
    world.LoadScene(TITLE_SCENE_INDEX);
}

// Must follow Begin before the session serves another world, or that world would be given null
// preferences.
void SessionLink::End(World& world) { session.prefs = world.TakePreferences(); }

std::filesystem::path SessionLink::AudioDir() const { return AudioManager::AudioDir(session.env.settings.audioDir); }

int32_t SessionLink::SavesWritten() const {
    const GameDataManager* data = GameDataManager::Instance();
    // There may be no data manager, and then the count is 0; callers that compare two readings
    // must allow for it falling.
    return data ? data->SavesWritten() : 0;
}

void SessionLink::PrintSaves(std::ostream& out) const {
    if (const GameDataManager* data = GameDataManager::Instance())
        out << "saves written: " << data->SavesWritten()
            << (data->SaveFailures() ? " (" + std::to_string(data->SaveFailures()) + " failed)" : "") << '\n';
    out << "save: " << session.save->File().string() << '\n';
}

namespace {

// Null with the list of scenarios on `err` for an unknown name.
std::unique_ptr<Scenario> MakeScenario(const std::string& name, const ScenarioSettings& settings, std::ostream& err) {
    std::unique_ptr<Scenario> scenario = Scenario::Make(name, settings);
    if (!scenario) {
        err << "brinehulk: no script \"" << name << "\"; the scripts are:";
        for (const ScenarioInfo& s : Scenario::All()) err << ' ' << s.name;
        err << '\n';
    }
    return scenario;
}

}  // namespace

int RunGameWindow(Session& session, const window::WindowOptions& options, const std::string& script,
                  const ScenarioSettings& settings, std::ostream& out, std::ostream& err) {
    std::unique_ptr<Scenario> scenario = script.empty() ? nullptr : Scenario::Make(script, settings);
    std::unique_ptr<ScenarioInput> player = scenario ? std::make_unique<ScenarioInput>(std::move(scenario)) : nullptr;
    window::WindowOptions w = options;
    w.input = player.get();
    SessionLink link(session);
    return window::RunWindow(link, w, out, err);
}

int RunScreenshot(Session& session, const window::WindowOptions& options, const std::string& scriptGiven,
                  const ScenarioSettings& settings, std::ostream& out, std::ostream& err) {
    const std::string scriptName = scriptGiven.empty() ? "battle" : scriptGiven;
    std::unique_ptr<Scenario> scenario = MakeScenario(scriptName, settings, err);
    if (!scenario) return 2;
    const ScenarioInfo info = scenario->Info();
    ScenarioInput script(std::move(scenario));
    std::string error;
    if (!PrepareScenarioPlayer(info, session.prefs, session.env, options.seed, error)) {
        err << "brinehulk: " << error << '\n';
        return 1;
    }
    SessionLink link(session);
    window::OffscreenGame game;
    if (!game.Start(link, options.seed, error, options.figures)) {
        err << "brinehulk: " << error << '\n';
        return 1;
    }
    window::FrameFigures figures;
    int32_t most = -1;
    double slowestLogicMs = -1;
    const double seconds = options.seconds > 0 ? options.seconds : 10;
    // Through a server the answers come in wall time: the frames keep to it, so that the script's
    // waits see them as a player would.
    const bool paced = !session.serverUrl.empty();
    const auto pacedStart = std::chrono::steady_clock::now();
    bool drawnLast = false;  // a run that quits before its time still pictures the game as it was left
    while (game.GetWorld().Time() < seconds - 1e-9 && !game.GetWorld().QuitRequested()) {
        if (paced)
            std::this_thread::sleep_until(pacedStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(game.GetWorld().Time())));
        script.Act(game.GetWorld(), game.GetFinger());
        const bool last = game.GetWorld().Time() + World::FIXED_FRAME_TIME >= seconds - 1e-9;
        const int32_t savesBefore = link.SavesWritten();
        const std::string sceneBefore = game.GetWorld().ActiveSceneName();
        drawnLast = options.figures || last;
        game.Frame(drawnLast);
        if (!options.figures) continue;
        if (figures.startupMs < 0) {
            figures.startupMs = window::MsSince(options.programStart);
            if (!game.LoadPendingArt(error)) {
                err << "brinehulk: " << error << '\n';
                return 1;
            }
            figures.artMs = window::MsSince(options.programStart);
        }
        if (game.LastLogicMs() > slowestLogicMs) {
            slowestLogicMs = game.LastLogicMs();
            const int32_t saves = link.SavesWritten() - savesBefore;
            figures.slowestLogic = std::to_string(std::max(saves, 0)) + " saves written";
            if (game.GetWorld().ActiveSceneName() != sceneBefore)
                figures.slowestLogic += ", scene " + sceneBefore + " -> " + game.GetWorld().ActiveSceneName();
        }
        figures.logicMs.push_back(static_cast<float>(game.LastLogicMs()));
        figures.drawMs.push_back(static_cast<float>(game.LastDrawMs()));
        const window::SceneDrawer::Stats& s = game.DrawStats();
        figures.resized += s.resized;
        figures.turned += s.turned;
        if (s.sprites + s.images + s.texts > most) {
            most = s.sprites + s.images + s.texts;
            figures.busiest = s;
            figures.busiestFrame = static_cast<int32_t>(figures.logicMs.size() - 1);
        }
    }
    if (!drawnLast) game.Draw();
    if (!game.SavePng(options.screenshot, error)) {
        err << "brinehulk: " << error << '\n';
        return 1;
    }
    out << std::fixed << std::setprecision(2) << "brinehulk (offscreen): " << game.GetWorld().Time()
        << " simulated seconds of \"" << scriptName << "\" (" << info.about << ")\n";
    out << "picture: " << options.screenshot << '\n';
    if (options.figures)
        figures.Print(out, "software renderer 1280 x 720, script " + scriptName, game.Texts());
    game.Finish();
    return 0;
}

}  // namespace bh
