#include "window/art/ContactSheet.h"

#include <SDL_image.h>
#include <SDL_ttf.h>

#include <algorithm>

#include "window/art/Paint.h"

namespace bh::art {
namespace {

constexpr int LABEL = 18, PAD = 6;
constexpr const char* LABEL_FONT = "/usr/share/fonts/truetype/nanum/NanumGothic.ttf";

}  // namespace

bool WriteContactSheet(const SpriteCatalog& catalog, const std::string& pngPath, std::string& error,
                       const SheetLayout& layout) {
    std::vector<std::string> names;
    for (const std::string& name : catalog.Names())
        if (name.starts_with(layout.prefix)) names.push_back(name);
    const int COLUMNS = std::clamp(static_cast<int>(names.size()), 1, std::max(layout.columns, 1));
    const int CELL = std::max(layout.cell, 2 * PAD + 8);
    const int rows = (static_cast<int>(names.size()) + COLUMNS - 1) / COLUMNS;
    Canvas sheet(COLUMNS * CELL, std::max(rows, 1) * (CELL + LABEL));
    if (!sheet.Surface()) {
        error = "contact sheet: " + std::string(SDL_GetError());
        return false;
    }
    sheet.FillVertical(Rgba::Hex(0x20242C), Rgba::Hex(0x20242C));
    const bool ttf = TTF_Init() == 0;
    TTF_Font* font = ttf ? TTF_OpenFont(LABEL_FONT, 12) : nullptr;
    for (size_t i = 0; i < names.size(); ++i) {
        const auto columns = static_cast<std::size_t>(COLUMNS);
        const int cx = static_cast<int>(i % columns) * CELL, cy = static_cast<int>(i / columns) * (CELL + LABEL);
        for (int y = 0; y < CELL - 2 * PAD; ++y)
            for (int x = 0; x < CELL - 2 * PAD; ++x)
                sheet.Blend(cx + PAD + x, cy + PAD + y, ((x / 12 + y / 12) % 2) ? Rgba::Hex(0x9098A4) : Rgba::Hex(0x707884));
        const SpriteArt* art = catalog.Find(names[i]);
        if (art && art->surface) {
            Stamp s;
            s.x = static_cast<float>(cx + CELL / 2);
            s.y = static_cast<float>(cy + CELL / 2);
            const auto box = static_cast<float>(CELL - 2 * PAD - 4);
            const float fit = std::min(box / static_cast<float>(art->surface->w), box / static_cast<float>(art->surface->h));
            s.size = fit * static_cast<float>(std::max(art->surface->w, art->surface->h));
            sheet.DrawImage(art->surface, s);
        }
        if (font) {
            if (SDL_Surface* label = TTF_RenderUTF8_Blended(font, names[i].c_str(), SDL_Color{230, 236, 244, 255})) {
                SDL_Rect at{cx + PAD, cy + CELL - 2, 0, 0};
                const SDL_Rect cell{cx, cy, CELL - 2, CELL + LABEL};  // long names stop at their cell
                SDL_SetClipRect(sheet.Surface(), &cell);
                SDL_BlitSurface(label, nullptr, sheet.Surface(), &at);
                SDL_SetClipRect(sheet.Surface(), nullptr);
                SDL_FreeSurface(label);
            }
        }
    }
    if (font) TTF_CloseFont(font);
    if (ttf) TTF_Quit();
    if (IMG_SavePNG(sheet.Surface(), pngPath.c_str()) != 0) {
        error = "contact sheet " + pngPath + ": " + IMG_GetError();
        return false;
    }
    return true;
}

}  // namespace bh::art
