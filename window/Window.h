// The window drivers: the playable SDL window (1280 x 720 letterboxed in a resizable window, full
// screen as the device settings ask, F11 to switch, 40 frames per second paced by sleeping, real
// frame time fed to the world, sound, mouse and touch input) and the offscreen game that steps the
// world in fixed frames and draws with the software renderer. Both drive a World the program's
// GameLink starts and add no rule; what is played, and any scripted player, is the program's.
#pragma once

#include <SDL.h>

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "engine/Engine.h"
#include "window/ArtLoader.h"
#include "window/AudioPlayer.h"
#include "window/EventInput.h"
#include "window/Finger.h"
#include "window/GameLink.h"
#include "window/SceneDrawer.h"
#include "window/SdlHandles.h"
#include "window/SpriteSource.h"
#include "window/TextCache.h"

namespace bh::window {

struct WindowOptions {
    bool windowed = false;  // stay in a window even when the game asks for full screen
    double seconds = 0;     // close after this long (window: real seconds, 0 = until the player quits)
    uint64_t seed = 1;
    InputSource* input = nullptr;  // acts once per frame before the world steps (a scripted player)
    std::string screenshot;  // offscreen: the PNG to write after `seconds` of simulated play
    bool figures = false;    // print frame time, start-up time and memory
    std::chrono::steady_clock::time_point programStart = std::chrono::steady_clock::now();
    // The art being read or painted since the program started (while the save and the services
    // open); null: the window starts reading it as it opens.
    ArtLoader* art = nullptr;
};

// What a run measured, for --figures.
struct FrameFigures {
    // What a drawn frame did beyond drawing what was ready: told beside the slowest frames.
    struct Work {
        int32_t resized = 0;  // pictures scaled anew
        int32_t labels = 0;   // labels laid out and rendered anew (text cache misses)
        int32_t saves = 0;    // saves written
        bool art = false;     // the art was loaded after it
        bool scene = false;   // the scene changed in it
    };
    std::vector<float> logicMs, drawMs;  // per drawn frame
    std::vector<Work> work;              // per drawn frame, where the driver tells it
    int64_t resized = 0, turned = 0;     // summed over the drawn frames
    double startupMs = -1;               // program start to the first drawn frame
    double artMs = -1;                   // program start to the art loaded (the first frame that can show it)
    int32_t busiestFrame = -1;           // index of the drawn frame with the most things drawn
    SceneDrawer::Stats busiest{};
    std::string slowestLogic;  // what happened in the slowest logic frame (saves, scene changes)
    double firstTrackFrameMs = -1;  // logic + drawing of the first frame that started a music track
    window::AudioPlayer::TrackStarts musicStarts{};
    void Print(std::ostream& out, const std::string& what, const TextCache& texts) const;
};

// The playable window. Returns the exit status; prints a line of errors to `err`.
int RunWindow(GameLink& game, const WindowOptions& options, std::ostream& out, std::ostream& err);

// Milliseconds of the steady clock since `from`.
double MsSince(std::chrono::steady_clock::time_point from);

// The game drawn by SDL's software renderer onto a 1280 x 720 surface, stepped in fixed frames,
// with input only through SDL's event queue. Needs no display.
class OffscreenGame {
public:
    OffscreenGame();
    ~OffscreenGame();
    OffscreenGame(const OffscreenGame&) = delete;
    OffscreenGame& operator=(const OffscreenGame&) = delete;

    // SDL, the art and the font, and a world the link starts (on the title scene).
    // `artAfterFirstFrame`: the first frame is drawn before the art is made (the title scene shows
    // nothing for its first second), so the picture is up at once.
    bool Start(GameLink& game, uint64_t seed, std::string& error, bool artAfterFirstFrame = false);
    // Takes the queued events as touches, steps one fixed frame, draws when asked.
    void Frame(bool draw);
    void Draw();
    // Makes the art when Start left it for after the first frame.
    bool LoadPendingArt(std::string& error);
    // The application closes: behaviours hear it (the game saves), the link takes the world's
    // preferences back.
    void Finish();

    World& GetWorld() { return *world; }
    Finger& GetFinger() { return finger; }
    SDL_Surface* Picture() const { return surface.get(); }
    bool SavePng(const std::string& file, std::string& error) const;
    const SceneDrawer::Stats& DrawStats() const { return drawer->LastFrame(); }
    TextCache& Texts() { return *texts; }
    double LastLogicMs() const { return logicMs; }
    double LastDrawMs() const { return drawMs; }

private:
    // Declared in the order they are made, so that they go in the reverse one.
    GameLink* link = nullptr;
    SdlSession sdl;
    std::unique_ptr<SpriteSource> art, noArt;
    SurfaceHandle surface;
    RendererHandle renderer;
    bool artPending = false;
    std::unique_ptr<TextCache> texts;
    std::unique_ptr<SceneDrawer> drawer;
    std::unique_ptr<World> world;
    Letterbox box;
    Finger finger{box};
    EventInput input;
    double logicMs = 0, drawMs = 0;
};

}  // namespace bh::window
