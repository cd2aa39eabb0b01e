/*
 * Joins a session to the window code, for live play and for pictures made offscreen. SessionLink
 * lends the preferences to a world and takes them back when it ends, so one session can serve
 * several worlds in turn. RunScreenshot first runs a short world of its own to leave a returning
 * player's save, unless the script wants a first start, then steps an offscreen game with the
 * script until the time is up or the game quits, and writes the PNG. Frame figures are gathered on
 * the way when asked for.
 */
#include "app/WindowGame.h"

#include <algorithm>
#include <chrono>
#include <iomanip>
#include <memory>
#include <ostream>
#include <thread>

#include "app/Scripts.h"
#include "core/DefineConst.h"
#include "core/Enums.h"
#include "core/GameController.h"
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

std::filesystem::path SessionLink::AudioDir() const { return AudioManager::AudioDir(); }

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

// Null with the list of scripts on `err` for an unknown name.
std::unique_ptr<Script> MakeScript(const std::string& name, std::ostream& err) {
    // Used where a name is required; the list comes from Script::All, so it includes the tutorial.
    std::unique_ptr<Script> script = Script::Make(name);
    if (!script) {
        err << "brinehulk: no script \"" << name << "\"; the scripts are:";
        for (const ScriptInfo& s : Script::All()) err << ' ' << s.name;
        err << '\n';
    }
    return script;
}

}  // namespace

int RunGameWindow(Session& session, const window::WindowOptions& options, const std::string& script,
                  std::ostream& out, std::ostream& err) {
    std::unique_ptr<Script> player = script.empty() ? nullptr : Script::Make(script);
    window::WindowOptions w = options;
    // The window gets a bare pointer, null when no script plays. The player is declared in this
    // function so that it lives until RunWindow returns, and the options are copied because the
    // caller's are const.
    w.input = player.get();
    SessionLink link(session);
    return window::RunWindow(link, w, out, err);
}

// Works in a world of its own, and both ways out after the loading give the preferences back to
// the session.
bool PrepareReturningPlayer(Session& session, int64_t diamonds, uint64_t seed, std::string& error, bool lateGame) {
    World world(seed);
    world.Clock().UseSimulated(std::chrono::system_clock::now());
    world.SetPreferences(std::move(session.prefs));
    RegisterScenes(world, session.env);
    world.LoadScene(GAME_SCENE_INDEX);
    // Steps until the controller reports that start-up is finished, for 400 frames at most so that
    // a scene that never gets there cannot hang the program.
    for (int i = 0; i < 400; ++i) {
        world.Step(World::FIXED_FRAME_TIME);
        if (GameController* c = GameController::Instance(); c && c->StartupFinished()) break;
    }
    GameDataManager* data = GameDataManager::Instance();
    if (!data || !data->LoadError().empty()) {
        error = data ? data->LoadError() : "the game scene did not start";
        session.prefs = world.TakePreferences();
        return false;
    }
    // The call is given the difference, not the total: with 30 held and 1000 wanted it passes 970.
    // A player who already has enough keeps what they hold.
    if (diamonds > data->GetHaveDiamond()) data->SetDiamond(diamonds - data->GetHaveDiamond());
    if (lateGame) {  // the longest numbers the tables give: top power and critical levels, a late stage
        DataInfo& d = data->dataInfo;
        d.upgradeLevel[ToIndex(UpgradeType::Power)] = DefineConst::MAX_POWER_LEVEL;
        d.upgradeLevel[ToIndex(UpgradeType::Critical)] = DefineConst::MAX_CRITICAL_LEVEL;
        d.upgradeLevel[ToIndex(UpgradeType::CriticalDamage)] = DefineConst::MAX_CRITICAL_DAMAGE_LEVEL;
        d.wave = DefineConst::MAX_STAGE - 9;
    }
    // The changed levels and stage live only in this world's data until they are saved, and the
    // next world reads the save.
    data->SaveData();
    // The quit is announced while the world still has its preferences; they are taken back last.
    world.NotifyApplicationQuit();
    session.prefs = world.TakePreferences();
    return true;
}

