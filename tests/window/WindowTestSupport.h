// What the window tests share: SDL started without a display, a software renderer drawing onto a
// 1280 x 720 surface, pictures of plain colours as a sprite source, and pixel reading and comparing.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "window/SpriteSource.h"

namespace bh::test {

struct Rgba {
    uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(Rgba, Rgba) = default;
};

// One pixel of a 32-bit surface of any channel order.
inline Rgba PixelAt(const SDL_Surface* s, int x, int y) {
    const auto* p =
        static_cast<const uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch + x * 4;
    uint32_t value = 0;
    std::memcpy(&value, p, 4);
    Rgba c;
    SDL_GetRGBA(value, s->format, &c.r, &c.g, &c.b, &c.a);
    return c;
}

// The box (and count) of pixels that differ between two pictures of one size.
struct Difference {
    int minX = 1 << 30, minY = 1 << 30, maxX = -1, maxY = -1;
    long count = 0;
    bool Inside(const SDL_Rect& r) const {
        return count > 0 && minX >= r.x && minY >= r.y && maxX < r.x + r.w && maxY < r.y + r.h;
    }
    int CentreX() const { return (minX + maxX) / 2; }
    int CentreY() const { return (minY + maxY) / 2; }
};

inline Difference Compare(const SDL_Surface* a, const SDL_Surface* b) {
    Difference d;
    for (int y = 0; y < a->h; ++y)
        for (int x = 0; x < a->w; ++x) {
            const Rgba pa = PixelAt(a, x, y), pb = PixelAt(b, x, y);
            if (std::abs(pa.r - pb.r) + std::abs(pa.g - pb.g) + std::abs(pa.b - pb.b) < 24) continue;
            ++d.count;
            d.minX = std::min(d.minX, x), d.maxX = std::max(d.maxX, x);
            d.minY = std::min(d.minY, y), d.maxY = std::max(d.maxY, y);
        }
    return d;
}

inline SDL_Surface* CopyOf(const SDL_Surface* s) {
    return SDL_ConvertSurfaceFormat(const_cast<SDL_Surface*>(s), SDL_PIXELFORMAT_RGBA32, 0);
}

// SDL's video (dummy driver, no display) and SDL_ttf for one test.
class SdlSession {
public:
    SdlSession() {
        if (!std::getenv("SDL_VIDEODRIVER")) SDL_SetHint(SDL_HINT_VIDEODRIVER, "dummy");
        ok = SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) == 0 && TTF_Init() == 0;
    }
    ~SdlSession() {
        TTF_Quit();
        SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    }
    bool ok = false;
};

// A software renderer drawing onto its own 1280 x 720 surface.
class SurfaceRenderer {
public:
    SurfaceRenderer() {
        surface = SDL_CreateRGBSurfaceWithFormat(0, 1280, 720, 32, SDL_PIXELFORMAT_RGBA32);
        renderer = SDL_CreateSoftwareRenderer(surface);
    }
    ~SurfaceRenderer() {
        SDL_DestroyRenderer(renderer);
        SDL_FreeSurface(surface);
    }
    SDL_Surface* surface = nullptr;
    SDL_Renderer* renderer = nullptr;
};

// Sprites of one plain colour each, by name, optionally with a transparent left half (to see mirroring).
class PlainSprites final : public window::SpriteSource {
public:
    ~PlainSprites() override {
        for (auto& [name, p] : pictures) SDL_FreeSurface(p.surface);
    }
    void Add(const std::string& name, Rgba color, int w, int h, float pixelsPerUnit = 100,
             bool leftHalfClear = false, int border = 0) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto* p =
                    static_cast<uint8_t*>(s->pixels) + static_cast<std::ptrdiff_t>(y) * s->pitch + x * 4;
                const bool clear = leftHalfClear && x < w / 2;
                p[0] = color.r, p[1] = color.g, p[2] = color.b, p[3] = clear ? 0 : color.a;
            }
        pictures[name] = window::SpritePicture{s, pixelsPerUnit, 0.5f, 0.5f, border};
    }
    const window::SpritePicture* Find(std::string_view name) const override {
        auto it = pictures.find(std::string(name));
        return it == pictures.end() ? nullptr : &it->second;
    }
    std::vector<std::string> Names() const override {
        std::vector<std::string> names;
        for (const auto& [name, p] : pictures) names.push_back(name);
        return names;
    }

private:
    std::map<std::string, window::SpritePicture> pictures;
};

}  // namespace bh::test
