/*
 * Turns a label into a texture and hands out the same one while it stays cached. Get builds a key
 * from what shapes the picture; on a miss, Layout wraps the parsed runs into lines, measures them
 * and blends rim and fill into one surface, which becomes the texture. The list `lru` owns the
 * entries in order of use and `entries` indexes them by views into their keys, so both must change
 * together. Open must succeed before Get gives anything, and EndFrame evicts and then moves the
 * frame count on.
 */
#include "window/TextCache.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "window/RichText.h"

namespace bh::window {

namespace {

uint8_t Channel(float v) {
    return static_cast<uint8_t>(std::lround(Clamp01(v) * 255.0f));
}

// Weighs the channels by how bright the eye sees them: pure green gives 0.587 and counts as light,
// pure red gives 0.299 and counts as dark.
bool IsLight(Color c) {
    return 0.299f * c.r + 0.587f * c.g + 0.114f * c.b > 0.55f;
}

// Integer division: size 28 gives 2 pixels, and any smaller size gives 1, the least.
int32_t OutlineOf(int32_t size) {
    return std::max(1, size / 14);
}

// Light text gets a dark rim and dark text a light one, so a label reads over any backdrop.
constexpr SDL_Color DARK_RIM{12, 22, 44, 255};
constexpr SDL_Color LIGHT_RIM{240, 244, 250, 255};

struct Piece {
    std::string text;
    Color color;
    int32_t size;
    int32_t width;
};

struct VisualLine {
    std::vector<Piece> pieces;
    int32_t width = 0;
};

}  // namespace

TextCache::TextCache(SDL_Renderer* r, std::size_t budgetBytes) : renderer(r), budget(budgetBytes) {}

// Textures need their renderer and fonts need SDL_ttf, so the cache must be destroyed before
// either goes.
TextCache::~TextCache() {
    for (Entry& e : lru) SDL_DestroyTexture(e.rendered.texture);
    for (auto& [size, font] : fonts) TTF_CloseFont(font);
    for (auto& [size, font] : outlineFonts) TTF_CloseFont(font);
}

bool TextCache::Open(const std::string& file, std::string& error) {
    TTF_Font* probe = TTF_OpenFont(file.c_str(), 24);
    if (!probe) {
        error = "cannot open the font " + file + ": " + TTF_GetError() + " (Debian package fonts-nanum)";
        return false;
    }
    // Set only on success, since Get returns null while it is empty.
    fontFile = file;
    fonts[24] = probe;
    return true;
}

TTF_Font* TextCache::Font(int32_t size, bool outline) {
    size = std::clamp(size, 4, 400);
    // The outline is a setting of the font itself, so plain and outlined fonts of one size are
    // kept apart.
    auto& table = outline ? outlineFonts : fonts;
    if (auto it = table.find(size); it != table.end()) return it->second;
    TTF_Font* font = TTF_OpenFont(fontFile.c_str(), size);
    if (font && outline) TTF_SetFontOutline(font, OutlineOf(size));
    // A failed open is stored as null too, so a size is not tried again and callers must check the
    // result.
    table[size] = font;
    return font;
}

SDL_Surface* TextCache::Layout(std::string_view text, int32_t fontSize, Color color,
                               Text::Alignment alignment, int32_t wrapWidth) {
    const std::vector<TextLine> parsed = ParseRichText(text, color, fontSize);
    auto measure = [this](std::string_view s, int32_t size) {
        int w = 0, h = 0;
        if (TTF_Font* f = Font(size, false)) TTF_SizeUTF8(f, std::string(s).c_str(), &w, &h);
        return static_cast<int32_t>(w);
    };

    // Break each line into pieces at spaces and wrap them into visual lines.
    std::vector<VisualLine> lines;
    for (const TextLine& line : parsed) {
        lines.emplace_back();
        for (const TextRun& run : line.runs) {
            std::size_t start = 0;
            while (start < run.text.size()) {
                std::size_t end = run.text.find(' ', start);
                // A word keeps the spaces after it, so "to be" splits into "to " and "be"; spaces
                // that begin a run form a word of their own.
                end = end == std::string::npos ? run.text.size() : run.text.find_first_not_of(' ', end);
                if (end == std::string::npos) end = run.text.size();
                std::string word = run.text.substr(start, end - start);
                start = end;
                const int32_t w = measure(word, run.size);
                // With a wrap width of 100, a line at 70 and a word of 40 make 110, so the word
                // starts a new line. A line still at width 0 takes any word, or an overlong one
                // would leave an empty line above it.
                if (wrapWidth > 0 && lines.back().width > 0 && lines.back().width + w > wrapWidth) {
                    lines.emplace_back();
                    if (word == " ") continue;
                }
                // A word wider than the whole box stays whole and overflows it (a number is never cut).
                VisualLine& target = lines.back();
                if (!target.pieces.empty() && target.pieces.back().color == run.color &&
                    target.pieces.back().size == run.size) {
                    // Measured again as a whole, because kerning can make the joined text's width
                    // differ from the sum of its words.
                    target.pieces.back().text += word;
                    target.pieces.back().width = measure(target.pieces.back().text, run.size);
                } else {
                    target.pieces.push_back({word, run.color, run.size, w});
                }
                target.width = 0;
                for (const Piece& p : target.pieces) target.width += p.width;
            }
        }
    }

    // The rim follows the label's base colour, so runs in other colours share it.
    const SDL_Color rim = IsLight(color) ? DARK_RIM : LIGHT_RIM;
    const int32_t pad = OutlineOf(fontSize);
    int32_t width = 0, height = 0;
    std::vector<int32_t> lineHeights, lineAscents;
    for (VisualLine& line : lines) {
        int32_t h = 0, ascent = 0;
        const int32_t lineSize = line.pieces.empty() ? fontSize : line.pieces.front().size;
        for (const Piece& p : line.pieces) {
            TTF_Font* f = Font(p.size, false);
            if (!f) continue;
            h = std::max(h, TTF_FontLineSkip(f));
            ascent = std::max(ascent, TTF_FontAscent(f));
        }
        // An empty line takes the height of a line at the label's own size, so blank lines still
        // space the text.
        if (line.pieces.empty())
            if (TTF_Font* f = Font(lineSize, false)) h = TTF_FontLineSkip(f), ascent = TTF_FontAscent(f);
        lineHeights.push_back(h);
        lineAscents.push_back(ascent);
        width = std::max(width, line.width);
        height += h;
    }
    width = std::min(width + 2 * pad, 4096);
    height = std::min(height + 2 * pad, 4096);
    if (width <= 2 * pad || height <= 0) return nullptr;

    SDL_Surface* block = SDL_CreateRGBSurfaceWithFormat(0, width, height, 32, SDL_PIXELFORMAT_RGBA32);
    if (!block) return nullptr;
    SDL_FillRect(block, nullptr, 0);
    int32_t y = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const VisualLine& line = lines[i];
        int32_t x = pad;
        if (alignment == Text::Alignment::Center) x = (width - line.width) / 2;
        if (alignment == Text::Alignment::Right) x = width - pad - line.width;
        for (const Piece& p : line.pieces) {
            TTF_Font* f = Font(p.size, false);
            if (!f || p.text.empty()) continue;
            // Puts pieces of different sizes on one baseline: in a line whose largest ascent is
            // 30, a piece with ascent 20 starts 10 pixels lower.
            const int32_t baseline = y + lineAscents[i] - TTF_FontAscent(f);
            const SDL_Color fill{Channel(p.color.r), Channel(p.color.g), Channel(p.color.b),
                                 Channel(p.color.a)};
            if (TTF_Font* of = Font(p.size, true))
                if (SDL_Surface* o = TTF_RenderUTF8_Blended(of, p.text.c_str(), rim)) {
                    // The outlined picture extends past the glyphs by its outline, so it starts
                    // that much further up and left to sit evenly around the fill drawn next.
                    SDL_Rect at{x + pad - OutlineOf(p.size), baseline + pad - OutlineOf(p.size), o->w, o->h};
                    SDL_SetSurfaceBlendMode(o, SDL_BLENDMODE_BLEND);
                    SDL_BlitSurface(o, nullptr, block, &at);
                    SDL_FreeSurface(o);
                }
            if (SDL_Surface* s = TTF_RenderUTF8_Blended(f, p.text.c_str(), fill)) {
                SDL_Rect at{x + pad, baseline + pad, s->w, s->h};
                SDL_SetSurfaceBlendMode(s, SDL_BLENDMODE_BLEND);
                SDL_BlitSurface(s, nullptr, block, &at);
                SDL_FreeSurface(s);
            }
            x += p.width;
        }
        y += lineHeights[i];
    }
    return block;
}

