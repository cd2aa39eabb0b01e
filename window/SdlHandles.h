// Holders that free what SDL hands out, so that a driver's early return leaks nothing: the window,
// the renderer, textures and surfaces as unique_ptr with SDL's own destroy calls, SDL with SDL_ttf and
// SDL_image for one driver, and one extra subsystem (the audio device's). Owns only the freeing;
// what is made, and in which order, is the driver's (declare holders in the order things are made).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <memory>
#include <string>

namespace bh::window {

struct SdlDeleter {
    void operator()(SDL_Window* w) const { SDL_DestroyWindow(w); }
    void operator()(SDL_Renderer* r) const { SDL_DestroyRenderer(r); }
    void operator()(SDL_Texture* t) const { SDL_DestroyTexture(t); }
    void operator()(SDL_Surface* s) const { SDL_FreeSurface(s); }
};
using WindowHandle = std::unique_ptr<SDL_Window, SdlDeleter>;
using RendererHandle = std::unique_ptr<SDL_Renderer, SdlDeleter>;
using TextureHandle = std::unique_ptr<SDL_Texture, SdlDeleter>;
using SurfaceHandle = std::unique_ptr<SDL_Surface, SdlDeleter>;

// SDL's subsystems for one driver with SDL_ttf and SDL_image; each subsystem is counted by SDL
// itself, and the last user closes SDL whole, with what it opened on its own (the D-Bus link, the
// X display).
class SdlSession {
public:
    SdlSession() = default;
    ~SdlSession();
    SdlSession(const SdlSession&) = delete;
    SdlSession& operator=(const SdlSession&) = delete;
    // False with `error` when SDL or SDL_ttf cannot start (nothing is left started then).
    bool Start(uint32_t subsystems, std::string& error);
    bool Started() const { return started; }

private:
    uint32_t subsystems = 0;
    bool started = false;
};

// One more subsystem on a started SDL, let go at the end of its holder whether it started or not.
class SdlSubsystem {
public:
    explicit SdlSubsystem(uint32_t which) : subsystem(which), ok(SDL_InitSubSystem(which) == 0) {}
    ~SdlSubsystem() { SDL_QuitSubSystem(subsystem); }
    SdlSubsystem(const SdlSubsystem&) = delete;
    SdlSubsystem& operator=(const SdlSubsystem&) = delete;
    bool Ok() const { return ok; }

private:
    uint32_t subsystem;
    bool ok;
};

}  // namespace bh::window
