// paint_icon: paints the game's desktop icon from its own art (the sprite catalog's noon sea and
// its first monster) into a rounded tile, and writes it at the sizes desktops use in the hicolor
// theme's layout: OUTDIR/<N>x<N>/apps/brinehulk.png. The tile is painted once at a size every
// icon size divides, and each size is its exact box-filtered reduction, so small icons stay sharp.
// Usage: paint_icon OUTDIR
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include "window/art/Paint.h"
#include "window/art/SpriteCatalog.h"

namespace {

constexpr int ICON_SIZES[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int TILE = 768;  // a multiple of every icon size
constexpr const char* BACKDROP = "Back_00";
constexpr const char* FIGURE = "Monster00_Idle";

// The premultiplied tile reduced by `factor` in each direction, straight alpha again.
SDL_Surface* Reduce(SDL_Surface* tile, int size) {
    const int factor = tile->w / size;
    SDL_Surface* out = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
    if (!out) return nullptr;
    const float weight = 1.0f / static_cast<float>(factor * factor);
    for (int y = 0; y < size; ++y) {
        auto* dst = static_cast<uint8_t*>(out->pixels) + y * out->pitch;
        for (int x = 0; x < size; ++x) {
            std::array<float, 4> sum{};
            for (int sy = 0; sy < factor; ++sy) {
                const auto* src = static_cast<const uint8_t*>(tile->pixels) + (y * factor + sy) * tile->pitch + x * factor * 4;
                for (int sx = 0; sx < factor; ++sx)
                    for (int c = 0; c < 4; ++c) sum[static_cast<size_t>(c)] += src[sx * 4 + c];
            }
            const float a = sum[3] * weight;
            for (int c = 0; c < 3; ++c) {
                const float premultiplied = sum[static_cast<size_t>(c)] * weight;
                const float straight = a > 0 ? premultiplied * 255.0f / a : 0;
                dst[x * 4 + c] = static_cast<uint8_t>(std::clamp(straight, 0.0f, 255.0f) + 0.5f);
            }
            dst[x * 4 + 3] = static_cast<uint8_t>(std::clamp(a, 0.0f, 255.0f) + 0.5f);
        }
    }
    return out;
}

int Run(const std::filesystem::path& outDir) {
    namespace art = bh::art;
    art::SpriteCatalog catalog;
    std::string error;
    if (!catalog.Load(error)) {
        std::cerr << "paint_icon: " << error << '\n';
        return 1;
    }
    const art::SpriteArt* backdrop = catalog.Find(BACKDROP);
    const art::SpriteArt* figure = catalog.Find(FIGURE);
    if (!backdrop || !figure) {
        std::cerr << "paint_icon: the sprite catalog has no " << (backdrop ? FIGURE : BACKDROP) << '\n';
        return 1;
    }

    constexpr float MARGIN = TILE * 0.04f, RADIUS = TILE * 0.2f, SIDE = TILE - 2 * MARGIN;
    // The sea, scaled to fill the tile's height, its left part (the island side) behind the monster.
    art::Canvas sea(TILE, TILE);
    art::Stamp back;
    const float scale = static_cast<float>(TILE) / static_cast<float>(backdrop->surface->h);
    back.size = static_cast<float>(std::max(backdrop->surface->w, backdrop->surface->h)) * scale;
    back.x = static_cast<float>(backdrop->surface->w) * scale * 0.5f - static_cast<float>(TILE) * 0.35f;
    back.y = TILE / 2.0f;
    sea.DrawImage(backdrop->surface, back);

    // Cut the rounded tile out of the sea, then set the monster and a rim on it.
    art::Canvas tile(TILE, TILE);
    SDL_Surface* seaPixels = sea.Surface();
    SDL_Surface* tilePixels = tile.Surface();
    for (int y = 0; y < TILE; ++y) {
        const auto* src = static_cast<const uint8_t*>(seaPixels->pixels) + y * seaPixels->pitch;
        auto* dst = static_cast<uint8_t*>(tilePixels->pixels) + y * tilePixels->pitch;
        for (int x = 0; x < TILE; ++x) {
            const float d = art::RoundRectDistance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, MARGIN,
                                                   MARGIN, SIDE, SIDE, RADIUS);
            const float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            for (int c = 0; c < 4; ++c) dst[x * 4 + c] = static_cast<uint8_t>(static_cast<float>(src[x * 4 + c]) * cover + 0.5f);
        }
    }
    art::Stamp monster;
    monster.size = SIDE * 0.86f;
    monster.x = TILE / 2.0f;
    monster.y = TILE * 0.53f;
    tile.DrawImage(figure->surface, monster);
    tile.StrokeRoundRect(MARGIN, MARGIN, SIDE, SIDE, RADIUS, TILE * 0.012f, art::Rgba::Hex(0x0A3A6A, 0.8f));

    for (int size : ICON_SIZES) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path dir = outDir / dim / "apps";
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            std::cerr << "paint_icon: cannot create " << dir.string() << ": " << ec.message() << '\n';
            return 1;
        }
        SDL_Surface* icon = Reduce(tile.Surface(), size);
        const std::filesystem::path file = dir / "brinehulk.png";
        const bool written = icon && IMG_SavePNG(icon, file.string().c_str()) == 0;
        if (icon) SDL_FreeSurface(icon);
        if (!written) {
            std::cerr << "paint_icon: cannot write " << file.string() << ": " << SDL_GetError() << '\n';
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: paint_icon OUTDIR\n";
        return 2;
    }
    return Run(argv[1]);
}
