#include "window/RendererChoice.h"

#include <array>
#include <cstdlib>
#include <string_view>

namespace bh::window {

namespace {

constexpr unsigned GL_RENDERER_NAME = 0x1F01;  // GL_RENDERER, for glGetString

// The OpenGL renderer string of the context SDL's renderer has just made current; empty when the
// renderer is not OpenGL-based.
std::string GlRendererName(const SDL_RendererInfo& info) {
    const std::string_view name = info.name ? info.name : "";
    if (name.rfind("opengl", 0) != 0) return {};
    using GetString = const unsigned char* (*)(unsigned);
    auto get = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* text = get ? get(GL_RENDERER_NAME) : nullptr;
    return text ? reinterpret_cast<const char*>(text) : "";
}

ChosenRenderer Describe(SDL_Renderer* renderer) {
    ChosenRenderer chosen{renderer, RendererKind::Software, "software"};
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE) != 0) return chosen;
    const std::string name = info.name ? info.name : "?";
    const std::string gl = GlRendererName(info);
    if (IsSoftwareRasteriser(gl)) {
        chosen.kind = RendererKind::SoftwareRasteriser;
        chosen.description = name + " on a software rasteriser (" + gl + ")";
    } else {
        chosen.kind = RendererKind::Accelerated;
        chosen.description = "accelerated " + name + (gl.empty() ? "" : " (" + gl + ")");
    }
    return chosen;
}

}  // namespace

bool IsSoftwareRasteriser(const std::string& glRenderer) {
    static constexpr std::array<std::string_view, 5> SOFTWARE = {"llvmpipe", "softpipe", "Software Rasterizer",
                                                                 "swrast", "SWR"};
    for (std::string_view s : SOFTWARE)
        if (glRenderer.find(s) != std::string::npos) return true;
    return false;
}

ChosenRenderer CreateFastestRenderer(SDL_Window* window, std::string& error) {
    constexpr uint32_t TARGETS = SDL_RENDERER_TARGETTEXTURE;
    const char* forced = std::getenv("SDL_RENDER_DRIVER");
    SDL_Renderer* renderer = nullptr;
    if (forced && *forced) {
        // SDL takes the driver by the hint's name; an unknown name falls back to its own order.
        renderer = SDL_CreateRenderer(window, -1, TARGETS);
    } else {
        // SDL's order of accelerated drivers puts OpenGL first on X11; whether it runs on a GPU or on
        // a software rasteriser, it outruns the software renderer by far.
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | TARGETS);
    }
    if (!renderer) {
        error = SDL_GetError();
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE | TARGETS);
    }
    if (!renderer) {
        error = std::string("no renderer for the window: ") + SDL_GetError() +
                (error.empty() ? "" : " (accelerated: " + error + ")");
        return {};
    }
    error.clear();
    return Describe(renderer);
}

}  // namespace bh::window
