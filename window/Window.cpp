#include "window/Window.h"

#include <SDL_image.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <ostream>
#include <string_view>

#include "engine/Log.h"
#include "window/AppLifecycle.h"
#include "window/ArtLoader.h"
#include "window/AudioPlayer.h"
#include "window/RendererChoice.h"

namespace bh::window {

namespace {

using Clock = std::chrono::steady_clock;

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

constexpr uint32_t OFFSCREEN_SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
constexpr uint32_t WINDOW_SUBSYSTEMS = SDL_INIT_VIDEO | SDL_INIT_EVENTS;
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

// " (3 pictures scaled, 2 labels rendered, 1 save)", or nothing for a frame that only drew.
std::string DescribeWork(const FrameFigures::Work& w) {
    std::string parts;
    const auto add = [&](int32_t n, const char* one, const char* many) {
        if (n <= 0) return;
        parts += (parts.empty() ? "" : ", ") + std::to_string(n) + ' ' + (n == 1 ? one : many);
    };
    add(w.resized, "picture scaled", "pictures scaled");
    add(w.labels, "label rendered", "labels rendered");
    add(w.saves, "save", "saves");
    if (w.scene) parts += std::string(parts.empty() ? "" : ", ") + "a new scene";
    if (w.art) parts += std::string(parts.empty() ? "" : ", ") + "the art loaded";
    return parts.empty() ? std::string() : " (" + parts + ")";
}

}  // namespace

double MsSince(Clock::time_point from) {
    return std::chrono::duration<double, std::milli>(Clock::now() - from).count();
}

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
        for (std::size_t k = 0; k < shown; ++k) {
            out << (k ? ", " : " ") << order[k] << ": " << logicMs[order[k]] << " + " << drawMs[order[k]] << " ms";
            if (order[k] < work.size()) out << DescribeWork(work[order[k]]);
        }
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

OffscreenGame::~OffscreenGame() = default;

bool OffscreenGame::Start(GameLink& game, uint64_t seed, std::string& error, bool artAfterFirstFrame) {
    link = &game;
    if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
    if (!sdl.Start(OFFSCREEN_SUBSYSTEMS, error)) return false;
    surface.reset(SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_ARGB8888));
    if (surface) renderer.reset(SDL_CreateSoftwareRenderer(surface.get()));
    if (!renderer) {
        error = std::string("no software renderer: ") + SDL_GetError();
        return false;
    }
    noArt = NoArt();
    if (!artAfterFirstFrame && !(art = LoadGameArt(error))) return false;
    artPending = artAfterFirstFrame;
    texts = std::make_unique<TextCache>(renderer.get());
    if (!texts->Open(TextCache::DEFAULT_FONT, error)) return false;
    drawer = std::make_unique<SceneDrawer>(renderer.get(), art ? *art : *noArt, *texts);
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);

    world = std::make_unique<World>(seed);
    world->Clock().UseSimulated(std::chrono::system_clock::now());
    game.Begin(*world);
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
    SDL_RenderPresent(renderer.get());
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
    if (!world || !link) return;
    world->NotifyApplicationQuit();
    link->End(*world);
}

bool OffscreenGame::SavePng(const std::string& file, std::string& error) const {
    if (IMG_SavePNG(surface.get(), file.c_str()) != 0) {
        error = "cannot write " + file + ": " + IMG_GetError();
        return false;
    }
    return true;
}

// --- the window ---