// Returns 2 for an unknown script, 1 when preparing, starting, loading art or writing the picture
// fails, and 0 once the picture is written.
int RunScreenshot(Session& session, const window::WindowOptions& options, const std::string& scriptGiven,
                  std::ostream& out, std::ostream& err) {
    const std::string scriptName = scriptGiven.empty() ? "battle" : scriptGiven;
    std::unique_ptr<Script> script = MakeScript(scriptName, err);
    if (!script) return 2;
    std::string error;
    // A first-run script must find no earlier start, so the preparation is skipped for it.
    if (!script->Info().firstRun &&
        !PrepareReturningPlayer(session, script->Info().diamonds, options.seed, error, script->Info().lateGame)) {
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
    // Both start below any real value, so the first measured frame is taken as busiest and
    // slowest.
    int32_t most = -1;
    double slowestLogicMs = -1;
    const double seconds = options.seconds > 0 ? options.seconds : 10;
    // Through a server the answers come in wall time: the frames keep to it, so that the script's
    // waits see them as a player would.
    const bool paced = !session.serverUrl.empty();
    const auto pacedStart = std::chrono::steady_clock::now();
    bool drawnLast = false;  // a run that quits before its time still pictures the game as it was left
    // The small tolerance keeps rounding in the summed frame times from adding one frame too many.
    while (game.GetWorld().Time() < seconds - 1e-9 && !game.GetWorld().QuitRequested()) {
        // Each wait is measured from the common start, not from the previous frame, so a slow
        // frame is caught up: world time 2.0 is due 2 s after pacedStart however long the frames
        // before it took.
        if (paced)
            std::this_thread::sleep_until(pacedStart + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                                           std::chrono::duration<double>(game.GetWorld().Time())));
        script->Act(game.GetWorld(), game.GetFinger());
        // True for the frame that brings the time up to the limit. Without figures it is the only
        // one drawn, since the picture needs no other.
        const bool last = game.GetWorld().Time() + World::FIXED_FRAME_TIME >= seconds - 1e-9;
        const int32_t savesBefore = link.SavesWritten();
        const std::string sceneBefore = game.GetWorld().ActiveSceneName();
        drawnLast = options.figures || last;
        game.Frame(drawnLast);
        if (!options.figures) continue;
        if (figures.startupMs < 0) {
            // Read before the pending art is loaded, so the gap between the two figures is the
            // time that loading took.
            figures.startupMs = window::MsSince(options.programStart);
            if (!game.LoadPendingArt(error)) {
                err << "brinehulk: " << error << '\n';
                return 1;
            }
            figures.artMs = window::MsSince(options.programStart);
        }
        // A new slowest frame is explained by what happened in it: the saves it wrote and any
        // change of scene, both compared with readings from before the frame. The count is held at
        // 0 because it drops when the data manager goes away.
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
        // These two add up over the run, while `busiest` keeps the counts of a single frame.
        figures.resized += s.resized;
        figures.turned += s.turned;
        if (s.sprites + s.images + s.texts > most) {
            most = s.sprites + s.images + s.texts;
            figures.busiest = s;
            // The frame's time was pushed just above, so size minus one is its zero-based index;
            // the first frame gives 0.
            figures.busiestFrame = static_cast<int32_t>(figures.logicMs.size() - 1);
        }
    }
    // A quit ends the loop early, possibly after a frame that was only stepped, so the picture has
    // to be drawn now.
    if (!drawnLast) game.Draw();
    if (!game.SavePng(options.screenshot, error)) {
        err << "brinehulk: " << error << '\n';
        return 1;
    }
    out << std::fixed << std::setprecision(2) << "brinehulk (offscreen): " << game.GetWorld().Time()
        << " simulated seconds of \"" << scriptName << "\" (" << script->Info().about << ")\n";
    out << "picture: " << options.screenshot << '\n';
    if (options.figures)
        figures.Print(out, "software renderer 1280 x 720, script " + scriptName, game.Texts());
    // Called last, because the lines above still read the world and the texts.
    game.Finish();
    return 0;
}

}  // namespace bh