const TextCache::Rendered* TextCache::Get(std::string_view text, int32_t fontSize, Color color,
                                          Text::Alignment alignment, int32_t wrapWidth) {
    if (text.empty() || fontFile.empty()) return nullptr;
    color.a = 1;  // alpha is applied when drawing, so a fading label keeps one texture
    char header[64];
    std::snprintf(header, sizeof header, "%d|%02x%02x%02x|%d|%d|", fontSize, Channel(color.r),
                  Channel(color.g), Channel(color.b), static_cast<int>(alignment), wrapWidth);
    // Size 28 in white with alignment value 1 and wrap width 300 gives "28|ffffff|1|300|" before
    // the text. The text comes last, so a bar inside it cannot be confused with the fields.
    scratchKey.assign(header);
    scratchKey.append(text);
    if (auto it = entries.find(scratchKey); it != entries.end()) {
        ++stats.hits;
        // Splicing moves the node without copying it, so the iterator in `entries` and pointers
        // already handed out stay valid.
        lru.splice(lru.begin(), lru, it->second);
        it->second->lastFrame = frame;
        return &it->second->rendered;
    }
    ++stats.misses;
    SDL_Surface* surface = Layout(text, fontSize, color, alignment, wrapWidth);
    if (!surface) return nullptr;
    SDL_Texture* texture = SDL_CreateTextureFromSurface(renderer, surface);
    const Rendered rendered{texture, surface->w, surface->h};
    SDL_FreeSurface(surface);
    if (!texture) return nullptr;
    SDL_SetTextureBlendMode(texture, SDL_BLENDMODE_BLEND);
    SDL_SetTextureScaleMode(texture, SDL_ScaleModeLinear);  // damage numbers pop in scaled
    lru.push_front(Entry{scratchKey, rendered, frame});
    // The view must point at the key inside the list node, which stays put; `scratchKey` is
    // overwritten by the next lookup.
    entries.emplace(std::string_view(lru.front().key), lru.begin());
    bytes += static_cast<std::size_t>(rendered.width) * static_cast<std::size_t>(rendered.height) * 4;
    return &lru.front().rendered;
}

void TextCache::EndFrame() {
    // The back is the entry unused for longest, so once it was used in this frame all the others
    // were too. The loop then stops, even over budget, rather than drop a texture still in use.
    while (bytes > budget && !lru.empty() && lru.back().lastFrame < frame) {
        Entry& last = lru.back();
        bytes -= static_cast<std::size_t>(last.rendered.width) *
                 static_cast<std::size_t>(last.rendered.height) * 4;
        SDL_DestroyTexture(last.rendered.texture);
        // Erased before the node goes, because the index key is a view into it.
        entries.erase(std::string_view(last.key));
        lru.pop_back();
        ++stats.evictions;
    }
    ++frame;
}

}  // namespace bh::window
