// paint_icon: paints the game's desktop icon from its own art (the sprite catalog's noon sea and
// its first monster) into a rounded tile, and writes it at the sizes desktops use in the hicolor
// theme's layout: OUTDIR/<N>x<N>/apps/brinehulk.png. The tile is painted once at a size every
// icon size divides, and each size is its exact box-filtered reduction, so small icons stay sharp.
// With --web it paints the browser page's icons instead (the manifest's 192 and 512, a maskable
// 512, Apple's 180 touch icon) and writes the sea's colour for the manifest's theme.
// Usage: paint_icon OUTDIR | paint_icon --web OUTDIR
#include <SDL.h>
#include <SDL_image.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>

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

namespace art = bh::art;

// How a tile is cut: a rounded tile with a clear margin and a rim (desktops, a browser's "any"
// icon), or the sea to every edge (a maskable icon, which the phone cuts to its own shape, and
// Apple's touch icon, which must be opaque), the monster kept inside the middle 80 % circle.
enum class Cut { Rounded, FullBleed };

struct Art {
    const art::SpriteArt* backdrop = nullptr;
    const art::SpriteArt* figure = nullptr;
};

art::Canvas PaintTile(const Art& a, int pixels, Cut cut, float figureShare) {
    const float tileSize = static_cast<float>(pixels);
    const float margin = cut == Cut::Rounded ? tileSize * 0.04f : 0, radius = cut == Cut::Rounded ? tileSize * 0.2f : 0;
    const float side = tileSize - 2 * margin;
    // The sea, scaled to fill the tile's height, its left part (the island side) behind the monster.
    art::Canvas sea(pixels, pixels);
    art::Stamp back;
    const SDL_Surface* b = a.backdrop->surface;
    // A full-bleed tile takes the sea a little larger, so that no edge pixel is the backdrop's own edge.
    const float scale = tileSize * (cut == Cut::FullBleed ? 1.02f : 1.0f) / static_cast<float>(b->h);
    back.size = static_cast<float>(std::max(b->w, b->h)) * scale;
    back.x = static_cast<float>(b->w) * scale * 0.5f - tileSize * 0.35f;
    back.y = tileSize / 2.0f;
    sea.DrawImage(a.backdrop->surface, back);
    if (cut == Cut::FullBleed) {
        art::Stamp monster;
        monster.size = tileSize * figureShare;
        monster.x = tileSize / 2.0f;
        monster.y = tileSize * 0.52f;
        sea.DrawImage(a.figure->surface, monster);
        return sea;
    }

    // Cut the rounded tile out of the sea, then set the monster and a rim on it.
    art::Canvas tile(pixels, pixels);
    SDL_Surface* seaPixels = sea.Surface();
    SDL_Surface* tilePixels = tile.Surface();
    for (int y = 0; y < pixels; ++y) {
        const auto* src = static_cast<const uint8_t*>(seaPixels->pixels) + y * seaPixels->pitch;
        auto* dst = static_cast<uint8_t*>(tilePixels->pixels) + y * tilePixels->pitch;
        for (int x = 0; x < pixels; ++x) {
            const float d = art::RoundRectDistance(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, margin,
                                                   margin, side, side, radius);
            const float cover = std::clamp(0.5f - d, 0.0f, 1.0f);
            for (int c = 0; c < 4; ++c) dst[x * 4 + c] = static_cast<uint8_t>(static_cast<float>(src[x * 4 + c]) * cover + 0.5f);
        }
    }
    art::Stamp monster;
    monster.size = side * figureShare;
    monster.x = tileSize / 2.0f;
    monster.y = tileSize * 0.53f;
    tile.DrawImage(a.figure->surface, monster);
    tile.StrokeRoundRect(margin, margin, side, side, radius, tileSize * 0.012f, art::Rgba::Hex(0x0A3A6A, 0.8f));
    return tile;
}

