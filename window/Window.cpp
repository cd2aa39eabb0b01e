#include "window/Window.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <sstream>
#include <string_view>
#include <thread>

#include "core/DefineConst.h"
#include "core/Enums.h"
#include "core/GameController.h"
#include "core/GameDataManager.h"
#include "core/StartScene.h"
#include "platform/Log.h"
#include "platform/Preferences.h"
#include "scenes/Scenes.h"
#include "ui/AudioManager.h"
#include "window/AppLifecycle.h"
#include "window/ArtLoader.h"
#include "window/AudioPlayer.h"
#include "window/RendererChoice.h"

namespace bh::window {

namespace {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

// Resident and peak resident memory of this process in KiB, from /proc/self/status.
std::pair<long, long> ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    long rss = -1, peak = -1;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) rss = std::strtol(line.c_str() + 6, nullptr, 10);
        if (line.rfind("VmHWM:", 0) == 0) peak = std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return {rss, peak};
}

// SDL, SDL_ttf and SDL_image for one driver; each subsystem is counted by SDL itself.
bool StartSdl(uint32_t subsystems, std::string& error) {
    if (SDL_InitSubSystem(subsystems) != 0) {
        error = std::string("SDL cannot start: ") + SDL_GetError();
        return false;
    }
    if (TTF_Init() != 0) {
        error = std::string("SDL_ttf cannot start: ") + TTF_GetError();
        SDL_QuitSubSystem(subsystems);
        return false;
    }
    IMG_Init(IMG_INIT_PNG);
    return true;
}

void StopSdl(uint32_t subsystems) {
    TTF_Quit();
    SDL_QuitSubSystem(subsystems);
    // The last user closes SDL whole, with what it opened on its own (the D-Bus link, the X display).
    if (SDL_WasInit(SDL_INIT_EVERYTHING) == 0) SDL_Quit();
}

constexpr uint32_t OFFSCREEN_SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
constexpr double PREPARE_MS = 2;  // offscreen, of each drawn frame: see SceneDrawer::Prepare

float Percentile(std::vector<float> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const auto i = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[i];
}

float Mean(const std::vector<float>& v) {
    double sum = 0;
    for (float x : v) sum += x;
    return v.empty() ? 0 : static_cast<float>(sum / static_cast<double>(v.size()));
}

void PrintSaves(std::ostream& out, const Session& session) {
    if (const GameDataManager* data = GameDataManager::Instance())
        out << "saves written: " << data->SavesWritten()
            << (data->SaveFailures() ? " (" + std::to_string(data->SaveFailures()) + " failed)" : "") << '\n';
    out << "save: " << session.save->File().string() << '\n';
}

}  // namespace

void FrameFigures::Print(std::ostream& out, const std::string& what, const TextCache& texts) const {
    std::vector<float> total(logicMs.size());
    for (std::size_t i = 0; i < total.size(); ++i) total[i] = logicMs[i] + drawMs[i];
    out << std::fixed << std::setprecision(2);
    out << "figures: " << what << ", " << total.size() << " drawn frames\n";
    out << "  frame, logic + drawing: mean " << Mean(total) << " ms, 95th percentile "
        << Percentile(total, 0.95) << " ms, worst " << Percentile(total, 1.0) << " ms (frame budget 25 ms)\n";
    out << "  logic alone: mean " << Mean(logicMs) << " ms, worst " << Percentile(logicMs, 1.0)
        << " ms; drawing alone: mean " << Mean(drawMs) << " ms, 95th percentile " << Percentile(drawMs, 0.95)
        << " ms, worst " << Percentile(drawMs, 1.0) << " ms\n";
    if (!total.empty()) {
        std::vector<std::size_t> order(total.size());
        for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
        const std::size_t shown = std::min<std::size_t>(4, order.size());
        std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown), order.end(),
                          [&](std::size_t a, std::size_t b) { return total[a] > total[b]; });
        out << "  slowest frames (drawn frame: logic + drawing):";
        for (std::size_t k = 0; k < shown; ++k)
            out << (k ? ", " : " ") << order[k] << ": " << logicMs[order[k]] << " + " << drawMs[order[k]] << " ms";
        out << '\n';
    }
    if (!logicMs.empty()) {
        const auto slowest = std::max_element(logicMs.begin(), logicMs.end()) - logicMs.begin();
        out << "  slowest logic frame: drawn frame " << slowest << " (at "
            << static_cast<double>(slowest) * World::FIXED_FRAME_TIME << " s of play"
            << (slowestLogic.empty() ? "" : "; " + slowestLogic) << ")\n";
    }
    if (busiestFrame >= 0) {
        const auto i = static_cast<std::size_t>(busiestFrame);
        out << "  busiest frame (" << busiest.sprites << " sprites, " << busiest.images << " images, "
            << busiest.texts << " labels): " << logicMs[i] + drawMs[i] << " ms\n";
    }
    if (musicStarts.count > 0)
        out << "  music: " << musicStarts.count << " track starts, the first " << musicStarts.firstMs
            << " ms, the slowest " << musicStarts.slowestMs << " ms; the frame that started the first: "
            << firstTrackFrameMs << " ms\n";
    out << "  pictures scaled anew: " << resized << ", rotated draws: " << turned << '\n';
    if (startupMs >= 0)
        out << "  start-up to the first drawn frame: " << std::setprecision(0) << startupMs << " ms\n";
    if (artMs >= 0)
        out << "  start-up to the art loaded (drawn from the next frame on): " << std::setprecision(0)
            << artMs << " ms\n";
    const auto [rss, peak] = ResidentKiB();
    out << std::setprecision(1) << "  memory: resident " << static_cast<double>(rss) / 1024 << " MiB, peak "
        << static_cast<double>(peak) / 1024 << " MiB; label cache " << texts.Count() << " textures, "
        << static_cast<double>(texts.Bytes()) / (1024 * 1024) << " MiB\n";
}

