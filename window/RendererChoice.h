// Picks the fastest SDL renderer a window can have: an accelerated one on a real GPU, else OpenGL
// on a software rasteriser (Mesa's llvmpipe), else SDL's own software renderer. SDL_RENDER_DRIVER
// forces one by name. Owns only the choice and its description; the caller owns the renderer.
#pragma once

#include <SDL.h>

#include <string>

namespace bh::window {

enum class RendererKind { Accelerated, SoftwareRasteriser, Software };

struct ChosenRenderer {
    SDL_Renderer* renderer = nullptr;
    RendererKind kind = RendererKind::Software;
    std::string description;  // e.g. "opengl on a software rasteriser (llvmpipe ...)"
};

// Null `renderer` with `error` when not even the software renderer can draw in the window. The
// renderer can draw into target textures.
ChosenRenderer CreateFastestRenderer(SDL_Window* window, std::string& error);

// Whether an OpenGL renderer string names a software rasteriser rather than a GPU.
bool IsSoftwareRasteriser(const std::string& glRenderer);

}  // namespace bh::window