bool WritePng(SDL_Surface* tile, int size, const std::filesystem::path& file) {
    SDL_Surface* icon = Reduce(tile, size);
    const bool written = icon && IMG_SavePNG(icon, file.string().c_str()) == 0;
    if (icon) SDL_FreeSurface(icon);
    if (!written) std::cerr << "paint_icon: cannot write " << file.string() << ": " << SDL_GetError() << '\n';
    return written;
}

bool MakeDirectory(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) std::cerr << "paint_icon: cannot create " << dir.string() << ": " << ec.message() << '\n';
    return !ec;
}

// The sea's colour: the mean of the backdrop's lower half, all water (its horizon is higher).
std::string SeaColour(const SDL_Surface* backdrop) {
    std::array<double, 3> sum{};
    double count = 0;
    for (int y = backdrop->h / 2; y < backdrop->h; ++y) {
        const auto* row = static_cast<const uint8_t*>(backdrop->pixels) + y * backdrop->pitch;
        for (int x = 0; x < backdrop->w; ++x, ++count)
            for (size_t c = 0; c < 3; ++c) sum[c] += row[x * 4 + static_cast<int>(c)];
    }
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<unsigned>(sum[0] / count + 0.5),
                  static_cast<unsigned>(sum[1] / count + 0.5), static_cast<unsigned>(sum[2] / count + 0.5));
    return text;
}

// The browser page's icons, as the web app manifest and Apple's touch icon name them, and the
// sea's colour for the manifest's theme. Each is painted at the multiple of its size nearest
// 1024 pixels and box-filtered down to it.
struct WebIcon {
    const char* file;
    int size;
    Cut cut;
    float figureShare;
};
constexpr WebIcon WEB_ICONS[] = {
    {"icon-192.png", 192, Cut::Rounded, 0.86f},
    {"icon-512.png", 512, Cut::Rounded, 0.86f},
    {"icon-maskable-512.png", 512, Cut::FullBleed, 0.62f},
    {"apple-touch-icon.png", 180, Cut::FullBleed, 0.8f},
};

int Run(const std::filesystem::path& outDir, bool web) {
    art::SpriteCatalog catalog;
    std::string error;
    if (!catalog.Load(error)) {
        std::cerr << "paint_icon: " << error << '\n';
        return 1;
    }
    const Art a{catalog.Find(BACKDROP), catalog.Find(FIGURE)};
    if (!a.backdrop || !a.figure) {
        std::cerr << "paint_icon: the sprite catalog has no " << (a.backdrop ? FIGURE : BACKDROP) << '\n';
        return 1;
    }
    if (web) {
        if (!MakeDirectory(outDir)) return 1;
        for (const WebIcon& icon : WEB_ICONS) {
            const int factor = std::max(1, (1024 + icon.size / 2) / icon.size);
            art::Canvas tile = PaintTile(a, icon.size * factor, icon.cut, icon.figureShare);
            if (!WritePng(tile.Surface(), icon.size, outDir / icon.file)) return 1;
        }
        const std::filesystem::path colourFile = outDir / "sea-colour.txt";
        std::ofstream colour(colourFile);
        colour << SeaColour(a.backdrop->surface) << '\n';
        if (!colour.flush()) {
            std::cerr << "paint_icon: cannot write " << colourFile.string() << '\n';
            return 1;
        }
        return 0;
    }
    art::Canvas tile = PaintTile(a, TILE, Cut::Rounded, 0.86f);
    for (int size : ICON_SIZES) {
        const std::string dim = std::to_string(size) + "x" + std::to_string(size);
        const std::filesystem::path dir = outDir / dim / "apps";
        if (!MakeDirectory(dir) || !WritePng(tile.Surface(), size, dir / "brinehulk.png")) return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool web = argc == 3 && std::string_view(argv[1]) == "--web";
    if (argc != 2 && !web) {
        std::cerr << "usage: paint_icon OUTDIR | paint_icon --web OUTDIR\n";
        return 2;
    }
    return Run(argv[argc - 1], web);
}