// --- offscreen ---

OffscreenGame::OffscreenGame() = default;

OffscreenGame::~OffscreenGame() {
    world.reset();
    drawer.reset();
    texts.reset();
    if (renderer) SDL_DestroyRenderer(renderer);
    if (surface) SDL_FreeSurface(surface);
    art.reset();
    if (sdlStarted) StopSdl(OFFSCREEN_SUBSYSTEMS);
}

bool OffscreenGame::Start(Session& s, uint64_t seed, std::string& error, bool artAfterFirstFrame) {
    session = &s;
    if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (!StartSdl(OFFSCREEN_SUBSYSTEMS, error)) return false;
    sdlStarted = true;
    surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_ARGB8888);
    renderer = surface ? SDL_CreateSoftwareRenderer(surface) : nullptr;
    if (!renderer) {
        error = std::string("no software renderer: ") + SDL_GetError();
        return false;
    }
    noArt = NoArt();
    if (!artAfterFirstFrame && !(art = LoadGameArt(error))) return false;
    artPending = artAfterFirstFrame;
    texts = std::make_unique<TextCache>(renderer);
    if (!texts->Open(TextCache::DEFAULT_FONT, error)) return false;
    drawer = std::make_unique<SceneDrawer>(renderer, art ? *art : *noArt, *texts);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    world = std::make_unique<World>(seed);
    world->Clock().UseSimulated(std::chrono::system_clock::now());
    world->SetPreferences(std::move(s.prefs));
    RegisterScenes(*world, s.env);
    world->LoadScene(TITLE_SCENE_INDEX);
    return true;
}

void OffscreenGame::Frame(bool draw) {
    const auto t0 = Clock::now();
    SDL_Event e;
    while (SDL_PollEvent(&e)) input.Handle(*world, e, box, 1280, 720);
    world->Step(World::FIXED_FRAME_TIME);
    world->ClearAudioEvents();  // no sound offscreen
    logicMs = MsSince(t0);
    if (draw) Draw();
}

void OffscreenGame::Draw() {
    const auto t0 = Clock::now();
    drawer->Draw(*world);
    SDL_RenderPresent(renderer);
    drawer->Prepare(PREPARE_MS);  // offscreen frames have no time to spare, so a little each
    drawMs = MsSince(t0);
}

bool OffscreenGame::LoadPendingArt(std::string& error) {
    if (!artPending) return true;
    artPending = false;
    if (!(art = LoadGameArt(error))) return false;
    drawer->SetSource(*art);
    return true;
}

void OffscreenGame::Finish() {
    if (!world || !session) return;
    world->NotifyApplicationQuit();
    session->prefs = world->TakePreferences();
}

bool OffscreenGame::SavePng(const std::string& file, std::string& error) const {
    if (IMG_SavePNG(surface, file.c_str()) != 0) {
        error = "cannot write " + file + ": " + IMG_GetError();
        return false;
    }
    return true;
}