namespace {

// SDL, the window, its renderer (the fastest that works) and the screen texture the game is drawn
// into when the window is not the game's own size. Declared in the order they are made.
struct WindowDevice {
    SdlSession sdl;
    std::unique_ptr<ArtLoader> artLoader;  // reads the art while the window and its renderer start
    WindowHandle window;
    RendererHandle renderer;
    TextureHandle screen;
    RendererKind kind = RendererKind::Software;
    std::string description;
};

// Opens the device; false with the line for the player in `error`.
bool OpenDevice(WindowDevice& device, bool artLoading, std::string& error) {
    std::string why;
    if (!device.sdl.Start(WINDOW_SUBSYSTEMS, why)) {
        error = why + " (no display? --headless runs without a window)";
        return false;
    }
    // Without a display SDL falls back to drawing nowhere; a player would see nothing, so say so.
    const std::string_view driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
    if ((driver == "offscreen" || driver == "dummy") && !std::getenv("SDL_VIDEODRIVER")) {
        error = "no display to open the window on (DISPLAY is not set); --headless runs without a window, "
                "--screenshot FILE draws offscreen";
        return false;
    }
    // The art is read (or painted) while the window and its renderer start.
    if (!artLoading) device.artLoader = std::make_unique<ArtLoader>();
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    device.window.reset(SDL_CreateWindow("Brinehulk", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 1280, 720,
                                         SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI));
    ChosenRenderer chosen = device.window ? CreateFastestRenderer(device.window.get(), why) : ChosenRenderer{};
    device.renderer.reset(chosen.renderer);
    auto makeScreen = [&] {
        return TextureHandle(device.renderer ? SDL_CreateTexture(device.renderer.get(), SDL_PIXELFORMAT_RGBA8888,
                                                                 SDL_TEXTUREACCESS_TARGET, 1280, 720)
                                             : nullptr);
    };
    device.screen = makeScreen();
    if (device.renderer && !device.screen && chosen.kind != RendererKind::Software) {
        // A renderer that cannot draw into a texture is no use: the software one always can.
        const std::string cause = SDL_GetError();
        device.renderer.reset();
        device.renderer.reset(
            SDL_CreateRenderer(device.window.get(), -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE));
        chosen = {device.renderer.get(), RendererKind::Software,
                  "software (" + chosen.description + ": " + cause + ")"};
        device.screen = makeScreen();
    }
    if (!device.screen) {
        error = "cannot open the window: " + (why.empty() ? std::string(SDL_GetError()) : why) +
                " (no display? --headless runs without a window)";
        return false;
    }
    device.kind = chosen.kind;
    device.description = chosen.description;
    return true;
}

// Frames due on a fixed schedule of 40 a second, in SDL's performance counter: the whole
// milliseconds SDL sleeps add no drift and a slow frame is made up by the next ones; a stall of
// several frames starts the schedule anew rather than hurrying through them.
class FramePacer {
public:
    static constexpr double FRAME_SECONDS = 1.0 / 40.0;
    static constexpr float MAX_FRAME_TIME = 0.1f;  // a stall (dragging the window) is not fast-forwarded
    static constexpr uint64_t MAX_BEHIND = 10;     // frames late before the schedule starts anew

    FramePacer()
        : ticksPerSecond(SDL_GetPerformanceFrequency()), frameTicks(static_cast<uint64_t>(
                                                             FRAME_SECONDS * static_cast<double>(ticksPerSecond))),
          lastStep(SDL_GetPerformanceCounter()), nextFrame(lastStep) {}

    // The world time of this frame: the real time since the last, at most MAX_FRAME_TIME.
    float TakeFrameTime() {
        const uint64_t now = SDL_GetPerformanceCounter();
        const float dt = std::min(MAX_FRAME_TIME, static_cast<float>(static_cast<double>(now - lastStep) /
                                                                     static_cast<double>(ticksPerSecond)));
        lastStep = now;
        return dt;
    }
    // Time that passed outside play (the background, loading) is no game time.
    void Skip() { lastStep = SDL_GetPerformanceCounter(); }
    // Moves on to the next frame's due time; true when this one has a quarter of a frame to spare.
    bool NextFrameHasSpare() {
        nextFrame += frameTicks;
        return SDL_GetPerformanceCounter() + frameTicks / 4 < nextFrame;
    }
    // Sleeps until the next frame is due.
    void SleepUntilDue() {
        const uint64_t end = SDL_GetPerformanceCounter();
        if (end >= nextFrame + MAX_BEHIND * frameTicks) nextFrame = end;
        if (end < nextFrame) SDL_Delay(static_cast<uint32_t>((nextFrame - end) * 1000 / ticksPerSecond));
    }

private:
    uint64_t ticksPerSecond;
    uint64_t frameTicks;
    uint64_t lastStep;
    uint64_t nextFrame;
};

// Full screen as the game's device settings ask, until the player chooses with F11 (or the
// options said to stay in a window).
class FullScreen {
public:
    FullScreen(SDL_Window* w, bool windowed) : window(w), userChose(windowed) {}
    void Toggle() {
        userChose = true;
        Set(!on);
    }
    void Follow(World& world) {
        if (!userChose && world.Device().fullScreen != on) Set(world.Device().fullScreen);
    }

private:
    void Set(bool full) {
        on = full;
        SDL_SetWindowFullscreen(window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    }
    SDL_Window* window;
    bool on = false;
    bool userChose;
};

// The queued events: F11, the application's lifecycle, the player's input. False once the window
// was closed.
bool HandleEvents(World& world, EventInput& input, const Letterbox& box, int ww, int wh, FullScreen& full) {
    bool open = true;
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) open = false;
        if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_F11 && !e.key.repeat) {
            full.Toggle();
            continue;
        }
        HandleAppEvent(world, e);
        input.Handle(world, e, box, ww, wh);
    }
    return open;
}

