#include "window/art/SpriteCatalog.h"

#include <SDL_ttf.h>

#include <cstdio>
#include <cstdlib>

namespace bh::art {

namespace {

constexpr int EMOJI_STRIKE = 109;

std::string Numbered(const char* format, int value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

SpriteCatalog::SpriteCatalog() = default;
SpriteCatalog::~SpriteCatalog() { Clear(); }

void SpriteCatalog::Clear() {
    for (auto& [name, entry] : entries) SDL_FreeSurface(entry.art.surface);
    entries.clear();
    names.clear();
}

bool SpriteCatalog::Load(std::string& error) {
    Clear();
    if (!TTF_WasInit() && TTF_Init() != 0) {
        error = std::string("SDL_ttf: ") + TTF_GetError();
        return false;
    }
    const char* env = std::getenv("BRINEHULK_EMOJI_FONT");
    std::string path = env && *env ? env : "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
    TTF_Font* font = TTF_OpenFont(path.c_str(), EMOJI_STRIKE);
    if (!font) {
        error = "emoji font " + path + ": " + TTF_GetError();
        return false;
    }
    std::vector<std::string> list;
    for (int i = 0; i < 36; ++i) {
        list.push_back(Numbered("Monster%02d_Idle", i));
        list.push_back(Numbered("Monster%02d_Hit", i));
    }
    for (int i = 0; i < 39; ++i) list.push_back(Numbered("Army%02d", i));
    for (const char* n : {"Icon_Gold", "Icon_Diamond", "Icon_DamageBuff", "Icon_GoldBuff", "Icon_SpeedBuff",
                          "Back_Evolution", "Back_00", "Back_01", "Back_02", "Back_03", "Back_04", "Shop_Stone",
                          "Slot_Select", "Slot_DeSelect", "Toggle_On", "Toggle_Off", "Frame_Select", "Frame_DeSelect"})
        list.push_back(n);
    for (const std::string& n : list) {
        SDL_Color white{255, 255, 255, 255};
        SDL_Surface* glyph = TTF_RenderGlyph32_Blended(font, 0x2B50, white);
        if (!glyph) continue;
        SDL_Surface* rgba = SDL_ConvertSurfaceFormat(glyph, SDL_PIXELFORMAT_RGBA32, 0);
        SDL_FreeSurface(glyph);
        if (!rgba) continue;
        names.push_back(n);
        entries[n].art.surface = rgba;
    }
    TTF_CloseFont(font);
    return true;
}

const SpriteArt* SpriteCatalog::Find(std::string_view spriteName) const {
    auto it = entries.find(std::string(spriteName));
    return it == entries.end() ? nullptr : &it->second.art;
}

const std::vector<std::string>& SpriteCatalog::Names() const { return names; }

}  // namespace bh::art