bool PrepareReturningPlayer(Session& session, int64_t diamonds, uint64_t seed, std::string& error, bool lateGame) {
    World world(seed);
    world.Clock().UseSimulated(std::chrono::system_clock::now());
    world.SetPreferences(std::move(session.prefs));
    RegisterScenes(world, session.env);
    world.LoadScene(GAME_SCENE_INDEX);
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
    if (diamonds > data->GetHaveDiamond()) data->SetDiamond(diamonds - data->GetHaveDiamond());
    if (lateGame) {  // the longest numbers the tables give: top power and critical levels, a late stage
        DataInfo& d = data->dataInfo;
        d.upgradeLevel[ToIndex(UpgradeType::Power)] = DefineConst::MAX_POWER_LEVEL;
        d.upgradeLevel[ToIndex(UpgradeType::Critical)] = DefineConst::MAX_CRITICAL_LEVEL;
        d.upgradeLevel[ToIndex(UpgradeType::CriticalDamage)] = DefineConst::MAX_CRITICAL_DAMAGE_LEVEL;
        d.wave = DefineConst::MAX_STAGE - 9;
    }
    data->SaveData();
    world.NotifyApplicationQuit();
    session.prefs = world.TakePreferences();
    return true;
}

int RunScreenshot(Session& session, const WindowOptions& options, std::ostream& out, std::ostream& err) {
    const std::string scriptName = options.script.empty() ? "battle" : options.script;
    std::unique_ptr<Script> script = Script::Make(scriptName);
    if (!script) {
        err << "brinehulk: no script \"" << scriptName << "\"; the scripts are:";
        for (const ScriptInfo& s : Script::All()) err << ' ' << s.name;
        err << '\n';
        return 2;
    }
    std::string error;
    if (!script->Info().firstRun &&
        !PrepareReturningPlayer(session, script->Info().diamonds, options.seed, error, script->Info().lateGame)) {
        err << "brinehulk: " << error << '\n';
        return 1;
    }
    OffscreenGame game;
    if (!game.Start(session, options.seed, error, options.figures)) {
        err << "brinehulk: " << error << '\n';
        return 1;
    }
    FrameFigures figures;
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
        script->Act(game.GetWorld(), game.GetFinger());
        const bool last = game.GetWorld().Time() + World::FIXED_FRAME_TIME >= seconds - 1e-9;
        const GameDataManager* data = GameDataManager::Instance();
        const int32_t savesBefore = data ? data->SavesWritten() : 0;
        const std::string sceneBefore = game.GetWorld().ActiveSceneName();
        drawnLast = options.figures || last;
        game.Frame(drawnLast);
        if (!options.figures) continue;
        if (figures.startupMs < 0) {
            figures.startupMs = MsSince(options.programStart);
            if (!game.LoadPendingArt(error)) {
                err << "brinehulk: " << error << '\n';
                return 1;
            }
            figures.artMs = MsSince(options.programStart);
        }
        if (game.LastLogicMs() > slowestLogicMs) {
            slowestLogicMs = game.LastLogicMs();
            data = GameDataManager::Instance();
            const int32_t saves = (data ? data->SavesWritten() : 0) - savesBefore;
            figures.slowestLogic = std::to_string(std::max(saves, 0)) + " saves written";
            if (game.GetWorld().ActiveSceneName() != sceneBefore)
                figures.slowestLogic += ", scene " + sceneBefore + " -> " + game.GetWorld().ActiveSceneName();
        }
        figures.logicMs.push_back(static_cast<float>(game.LastLogicMs()));
        figures.drawMs.push_back(static_cast<float>(game.LastDrawMs()));
        const SceneDrawer::Stats& s = game.DrawStats();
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
        << " simulated seconds of \"" << scriptName << "\" (" << script->Info().about << ")\n";
    out << "picture: " << options.screenshot << '\n';
    if (options.figures)
        figures.Print(out, "software renderer 1280 x 720, script " + scriptName, game.Texts());
    game.Finish();
    return 0;
}

// --- the window ---