// The background and sleep: a machine that slept sends no event, so the game hears a pause and a
// return at waking. In the background the world waits, as a phone's app does, and the sound with
// it; the game makes up for the time away when it comes back. True while the world waits.
bool WaitsInBackground(World& world, SleepWatch& sleepWatch, AudioPlayer& audio) {
    if (sleepWatch.SleptSinceLastCall() > 0 && !world.ApplicationPaused()) {
        world.SetApplicationPaused(true);
        world.SetApplicationPaused(false);
    }
    audio.SetPaused(world.ApplicationPaused());
    if (!world.ApplicationPaused()) return false;
    SDL_WaitEventTimeout(nullptr, 100);
    return true;
}

void DrawFrame(SceneDrawer& drawer, World& world, WindowDevice& device, int pw, int ph) {
    SDL_Renderer* renderer = device.renderer.get();
    if (pw == 1280 && ph == 720) {
        // The window is the game's own size: drawn straight into it, which spares a rasteriser
        // without a GPU two passes over the screen.
        drawer.Draw(world);
    } else {
        SDL_SetRenderTarget(renderer, device.screen.get());
        drawer.Draw(world);
        SDL_SetRenderTarget(renderer, nullptr);
        SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
        SDL_RenderClear(renderer);
        const SDL_Rect shown = Letterbox::Fit(pw, ph).Rect();
        SDL_RenderCopy(renderer, device.screen.get(), nullptr, &shown);
    }
    SDL_RenderPresent(renderer);
}

void RecordFrame(FrameFigures& figures, double logicMs, double drawMs, const FrameFigures::Work& work,
                 int32_t tracksBefore, const AudioPlayer& audio) {
    figures.logicMs.push_back(static_cast<float>(logicMs));
    figures.drawMs.push_back(static_cast<float>(drawMs));
    figures.work.push_back(work);
    figures.resized += work.resized;
    if (tracksBefore == 0 && audio.MusicStarts().count > 0)
        figures.firstTrackFrameMs = figures.logicMs.back() + figures.drawMs.back();
    figures.musicStarts = audio.MusicStarts();
}

