// The labels' pictures: each distinct label (text, size, colour, alignment, wrap width) is laid out
// once with SDL_ttf in a Korean font (rich-text runs, line breaks, wrapping at spaces inside its
// rectangle, a word wider than it overflowing whole, a rim that contrasts with the text) and kept as a
// texture. Textures not used for a while go first
// (least recently used) once the cache holds more than its byte budget, so memory stays bounded
// however many damage numbers fly. It draws nothing itself; the scene drawer places the texture.
#pragma once

#include <SDL.h>
#include <SDL_ttf.h>

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/Components.h"

namespace bh::window {

class TextCache {
public:
    struct Rendered {
        SDL_Texture* texture = nullptr;
        int32_t width = 0, height = 0;  // pixels at the label's own font size
    };
    struct Stats {
        uint64_t hits = 0, misses = 0, evictions = 0;
    };

    static constexpr std::size_t DEFAULT_BUDGET_BYTES = 24u << 20;
    // The font the game's labels use; a missing file is a start-up error naming it.
    static constexpr const char* DEFAULT_FONT = "/usr/share/fonts/truetype/nanum/NanumGothicBold.ttf";

    TextCache(SDL_Renderer* renderer, std::size_t budgetBytes = DEFAULT_BUDGET_BYTES);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    // Opens the font (TTF_Init must have run). False with `error` naming the file when it cannot.
    bool Open(const std::string& fontFile, std::string& error);

    // The texture of a label, made on first use. `wrapWidth` 0 never wraps. Null for an empty text.
    // The texture stays valid at least until the next EndFrame.
    const Rendered* Get(std::string_view text, int32_t fontSize, Color color, Text::Alignment alignment,
                        int32_t wrapWidth);
    // Ends a frame: drops least recently used textures (none used this frame) while over budget.
    void EndFrame();

    std::size_t Bytes() const { return bytes; }
    std::size_t Count() const { return entries.size(); }
    const Stats& GetStats() const { return stats; }

private:
    struct Entry {
        std::string key;
        Rendered rendered;
        uint64_t lastFrame = 0;
    };
    TTF_Font* Font(int32_t size, bool outline);
    SDL_Surface* Layout(std::string_view text, int32_t fontSize, Color color, Text::Alignment alignment,
                        int32_t wrapWidth);

    SDL_Renderer* renderer;
    std::size_t budget;
    std::string fontFile;
    std::map<int32_t, TTF_Font*> fonts, outlineFonts;
    std::list<Entry> lru;  // most recently used first
    std::unordered_map<std::string_view, std::list<Entry>::iterator> entries;
    std::string scratchKey;
    std::size_t bytes = 0;
    uint64_t frame = 1;
    Stats stats;
};

}  // namespace bh::window