int RunWindow(Session& session, const WindowOptions& options, std::ostream& out, std::ostream& err) {
    constexpr uint32_t SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
    std::string error;
    if (!StartSdl(SUBSYSTEMS, error)) {
        err << "brinehulk: " << error << " (no display? --headless runs without a window)\n";
        return 1;
    }
    // Without a display SDL falls back to drawing nowhere; a player would see nothing, so say so.
    const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
        err << "brinehulk: no display to open the window on (DISPLAY is not set); --headless runs without a "
               "window, "
               "--screenshot FILE draws offscreen\n";
        StopSdl(SUBSYSTEMS);
        return 1;
    }
    // The art is read (or painted) while the window and its renderer start.
    ArtLoader artLoader;
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    SDL_Window* window = SDL_CreateWindow("Brinehulk", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280,
                                          720, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    ChosenRenderer chosen = window ? CreateFastestRenderer(window, error) : ChosenRenderer{};
    SDL_Renderer* renderer = chosen.renderer;
    auto makeScreen = [&] {
        return renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_RGBA8888, SDL_TEXTUREACCESS_TARGET, 1280, 720)
                        : nullptr;
    };
    SDL_Texture* screen = makeScreen();
    if (renderer && !screen && chosen.kind != RendererKind::Software) {
        // A renderer that cannot draw into a texture is no use: the software one always can.
        const std::string why = SDL_GetError();
        SDL_DestroyRenderer(renderer);
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
        chosen = {renderer, RendererKind::Software, "software (" + chosen.description + ": " + why + ")"};
        screen = makeScreen();
    }
    int status = 0;
    if (!screen) {
        err << "brinehulk: cannot open the window: " << (error.empty() ? SDL_GetError() : error)
            << " (no display? --headless runs without a window)\n";
        status = 1;
    } else {
        out << "renderer: " << chosen.description << '\n';
        Log::Info("renderer: " + chosen.description);
    }
    // The art is drawn from the second frame on: the title scene shows nothing for its first second.
    // It is taken before the labels' font opens, which its painting may still be using.
    std::string artError;
    std::unique_ptr<SpriteSource> art = artLoader.Take(artError), noArt = NoArt();
    auto texts = std::make_unique<TextCache>(renderer);
    if (status == 0 && !texts->Open(TextCache::DEFAULT_FONT, error)) {
        err << "brinehulk: " << error << '\n';
        status = 1;
    }
    if (status != 0) {
        texts.reset();
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        StopSdl(SUBSYSTEMS);
        return status;
    }
    SDL_DisableScreenSaver();
    SDL_StartTextInput();

    {
        // Sound is welcome but not required.
        AudioPlayer audio(AudioManager::AudioDir());
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 || !audio.Open(error))
            err << "brinehulk: " << (error.empty() ? std::string("no sound: ") + SDL_GetError() : error)
                << '\n';

        SceneDrawer drawer(renderer, *noArt, *texts);
        if (chosen.kind != RendererKind::Software) drawer.WarmUp();
        // The window's first picture (black, as the title's first second is) costs the most: it is
        // shown before play.
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        World world(options.seed);
        world.Clock().UseReal();
        world.SetPreferences(std::move(session.prefs));
        RegisterScenes(world, session.env);
        world.LoadScene(TITLE_SCENE_INDEX);

        std::unique_ptr<Script> script = options.script.empty() ? nullptr : Script::Make(options.script);
        EventInput input;
        Letterbox box;
        Finger finger(box, SDL_GetWindowID(window));
        FrameFigures figures;
        SleepWatch sleepWatch;
        bool fullscreen = false, userChose = options.windowed;
        bool running = true;
        constexpr double FRAME_SECONDS = 1.0 / 40.0;
        constexpr float MAX_FRAME_TIME = 0.1f;  // a stall (dragging the window) is not fast-forwarded
        constexpr uint64_t MAX_BEHIND = 10;     // frames late before the schedule starts anew
        constexpr double SPARE_PREPARE_MS = 4;  // of a frame's spare time, to make pictures ready
        const uint64_t ticksPerSecond = SDL_GetPerformanceFrequency();
        uint64_t lastStep = SDL_GetPerformanceCounter();
        const auto frameTicks = static_cast<uint64_t>(FRAME_SECONDS * static_cast<double>(ticksPerSecond));
        uint64_t nextFrame = lastStep;
        const auto started = Clock::now();

        while (running) {
            int ww = 1280, wh = 720, pw = 1280, ph = 720;
            SDL_GetWindowSize(window, &ww, &wh);
            SDL_GetRendererOutputSize(renderer, &pw, &ph);
            box = Letterbox::Fit(ww, wh);
            if (script) script->Act(world, finger);
            SDL_Event e;
            while (SDL_PollEvent(&e)) {
                if (e.type == SDL_QUIT) running = false;
                if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
                    userChose = true;
                    fullscreen = !fullscreen;
                    SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
                    continue;
                }
                HandleAppEvent(world, e);
                input.Handle(world, e, box, ww, wh);
            }
            // A machine that slept sends no event: the game hears a pause and a return at waking.
            if (sleepWatch.SleptSinceLastCall() > 0 && !world.ApplicationPaused()) {
                world.SetApplicationPaused(true);
                world.SetApplicationPaused(false);
            }
            // In the background the world waits, as a phone's app does, and the sound with it; the
            // game makes up for the time away when it comes back.
            audio.SetPaused(world.ApplicationPaused());
            if (world.ApplicationPaused()) {
                SDL_WaitEventTimeout(nullptr, 100);
                lastStep = SDL_GetPerformanceCounter();
                continue;
            }
            if (!userChose && world.Device().fullScreen != fullscreen) {
                fullscreen = world.Device().fullScreen;
                SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            }

            const uint64_t now = SDL_GetPerformanceCounter();
            const float dt =
                std::min(MAX_FRAME_TIME, static_cast<float>(static_cast<double>(now - lastStep) /
                                                            static_cast<double>(ticksPerSecond)));
            lastStep = now;
            const auto logicStart = Clock::now();
            world.Step(dt);
            const int32_t tracksBefore = audio.MusicStarts().count;
            audio.Play(world);
            const double logicMs = MsSince(logicStart);

            const auto drawStart = Clock::now();
            if (pw == 1280 && ph == 720) {
                // The window is the game's own size: drawn straight into it, which spares a
                // rasteriser without a GPU two passes over the screen.
                drawer.Draw(world);
            } else {
                SDL_SetRenderTarget(renderer, screen);
                drawer.Draw(world);
                SDL_SetRenderTarget(renderer, nullptr);
                SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
                SDL_RenderClear(renderer);
                const SDL_Rect shown = Letterbox::Fit(pw, ph).Rect();
                SDL_RenderCopy(renderer, screen, nullptr, &shown);
            }
            SDL_RenderPresent(renderer);
            if (figures.startupMs < 0) {
                figures.startupMs = MsSince(options.programStart);
                if (!art) {
                    err << "brinehulk: " << artError << '\n';
                    status = 1;
                    break;
                }
                drawer.SetSource(*art);
                figures.artMs = MsSince(options.programStart);
                lastStep = SDL_GetPerformanceCounter();  // the loading is no game time
            }
            if (options.figures) {
                figures.logicMs.push_back(static_cast<float>(logicMs));
                figures.drawMs.push_back(static_cast<float>(MsSince(drawStart)));
                if (tracksBefore == 0 && audio.MusicStarts().count > 0)
                    figures.firstTrackFrameMs = figures.logicMs.back() + figures.drawMs.back();
                figures.musicStarts = audio.MusicStarts();
            }

            if (world.QuitRequested()) running = false;
            if (options.seconds > 0 &&
                std::chrono::duration<double>(Clock::now() - started).count() >= options.seconds)
                running = false;
            // Sleep until the next frame is due. Frames are due on a fixed schedule, so the whole
            // milliseconds SDL sleeps add no drift and a slow frame is made up by the next ones; a
            // stall of several frames starts the schedule anew rather than hurrying through them.
            nextFrame += frameTicks;
            // The spare time of a frame makes the pictures ready that later scenes will draw.
            if (const uint64_t now2 = SDL_GetPerformanceCounter(); now2 + frameTicks / 4 < nextFrame)
                drawer.Prepare(SPARE_PREPARE_MS);
            const uint64_t end = SDL_GetPerformanceCounter();
            if (end >= nextFrame + MAX_BEHIND * frameTicks) nextFrame = end;
            if (end < nextFrame)
                SDL_Delay(static_cast<uint32_t>((nextFrame - end) * 1000 / ticksPerSecond));
        }

        world.NotifyApplicationQuit();
        out << std::fixed << std::setprecision(2) << "brinehulk: the window closed after "
            << std::chrono::duration<double>(Clock::now() - started).count() << " s\n";
        PrintSaves(out, session);
        if (options.figures) figures.Print(out, "window, renderer " + chosen.description, *texts);
        session.prefs = world.TakePreferences();
        SDL_StopTextInput();
    }  // the world, the drawer and the sound go before the renderer they used
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    texts.reset();
    SDL_DestroyTexture(screen);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    StopSdl(SUBSYSTEMS);
    return status;
}

}  // namespace bh::window