// The frames from the title on, until the window closes, the game quits or the time is up.
// Returns the exit status.
int PlayFrames(GameLink& game, WindowDevice& device, TextCache& texts, std::unique_ptr<SpriteSource> art,
               const std::string& artError, const WindowOptions& options, std::ostream& out, std::ostream& err) {
    std::string error;
    // Sound is welcome but not required.
    SdlSubsystem audioDevice(SDL_INIT_AUDIO);
    AudioPlayer audio(game.AudioDir());
    if (!audioDevice.Ok() || !audio.Open(error))
        err << "brinehulk: " << (error.empty() ? std::string("no sound: ") + SDL_GetError() : error) << '\n';

    // The art is drawn from the second frame on: the title scene shows nothing for its first second.
    std::unique_ptr<SpriteSource> noArt = NoArt();
    SceneDrawer drawer(device.renderer.get(), *noArt, texts);
    if (device.kind != RendererKind::Software) drawer.WarmUpInSpareTime();
    // The window's first picture (black, as the title's first second is) costs the most: it is
    // shown before play.
    SDL_SetRenderDrawColor(device.renderer.get(), 0, 0, 0, 255);
    SDL_RenderClear(device.renderer.get());
    SDL_RenderPresent(device.renderer.get());
    World world(options.seed);
    world.Clock().UseReal();
    game.Begin(world);

    EventInput input;
    Letterbox box;
    Finger finger(box, SDL_GetWindowID(device.window.get()));
    FrameFigures figures;
    SleepWatch sleepWatch;
    FullScreen full(device.window.get(), options.windowed);
    FramePacer pacer;
    constexpr double SPARE_PREPARE_MS = 4;  // of a frame's spare time, to make pictures ready
    const auto started = Clock::now();
    int status = 0;
    bool running = true;

    while (running) {
        int ww = 1280, wh = 720, pw = 1280, ph = 720;
        SDL_GetWindowSize(device.window.get(), &ww, &wh);
        SDL_GetRendererOutputSize(device.renderer.get(), &pw, &ph);
        box = Letterbox::Fit(ww, wh);
        if (options.input) options.input->Act(world, finger);
        if (!HandleEvents(world, input, box, ww, wh, full)) running = false;
        if (WaitsInBackground(world, sleepWatch, audio)) {
            pacer.Skip();
            continue;
        }
        full.Follow(world);

        const float dt = pacer.TakeFrameTime();
        FrameFigures::Work work;
        const int32_t savesBefore = game.SavesWritten();
        const uint64_t labelsBefore = texts.GetStats().misses;
        const int32_t sceneBefore = world.ActiveScene();
        const auto logicStart = Clock::now();
        world.Step(dt);
        const int32_t tracksBefore = audio.MusicStarts().count;
        audio.Play(world);
        const double logicMs = MsSince(logicStart);

        const auto drawStart = Clock::now();
        DrawFrame(drawer, world, device, pw, ph);
        if (figures.startupMs < 0) {
            figures.startupMs = MsSince(options.programStart);
            if (!art) {
                err << "brinehulk: " << artError << '\n';
                status = 1;
                break;
            }
            drawer.SetSource(*art);
            figures.artMs = MsSince(options.programStart);
            pacer.Skip();  // the loading is no game time
            work.art = true;
        }
        if (options.figures) {
            work.resized = drawer.LastFrame().resized;
            figures.turned += drawer.LastFrame().turned;
            work.labels = static_cast<int32_t>(texts.GetStats().misses - labelsBefore);
            work.saves = game.SavesWritten() - savesBefore;
            work.scene = world.ActiveScene() != sceneBefore;
            RecordFrame(figures, logicMs, MsSince(drawStart), work, tracksBefore, audio);
        }

        if (world.QuitRequested()) running = false;
        if (options.seconds > 0 && std::chrono::duration<double>(Clock::now() - started).count() >= options.seconds)
            running = false;
        // The spare time of a frame makes the pictures ready that later scenes will draw.
        if (pacer.NextFrameHasSpare()) drawer.Prepare(SPARE_PREPARE_MS);
        pacer.SleepUntilDue();
    }

    world.NotifyApplicationQuit();
    out << std::fixed << std::setprecision(2) << "brinehulk: the window closed after "
        << std::chrono::duration<double>(Clock::now() - started).count() << " s\n";
    game.PrintSaves(out);
    if (options.figures) figures.Print(out, "window, renderer " + device.description, texts);
    game.End(world);
    SDL_StopTextInput();
    return status;  // the world, the drawer and the sound go before the renderer they used
}

}  // namespace

int RunWindow(GameLink& game, const WindowOptions& options, std::ostream& out, std::ostream& err) {
    WindowDevice device;
    std::string error;
    if (!OpenDevice(device, options.art != nullptr, error)) {
        err << "brinehulk: " << error << '\n';
        return 1;
    }
    out << "renderer: " << device.description << '\n';
    Log::Info("renderer: " + device.description);
    // The art is taken before the labels' font opens, which its painting may still be using.
    std::string artError;
    std::unique_ptr<SpriteSource> art = (options.art ? *options.art : *device.artLoader).Take(artError);
    TextCache texts(device.renderer.get());
    if (!texts.Open(TextCache::DEFAULT_FONT, error)) {
        err << "brinehulk: " << error << '\n';
        return 1;
    }
    SDL_DisableScreenSaver();
    SDL_StartTextInput();
    return PlayFrames(game, device, texts, std::move(art), artError, options, out, err);
}

}  // namespace bh::window
