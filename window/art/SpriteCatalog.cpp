#include "window/art/SpriteCatalog.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <system_error>
#include <thread>

#include "window/art/ArtCache.h"
#include "window/art/Looks.h"
#include "window/art/Paint.h"

namespace bh::art {
namespace {

// The font is opened at this size, and the cache key contains it, so changing it also discards art
// cached before.
constexpr int EMOJI_STRIKE = 109;  // the colour font's only bitmap size
constexpr const char* DEFAULT_EMOJI_FONT = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";
constexpr const char* LETTERING_FONT = "/usr/share/fonts/truetype/nanum/NanumSquareRoundB.ttf";

// World sprites: canvas sizes and pixels per world unit (the screen shows 100 pixels per unit).
// The emoji strike is about 128 pixels, so figures are painted near that size and the renderer's
// filtering scales them on screen: larger canvases would cost start-up time and add no detail.
constexpr int MONSTER_PIXELS = 160;
constexpr float MONSTER_PPU = 100;  // 1.6 units at scale 1, the monster scales run 0.8 .. 2
constexpr int ARMY_PIXELS = 144;
constexpr float ARMY_PPU = 90;  // 1.6 units at scale 1: soldiers come out about 1.3, bosses up to 3.2
// A 128 pixel canvas is one world unit wide, and the 192 pixel one of Effect_Destroy is 1.5 units.
constexpr float ITEM_PPU = 128;
constexpr int BACK_WIDTH = 512, BACK_HEIGHT = 288;
constexpr float BACK_PPU = 40;  // 12.8 x 7.2 units: the whole view

// Output longer than 63 characters would be cut to fit the buffer rather than overrun it; the
// longest name made here, DocumentGradeButton_3, has 21.
std::string Numbered(const char* format, int value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

Rgba Hex(uint32_t rgb, float a = 1) { return Rgba::Hex(rgb, a); }

// Darkens for k below 1 and leaves alpha alone, so a translucent colour stays as translucent as it
// was.
Rgba Scale(Rgba c, float k) { return {c.r * k, c.g * k, c.b * k, c.a}; }

// A deterministic sprinkle of points, the same at every start.
struct Sprinkle {
    // Unsigned arithmetic wraps on overflow, which the generator relies on. Starting from the same
    // seed gives the same sequence.
    uint32_t state;
    float Next() {
        state = state * 1664525u + 1013904223u;
        // The low 8 bits are dropped and the remaining 24 fit a float exactly, so the result runs
        // from 0 up to but not including 1: the largest is 16777215 / 16777216.
        return static_cast<float>(state >> 8) / static_cast<float>(1u << 24);
    }
};

// Decodes the first character only, so a sequence of several codepoints is judged by its first.
// Empty text, or text shorter than its lead byte announces, gives 0.
Uint32 FirstCodepoint(std::string_view utf8) {
    if (utf8.empty()) return 0;
    const auto b0 = static_cast<unsigned char>(utf8[0]);
    const int length = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
    if (static_cast<int>(utf8.size()) < length) return 0;
    // The shift keeps the payload bits of the lead byte, and each following byte adds six more.
    // For E2 9A 94 the length is 3: E2 & 0F = 2, then 2 << 6 | 1A = 9A, then 9A << 6 | 14 = 2694,
    // the crossed swords.
    Uint32 cp = length == 1 ? b0 : b0 & (0x7F >> length);
    for (int i = 1; i < length; ++i) cp = (cp << 6) | (static_cast<unsigned char>(utf8[static_cast<size_t>(i)]) & 0x3F);
    return cp;
}

// The colour emoji font and the glyphs rendered from it, each once. Painters on several threads
// share it; `lock` also guards every other use of the font library.
class EmojiFont {
public:
    // Takes ownership of the font but only borrows the mutex, which must outlive this object.
    EmojiFont(TTF_Font* f, std::mutex& ttfLock) : font(f), lock(ttfLock) {}
    // Takes no lock, so the painting threads must have been joined by now. It must also run before
    // TTF_Quit, since it closes a font.
    ~EmojiFont() {
        for (auto& [text, glyph] : glyphs) SDL_FreeSurface(glyph.surface);
        if (font) TTF_CloseFont(font);
    }
    // A copy would free the same surfaces and close the same font a second time.
    EmojiFont(const EmojiFont&) = delete;
    EmojiFont& operator=(const EmojiFont&) = delete;

    // Renders on the first request and answers later ones from the map. The lock is held during
    // rendering too, so two threads asking for the same new glyph cannot both render it. A caller
    // must not already hold the mutex, because it is not recursive.
    const Glyph& Get(std::string_view utf8) {
        std::lock_guard hold(lock);
        auto it = glyphs.find(utf8);
        if (it != glyphs.end()) return it->second;  // map nodes stay put: the reference outlives the lock
        const std::string text(utf8);
        // A font without the glyph would draw its blank box: treat that as missing too.
        SDL_Surface* rendered = TTF_GlyphIsProvided32(font, FirstCodepoint(utf8))
                                    ? TTF_RenderUTF8_Blended(font, text.c_str(), SDL_Color{255, 255, 255, 255})
                                    : nullptr;
        // The library's own pixel layout is converted to RGBA32, the format PrepareGlyph expects.
        // If either step fails, rgba is null.
        SDL_Surface* rgba = rendered ? SDL_ConvertSurfaceFormat(rendered, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
        SDL_FreeSurface(rendered);
        if (!rgba) missing.push_back(text);
        // A failed glyph is stored as well, so later requests find it in the map and its text
        // enters `missing` only once.
        return glyphs.emplace(text, PrepareGlyph(rgba)).first->second;
    }
    // Returns a copy, so the caller can read the list without holding the lock.
    std::vector<std::string> Missing() {
        std::lock_guard hold(lock);
        return missing;
    }

private:
    TTF_Font* font;
    std::mutex& lock;
    // std::less<> lets find take a string_view without building a std::string for each lookup.
    std::map<std::string, Glyph, std::less<>> glyphs;
    std::vector<std::string> missing;
};

// --- shapes for the interface ---

struct ButtonColors {
    // Given as 0xRRGGBB. The lists that fill this struct rely on the order top, bottom, outline.
    uint32_t top, bottom, outline;
};

// A glossy rounded button: dark outline, gradient body, a darker lip at the bottom and a soft
// highlight on the upper half.
void PaintButton(Canvas& c, float x, float y, float w, float h, float radius, ButtonColors colors) {
    const Rgba outline = Hex(colors.outline);
    c.FillRoundRect(x, y, w, h, radius, outline, outline);
    // The lip is 4 pixels taller than the body painted over it, and only that strip stays visible.
    // With y = 0 and h = 64 the lip ends at 61 and the body at 57.
    c.FillRoundRect(x + 3, y + 3, w - 6, h - 6, radius - 3, Scale(Hex(colors.bottom), 0.8f), Scale(Hex(colors.bottom), 0.7f));
    c.FillRoundRect(x + 3, y + 3, w - 6, h - 10, radius - 3, Hex(colors.top), Hex(colors.bottom));
    // The highlight lies 4 pixels further in at the sides than the body, so its corner radius is
    // smaller too, but never under 2. It covers 45% of the body's height and fades from 35% to 8%
    // white.
    c.FillRoundRect(x + 7, y + 6, w - 14, (h - 10) * 0.45f, std::max(radius - 6, 2.0f), Rgba{1, 1, 1, 0.35f}, Rgba{1, 1, 1, 0.08f});
}

// The default 72 x 64 goes with the border of 24 its callers give to Add: the corner radius of 20
// lies within that border.
Canvas Button(ButtonColors colors, int w = 72, int h = 64) {
    Canvas c(w, h);
    PaintButton(c, 0, 0, static_cast<float>(w), static_cast<float>(h), 20, colors);
    return c;
}

// A window or row: thick outline, warm light body (dark text sits on it) or a dark one (light text).
Canvas Panel(int size, float radius, float outlineWidth, uint32_t outline, uint32_t top, uint32_t bottom, uint32_t inner,
             float alpha = 1) {
    Canvas c(size, size);
    const float s = static_cast<float>(size);
    c.FillRoundRect(0, 0, s, s, radius, Hex(outline, alpha), Hex(outline, alpha));
    // Taking the outline width off the radius as well keeps both corners concentric, so the rim is
    // equally thick all round. With alpha below 1 the body is blended over the outline already
    // there: at 0.75 the middle reaches 0.75 + 0.25 * 0.75 = 0.94 and is denser than the rim.
    c.FillRoundRect(outlineWidth, outlineWidth, s - 2 * outlineWidth, s - 2 * outlineWidth, radius - outlineWidth,
                    Hex(top, alpha), Hex(bottom, alpha));
    // The thin inner line runs 4 pixels inside the body's edge, so radius must exceed outlineWidth
    // + 4. The tightest use is radius 10 with outline 2, which leaves a line radius of 4.
    const float inset = outlineWidth + 4;
    c.StrokeRoundRect(inset, inset, s - 2 * inset, s - 2 * inset, radius - inset, 2, Hex(inner, 0.8f * alpha));
    return c;
}

Canvas Bar(int w, int h, uint32_t top, uint32_t bottom) {
    Canvas c(w, h);
    const float fw = static_cast<float>(w), fh = static_cast<float>(h);
    // Radii and highlight follow the height, so bars of different heights keep their look: a
    // height of 20 gives corners of 7 and a highlight 8 pixels tall.
    c.FillRoundRect(0, 0, fw, fh, fh * 0.35f, Hex(top), Hex(bottom));
    c.FillRoundRect(2, 2, fw - 4, fh * 0.4f, fh * 0.2f, Rgba{1, 1, 1, 0.45f}, Rgba{1, 1, 1, 0.1f});
    return c;
}

Canvas Badge(int size) {
    Canvas c(size, size);
    const float s = static_cast<float>(size), r = s / 2;
    c.FillCircle(r, r, r, Hex(0xFFFFFF), Hex(0xFFFFFF));
    c.FillCircle(r, r, r - 3, Hex(0xFF5A4E), Hex(0xC8221A));
    // The capsule and the small circle under it form a white exclamation mark. Both scale with the
    // size, while the white rim stays 3 pixels wide.
    c.FillCapsule(r, s * 0.24f, r, s * 0.56f, s * 0.07f, Hex(0xFFFFFF));
    c.FillCircle(r, s * 0.74f, s * 0.075f, Hex(0xFFFFFF), Hex(0xFFFFFF));
    return c;
}

}  // namespace

// One section of the art being painted (the monsters, the backgrounds, ...), on any thread; what
// it paints is kept in `out` until Load files it in the catalog.
struct SpriteCatalog::Painter {
    EmojiFont& emoji;
    TTF_Font* lettering;
    // The same mutex that `emoji` locks. Code holding it must not call emoji.Get, or the thread
    // would wait for itself.
    std::mutex& ttf;
    // Needs no lock: each section has its own Painter, and one thread runs a section from start to
    // end. The surfaces in here belong to nobody else until Load takes them.
    std::vector<std::pair<std::string, SpriteArt>> out;

    // Takes the canvas's surface through Release, so whatever still has to draw on the canvas or
    // copy from it must come before this call. The pivot is a fraction of the sprite, its centre
    // by default; `border` is in canvas pixels.
    void Add(const std::string& name, Canvas& canvas, float ppu, int border = 0, float pivotX = 0.5f, float pivotY = 0.5f) {
        out.emplace_back(name, SpriteArt{canvas.Release(), ppu, pivotX, pivotY, border});
    }

    void Stamp(Canvas& c, std::string_view glyph, float x, float y, float size, float angle = 0, bool mirror = false) {
        art::Stamp s;
        s.x = x;
        s.y = y;
        s.size = size;
        s.angle = angle;
        s.mirror = mirror;
        c.DrawGlyph(emoji.Get(glyph), s);
    }

    // Draws a figure described in fractions of the canvas, so the same look fits any canvas size.
    // Layers are stamped in list order, the first one at the back, and the dots go on top of them.
    void Compose(Canvas& c, const FigureLook& look, bool mirrorAll) {
        const float w = static_cast<float>(c.Width()), h = static_cast<float>(c.Height());
        for (const GlyphLayer& layer : look.layers) {
            art::Stamp s;
            // Mirroring the figure takes three changes together: the position is reflected, the
            // angle changes sign and the glyph's own flip is inverted. A layer at x = 0.3, angle
            // 15, unflipped becomes x = 0.7, angle -15, flipped. Leaving one out would pull the
            // figure's parts out of line.
            s.x = (mirrorAll ? 1 - layer.x : layer.x) * w;
            s.y = layer.y * h;
            s.size = layer.size * std::min(w, h);
            s.angle = mirrorAll ? -layer.angle : layer.angle;
            s.mirror = layer.mirror != mirrorAll;
            s.stretchX = layer.stretchX;
            s.stretchY = layer.stretchY;
            s.multiply = Hex(layer.tint, layer.alpha);
            // A recolor of 0 means none, so the glyph keeps its own colours and is only multiplied
            // by the tint.
            if (layer.recolor) s.recolor = Hex(layer.recolor, layer.recolorAmount);
            c.DrawGlyph(emoji.Get(layer.glyph), s);
        }
        for (const Dot& d : look.dots) {
            const float x = (mirrorAll ? 1 - d.x : d.x) * w;
            // A dot with an end point (toX of 0 or more) is a stroke from one point to the other;
            // a negative toX makes it a plain disc. Radii are fractions of the width, even for
            // dots placed by height.
            if (d.toX >= 0)
                c.FillCapsule(x, d.y * h, (mirrorAll ? 1 - d.toX : d.toX) * w, d.toY * h, d.radius * w, Hex(d.color, d.alpha));
            else
                c.FillCircle(x, d.y * h, d.radius * w, Hex(d.color, d.alpha), Hex(d.color, d.alpha));
        }
    }

    // Lettering with a dark outline, centred at (x, y), shrunk to fit `maxWidth`; skipped when the
    // lettering font is missing.
    void Letter(Canvas& c, const char* text, float x, float y, int pointSize, float maxWidth, Rgba top, Rgba bottom,
                Rgba outline, int outlinePx) {
        if (!lettering) return;
        // Size and outline are settings of the one shared font, so measuring and both renderings
        // happen under a single hold of the lock. Otherwise another thread could change them in
        // between.
        std::unique_lock hold(ttf);
        // Set on every call, because an earlier call may have left the font shrunk.
        TTF_SetFontSize(lettering, pointSize);
        int textW = 0, textH = 0;
        // The size shrinks in proportion to the excess: 130 points measuring 650 pixels against a
        // limit of 500 become 100 points. It does not go below 8. The limit applies to the bare
        // text, and the outline comes on top of it.
        if (TTF_SizeUTF8(lettering, text, &textW, &textH) == 0 && static_cast<float>(textW) > maxWidth)
            TTF_SetFontSize(lettering, std::max(8, static_cast<int>(static_cast<float>(pointSize) * maxWidth / static_cast<float>(textW))));
        // Returns a new surface for the caller to free, or null when rendering or converting
        // fails.
        auto render = [&](int outlineWidth, SDL_Color color) -> SDL_Surface* {
            TTF_SetFontOutline(lettering, outlineWidth);
            SDL_Surface* s = TTF_RenderUTF8_Blended(lettering, text, color);
            SDL_Surface* rgba = s ? SDL_ConvertSurfaceFormat(s, SDL_PIXELFORMAT_RGBA32, 0) : nullptr;
            SDL_FreeSurface(s);
            return rgba;
        };
        SDL_Surface* back = render(outlinePx, SDL_Color{255, 255, 255, 255});
        SDL_Surface* front = render(0, SDL_Color{255, 255, 255, 255});
        // Restores the plain font, since the next call measures its text before choosing an
        // outline and would otherwise get a width that includes this one.
        TTF_SetFontOutline(lettering, 0);
        // From here on only this call's own surfaces are touched, so other threads can use the
        // fonts while the pixels are blended.
        hold.unlock();
        // Both renderings are needed; if one failed, nothing is drawn. The frees below accept
        // null.
        if (back && front) {
            auto put = [&](SDL_Surface* s, int dx, int dy, auto color) {
                // Each surface is centred on (x, y) by its own size. The outlined one is larger on
                // every side, so the plain one lands in its middle and an even rim shows around
                // it.
                const int ox = static_cast<int>(x) - s->w / 2 + dx, oy = static_cast<int>(y) - s->h / 2 + dy;
                for (int py = 0; py < s->h; ++py) {
                    const uint8_t* row = static_cast<const uint8_t*>(s->pixels) + py * s->pitch;
                    for (int px = 0; px < s->w; ++px) {
                        // In RGBA32 the fourth byte is alpha whatever the machine's byte order.
                        // The text was rendered white, so alpha is all that matters, and the
                        // colour comes from the callback, which gets the row as a fraction from 0
                        // at the top.
                        const float a = row[px * 4 + 3] / 255.0f;
                        if (a > 0) c.Blend(ox + px, oy + py, color(static_cast<float>(py) / static_cast<float>(s->h)), a);
                    }
                }
            };
            // Painted back to front: the outlined shape 4 pixels lower as a shadow, the same shape
            // in the outline colour, then the plain text with its gradient.
            put(back, 0, 4, [&](float) { return Rgba{0, 0, 0, 0.35f}; });
            put(back, 0, 0, [&](float) { return outline; });
            put(front, 0, 0, [&](float t) { return Mix(top, bottom, t); });
        }
        SDL_FreeSurface(back);
        SDL_FreeSurface(front);
    }

    // Monsters are painted facing left: the battle mirrors the player's monster (on the left) to
    // face the army, while the evolution opponent stands unmirrored on the right facing it.
    void Monsters() {
        // A look's position in the list becomes the number in its sprite names, so reordering the
        // looks renames the sprites.
        const auto looks = MonsterLooks();
        for (size_t i = 0; i < looks.size(); ++i) {
            Canvas idle(MONSTER_PIXELS, MONSTER_PIXELS);
            Compose(idle, looks[i], true);
            // The attack pose: leaning into the strike, hot with rage, a burst ahead.
            Canvas attack(MONSTER_PIXELS, MONSTER_PIXELS);
            // Stamps the whole idle canvas again as one picture: 160 * 0.94 = 150.4 pixels,
            // stretched to 162.4 wide and 135.4 high. The turn is counter-clockwise, so the top
            // tips to the left, the way the monster faces, and lowering green and blue reddens it.
            art::Stamp lunge;
            lunge.x = MONSTER_PIXELS * 0.48f;
            lunge.y = MONSTER_PIXELS * 0.52f;
            lunge.size = MONSTER_PIXELS * 0.94f;
            lunge.angle = 10;
            lunge.stretchX = 1.08f;
            lunge.stretchY = 0.9f;
            lunge.multiply = {1, 0.72f, 0.66f, 1};
            attack.DrawCanvas(idle, lunge);
            Stamp(attack, "💥", MONSTER_PIXELS * 0.16f, MONSTER_PIXELS * 0.4f, MONSTER_PIXELS * 0.34f, 15, true);
            // Adding the idle picture has to wait until the attack pose has copied it, because Add
            // gives its surface away.
            Add(Numbered("Monster%02d_Idle", static_cast<int>(i)), idle, MONSTER_PPU);
            Add(Numbered("Monster%02d_Hit", static_cast<int>(i)), attack, MONSTER_PPU);
        }
    }

    void Army() {
        const auto looks = ArmyLooks();
        for (size_t i = 0; i < looks.size(); ++i) {
            Canvas c(ARMY_PIXELS, ARMY_PIXELS);
            // The shadow goes down before the figure so that the figure's feet cover it. Its
            // centre is at 129.6 of 144 pixels and it reaches down to 136.8.
            c.FillEllipse(ARMY_PIXELS * 0.5f, ARMY_PIXELS * 0.9f, ARMY_PIXELS * 0.34f, ARMY_PIXELS * 0.05f, Rgba{0, 0, 0, 0.25f});
            Compose(c, looks[i], false);
            Add(Numbered("Army%02d", static_cast<int>(i)), c, ARMY_PPU);
        }
    }

    void WorldItems() {
        {  // the gold box the army drops
            Canvas c(96, 96);
            c.Glow(48, 50, 46, Hex(0xFFE680, 0.6f));
            // A full Stamp is filled in here because the helper of that name has no recolouring.
            // The coin and the sparkle come later and lie over the box.
            art::Stamp box;
            box.x = 48;
            box.y = 54;
            box.size = 70;
            box.recolor = Hex(0xF0B020, 0.85f);
            c.DrawGlyph(emoji.Get("📦"), box);
            Stamp(c, "🪙", 66, 30, 34);
            Stamp(c, "✨", 22, 24, 28);
            Add("GoldBox", c, ITEM_PPU);
        }
        {
            Canvas c(128, 128);
            // The quarter turn clockwise lays the upright flame on its side, tip to the right.
            Stamp(c, "🔥", 64, 64, 110, -90);
            Add("Effect_Fire", c, ITEM_PPU);
        }
        {
            Canvas c(128, 128);
            c.Glow(64, 64, 62, Hex(0xFFF2B0, 0.8f));
            Stamp(c, "💥", 64, 64, 104);
            Add("Effect_Hit", c, ITEM_PPU);
        }
        {
            Canvas c(192, 192);
            c.Glow(96, 96, 94, Hex(0xFFB040, 0.7f));
            // The two puffs are mirror images of each other and are painted before the burst,
            // which covers their inner ends.
            Stamp(c, "💨", 56, 120, 90, 0, true);
            Stamp(c, "💨", 136, 120, 90);
            Stamp(c, "💥", 96, 90, 150);
            Stamp(c, "✨", 40, 40, 50);
            Stamp(c, "💫", 156, 46, 50);
            Add("Effect_Destroy", c, ITEM_PPU);
        }
    }

    void Icons() {
        auto icon = [&](const char* name, std::string_view glyph, std::string_view extra = {}) {
            Canvas c(128, 128);
            Stamp(c, glyph, 64, 66, 112);
            if (!extra.empty()) Stamp(c, extra, 100, 28, 50);
            Add(name, c, ITEM_PPU);
        };
        icon("Icon_Gold", "🪙");
        icon("Icon_Diamond", "💎");
        icon("Icon_DamageBuff", "⚔");
        icon("Icon_GoldBuff", "💰");
        icon("Icon_SpeedBuff", "⏱", "⚡");
        {  // the evolution stone: a glowing violet rock
            Canvas c(128, 128);
            c.Glow(64, 68, 62, Hex(0xC080FF, 0.7f));
            art::Stamp stone;
            stone.x = 64;
            stone.y = 70;
            stone.size = 100;
            stone.recolor = Hex(0x9A5CE8, 0.9f);
            c.DrawGlyph(emoji.Get("🪨"), stone);
            Stamp(c, "✨", 100, 26, 44);
            Add("Shop_Stone", c, ITEM_PPU);
        }
        {  // the lotto's closed box before the reveal: a wrapped gift with a question mark
            Canvas c(128, 128);
            c.Glow(64, 66, 62, Hex(0xC8A0FF, 0.6f));
            Stamp(c, "🎁", 64, 62, 104);
            Stamp(c, "❓", 108, 22, 34);
            Add("Lotto_Box", c, ITEM_PPU);
        }
    }

    // A sea under a sky: the palette sets the time of day.
    struct SeaPalette {
        // The palettes fill this struct by position, so a field added or moved here must be
        // followed in every list.
        uint32_t skyTop, skyBottom, seaTop, seaBottom, wave, crest;
        uint32_t light;    // sun or moon
        // The position is in fractions of the canvas, lightY of its full height and not of the
        // sky's, while the radius is in pixels.
        float lightX, lightY, lightRadius;
        bool moon;
        bool clouds;
        enum class Decor { None, IslandRight, IslandLeft, Volcano, Storm } decor = Decor::None;
    };

    // Paints from far to near: sky, light, clouds or stars, volcano, sea, island, glints, waves,
    // rain. The random parts share one sequence, so an extra draw in an early step moves
    // everything scattered after it.
    void PaintSea(Canvas& c, const SeaPalette& p, uint32_t seed) {
        const float w = static_cast<float>(c.Width()), h = static_cast<float>(c.Height());
        // On the 288 pixel backgrounds the sky ends at row 103.68. It is painted 2 pixels further,
        // and the sea then covers the overlap, so no gap shows between them.
        const float horizon = h * 0.36f;
        c.FillRoundRect(0, 0, w, horizon + 2, 0, Hex(p.skyTop), Hex(p.skyBottom));
        c.Glow(p.lightX * w, p.lightY * h, p.lightRadius * 3.2f, Hex(p.light, 0.45f));
        // A light low enough reaches past the horizon and is cut off by the sea painted later. In
        // the title scene the centre is at 97.9 with radius 30, so the disc sinks into the water
        // at 103.7.
        c.FillCircle(p.lightX * w, p.lightY * h, p.lightRadius, Hex(0xFFFFFF), Hex(p.light));
        if (p.moon) {  // a crescent: the sky's own colour bites the disc
            const float bx = p.lightX * w + p.lightRadius * 0.45f, by = p.lightY * h - p.lightRadius * 0.2f;
            // Picks the sky gradient's colour at the height of the bite, so the bite blends into
            // the sky around it. For the night palette by is 40.32 - 2.8 = 37.52, which is 0.36 of
            // the way down to the horizon.
            const Rgba sky = Mix(Hex(p.skyTop), Hex(p.skyBottom), by / horizon);
            c.FillCircle(bx, by, p.lightRadius * 0.85f, Mix(sky, Hex(p.light), 0.12f), sky);
        }
        Sprinkle r{seed};
        const Rgba cloud = p.decor == SeaPalette::Decor::Storm ? Rgba{0.52f, 0.57f, 0.63f, 0.92f} : Rgba{1, 1, 1, 0.75f};
        if (p.clouds)
            for (int i = 0; i < 5; ++i) {
                // Separate declarations fix the order of the three draws: across, height, size.
                // The size s runs from 14 to 30 pixels.
                const float cx = r.Next() * w, cy = horizon * (0.2f + 0.5f * r.Next()), s = 14 + 16 * r.Next();
                // Four ellipses one s apart, each reaching 1.1 s to either side, overlap into one
                // cloud; the middle two are raised to round its top.
                for (int k = 0; k < 4; ++k)
                    c.FillEllipse(cx + (static_cast<float>(k) - 1.5f) * s, cy - (k == 1 || k == 2 ? s * 0.4f : 0), s * 1.1f, s * 0.7f,
                                  cloud);
            }
        else
            for (int i = 0; i < 40; ++i)
                c.FillCircle(r.Next() * w, r.Next() * horizon * 0.9f, 0.8f + r.Next(), Rgba{1, 1, 1, 0.8f}, Rgba{1, 1, 1, 0.3f});
        // Stamped before the sea so that the water hides its foot: the centre is 16 pixels above
        // the horizon and the glyph is up to 64 tall.
        if (p.decor == SeaPalette::Decor::Volcano) {  // a far volcano, a dark shape against the sunset
            art::Stamp far;
            far.x = w * 0.14f;
            far.y = horizon - 16;
            far.size = 64;
            far.recolor = Hex(0x3A2A50, 0.85f);
            c.DrawGlyph(emoji.Get("🌋"), far);
        }
        c.FillBelow([&](float) { return horizon; }, h, Hex(p.seaTop), Hex(p.seaBottom));
        // Stamped after the sea, unlike the volcano, so the whole island stays visible and its
        // lower part lies over the water. The left one is the same glyph mirrored.
        if (p.decor == SeaPalette::Decor::IslandRight || p.decor == SeaPalette::Decor::IslandLeft) {
            art::Stamp island;
            island.x = w * (p.decor == SeaPalette::Decor::IslandRight ? 0.9f : 0.08f);
            island.y = horizon - 4;
            island.size = 44;
            island.mirror = p.decor == SeaPalette::Decor::IslandLeft;
            island.multiply = {0.9f, 0.95f, 1, 0.9f};
            c.DrawGlyph(emoji.Get("🏝"), island);
        }
        // The light's path on the water: short glints, scattered wider and fainter towards the viewer.
        for (int i = 0; i < 60; ++i) {
            // t runs from 0 at the horizon to 59/60. Over that range the scatter widens from 0.8
            // to about 4.7 light radii and the opacity falls from 0.55 to almost 0, while the
            // lowest glint stays a little past half way down the water.
            const float t = static_cast<float>(i) / 60;
            const float y = horizon + 3 + t * (h - horizon) * 0.55f;
            const float spread = p.lightRadius * (0.8f + 4 * t);
            const float x = p.lightX * w + (r.Next() * 2 - 1) * spread;
            const float half = 3 + 7 * r.Next() * (1 - t * 0.5f);
            c.FillCapsule(x - half, y, x + half, y, 0.9f + t, Hex(p.crest, 0.55f * (1 - t)));
        }
        // Wave bands, nearer ones lower, taller and darker, each with a light crest.
        for (int k = 0; k < 6; ++k) {
            // t goes from 0 for the farthest band to 1 for the nearest, which raises the swing
            // from 2 to 7 pixels and the wave length from 40 to 110. At 288 pixels the base lines
            // run from about 120 to 276, 31 apart.
            const float t = static_cast<float>(k) / 5;
            const float base = horizon + 16 + (h - horizon) * 0.17f * static_cast<float>(k);
            const float amp = 2 + 5 * t, len = 40 + 70 * t, phase = r.Next() * 6.28f;
            // The second, smaller sine runs about 2.4 times as fast, which keeps the bands from
            // looking like a regular ripple. Together the two can swing up to 1.4 * amp from the
            // base line.
            auto curve = [=](float x) { return base + amp * std::sin(x / len * 6.28f + phase) + amp * 0.4f * std::sin(x / len * 15.1f + phase); };
            c.FillBelow(curve, h, Hex(p.wave, 0.22f + 0.1f * t), Hex(p.seaBottom, 0.3f));
            // The box must hold the whole crest line. For the nearest band that is 1.4 * 7 + 1.9 =
            // 11.7 pixels against 1.5 * 7 + 2 = 12.5 allowed; a bigger swing or thicker line needs
            // a taller box. The distance is measured straight up and down, so the line gets
            // thinner where the wave is steep.
            c.FillShape(0, base - amp * 1.5f - 2, w, base + amp * 1.5f + 2,
                        [&](float x, float y) { return std::abs(y - curve(x)) - 0.9f - t; },
                        [&](float x, float) {
                            // Varies the crest's opacity along the wave, from nothing to 0.25 for
                            // the far band and 0.7 for the near one, so the light breaks up
                            // instead of forming a solid stripe.
                            const float s = 0.5f + 0.5f * std::sin(x / len * 6.28f + phase + 1.2f);
                            return Hex(p.crest, (0.25f + 0.45f * t) * s);
                        });
        }
        if (p.decor == SeaPalette::Decor::Storm) {  // slanting rain and a far bolt
            Stamp(c, "⚡", w * 0.72f, horizon * 0.55f, 40, -10);
            for (int i = 0; i < 140; ++i) {
                // Drops start up to 30 pixels outside either side. Each slants to the left by 0.35
                // of its length, at most 7.7 pixels, so those starting beyond the right edge keep
                // that side from looking bare.
                const float x = r.Next() * (w + 60) - 30, y = r.Next() * h, len = 10 + 12 * r.Next();
                c.FillCapsule(x, y, x - len * 0.35f, y + len, 0.6f, Rgba{0.85f, 0.9f, 1, 0.28f});
            }
        }
    }

    void Backgrounds() {
        using D = SeaPalette::Decor;
        // The position in this list is the number in the sprite name, Back_00 to Back_04, and the
        // loop below counts to the same five.
        const SeaPalette palettes[] = {
            {0x7EC8F2, 0xD6F1FF, 0x2C9AD8, 0x0A4A8A, 0x4FB8EE, 0xE8FAFF, 0xFFF4C0, 0.78f, 0.12f, 16, false, true, D::IslandLeft},  // noon
            {0x5AB4EE, 0xBFE8FF, 0x1F86C8, 0x083E78, 0x46A8E0, 0xE0F6FF, 0xFFF0A8, 0.2f, 0.16f, 18, false, true, D::IslandRight},  // morning
            {0x4A5AA8, 0xFF9A6A, 0x3A5E9E, 0x10244E, 0x6A78C0, 0xFFD0A0, 0xFFD070, 0.62f, 0.3f, 26, false, true, D::Volcano},     // sunset
            {0x1A2050, 0x6A4A8A, 0x283C78, 0x0A1030, 0x3C4C98, 0xC8C0F0, 0xF8F0D8, 0.8f, 0.14f, 14, true, false, D::None},        // night
            {0x5A6A7A, 0x9AA8B2, 0x3A5A6E, 0x14283A, 0x5A7A8C, 0xD8E4EA, 0xE8ECEE, 0.3f, 0.12f, 12, false, true, D::Storm},      // storm
        };
        for (int i = 0; i < 5; ++i) {
            Canvas c(BACK_WIDTH, BACK_HEIGHT);
            // Each view gets its own seed (17, 7936, 15855, ...), so clouds and glints differ
            // between views but stay as they are from start to start.
            PaintSea(c, palettes[i], 17u + static_cast<uint32_t>(i) * 7919u);
            Add(Numbered("Back_%02d", i), c, BACK_PPU);
        }
        {  // the evolution field: a deep violet abyss with drifting lights
            Canvas c(BACK_WIDTH, BACK_HEIGHT);
            const float w = BACK_WIDTH, h = BACK_HEIGHT;
            c.FillVertical(Hex(0x3A1460), Hex(0x06010E));
            for (int i = 0; i < 6; ++i) {
                const float x = w * (0.1f + 0.17f * static_cast<float>(i));
                c.FillShape(x - 60, 0, x + 60, h, [&](float px, float py) {
                    const float half = 8 + py * 0.12f;
                    return std::abs(px - x - py * 0.15f) - half;
                }, [&](float, float py) { return Rgba{0.7f, 0.5f, 1, 0.08f * (1 - py / h)}; });
            }
            Sprinkle r{4242};
            for (int i = 0; i < 60; ++i) {
                // Three separate declarations keep the draws in a fixed order; the colour then
                // cycles through three tints by index.
                const float x = r.Next() * w, y = r.Next() * h, s = 1 + 3 * r.Next();
                const Rgba col = i % 3 == 0 ? Hex(0x60FFE0) : i % 3 == 1 ? Hex(0xE080FF) : Hex(0x80A0FF);
                c.Glow(x, y, s * 5, col.WithAlpha(0.35f));
                c.FillCircle(x, y, s, Rgba{1, 1, 1, 0.9f}, col.WithAlpha(0.6f));
            }
            // The ground is painted last and hides the lights below it. Its edge undulates by at
            // most 16 pixels around row 247.7.
            c.FillBelow([&](float x) { return h * 0.86f + 10 * std::sin(x / 70) + 6 * std::sin(x / 23); }, h, Hex(0x1A0830), Hex(0x050008));
            Add("Back_Evolution", c, BACK_PPU);
        }
        {  // the boost overlay: hot edges over the field, a clear middle
            Canvas c(320, 180);
            for (int y = 0; y < 180; ++y)
                for (int x = 0; x < 320; ++x) {
                    // Distances are scaled by half the width and half the height, so the middle of
                    // every edge is at about 1 and the corners near 1.41.
                    const float dx = (static_cast<float>(x) + 0.5f - 160) / 160, dy = (static_cast<float>(y) + 0.5f - 90) / 90;
                    // Nothing is added within 0.55 of the centre, and the full effect is reached
                    // at 1.15. The middle of an edge gives d = 0.75 and an opacity of 0.1 + 0.55 *
                    // 0.5625 = 0.41; the corners reach 0.65 and the centre keeps 0.1.
                    const float d = std::clamp((std::sqrt(dx * dx + dy * dy) - 0.55f) / 0.6f, 0.0f, 1.0f);
                    c.Blend(x, y, Mix(Hex(0xFFD040), Hex(0xFF4010), d), 0.1f + 0.55f * d * d);
                }
            // 320 x 180 pixels at 25 per unit give 12.8 x 7.2 units, the same area as the other
            // backgrounds from a smaller canvas.
            Add("Back_Boost", c, 25);
        }
        {  // behind the title: dawn over the sea, the monster's shadow under the waves
            Canvas c(BACK_WIDTH, BACK_HEIGHT);
            PaintSea(c, {0x1E3C78, 0xF0A070, 0x1E5C96, 0x06203E, 0x3A7AB8, 0xFFE0B0, 0xFFE090, 0.5f, 0.34f, 30, false, true, SeaPalette::Decor::None}, 99);
            Add("Back_Title", c, BACK_PPU);
        }
    }

    void Title() {
        Canvas c(900, 320);
        // The monster rising on the left, the army on the right, the name between them.
        Stamp(c, "🌊", 100, 262, 130, 0, true);
        Stamp(c, "🐙", 100, 160, 170, 8);
        Stamp(c, "🌊", 805, 262, 120);
        Stamp(c, "🚢", 800, 212, 110);
        Stamp(c, "🚁", 820, 72, 96);
        Letter(c, "BRINEHULK", 462, 125, 130, 500, Hex(0xFFF2A0), Hex(0xFF9A20), Hex(0x2A1A40), 8);
        Letter(c, "바다 괴수의 반격", 462, 232, 46, 440, Hex(0xFFFFFF), Hex(0xCDEBFF), Hex(0x14284A), 4);
        Add("Title", c, 100);

        Canvas start(360, 110);
        PaintButton(start, 0, 0, 360, 110, 40, {0xFFB040, 0xE06010, 0x5A2A08});
        start.FillTriangle(46, 32, 46, 72, 80, 52, Hex(0xFFFFFF));
        // The text is centred at 200, not at the button's middle of 180, to leave room for the
        // triangle. At its full 240 pixels it starts at 80, right where the triangle's tip ends.
        Letter(start, "게임 시작", 200, 50, 54, 240, Hex(0xFFFFFF), Hex(0xFFF0D0), Hex(0x7A3200), 4);
        Add("StartButton", start, 100);
    }

    void Frames() {
        // Light windows and rows carry dark text; dark boxes carry light text.
        auto light = [&](const char* name, int size, float radius, float outlineWidth, int border) {
            Canvas c = Panel(size, radius, outlineWidth, 0x2E3F66, 0xFFF8E6, 0xF2E2BE, 0xC8A870);
            Add(name, c, 100, border);
        };
        light("UI_MenuWindow", 128, 30, 6, 44);
        light("UI_QuestWindow", 128, 30, 6, 44);
        light("UI_PopupWindow", 128, 30, 6, 44);
        light("UI_StatusPanel", 96, 22, 4, 32);
        light("UI_EvolutionRow", 96, 22, 4, 32);
        auto row = [&](const char* name) {
            Canvas c = Panel(80, 18, 3, 0x8A6A40, 0xFFFDF4, 0xF6EBD2, 0xE0C89A);
            Add(name, c, 100, 26);
        };
        row("UI_ShopRow");
        row("UI_QuestSlot");
        row("UI_UpgradeRow");
        {  // a text field: a light box sunk into the window, a thin dark outline, a shadow under its top
           // edge; near white, so the tint the scene gives it (normal or error) is the colour seen
            Canvas c(48, 48);
            c.FillRoundRect(0, 0, 48, 48, 10, Hex(0x2E3440), Hex(0x2E3440));
            c.FillRoundRect(2, 2, 44, 44, 8, Hex(0xE6E8EC), Hex(0xFFFFFF));
            // Black fading from 16% to nothing over the top 9 rows makes the field look sunk in.
            c.FillRoundRect(2, 2, 44, 9, 8, Rgba{0, 0, 0, 0.16f}, Rgba{0, 0, 0, 0});
            Add("UI_InputField", c, 100, 14);
        }
        {  // the player's own ranking row: a subtle light stripe with a soft edge
            Canvas c(48, 48);
            c.FillRoundRect(0, 0, 48, 48, 12, Hex(0xC8A870, 0.7f), Hex(0xC8A870, 0.7f));
            c.FillRoundRect(2, 2, 44, 44, 10, Hex(0xFFF6DE, 0.85f), Hex(0xF2E2BE, 0.85f));
            Add("UI_RankRow", c, 100, 16);
        }
        {  // a rank medal: a deep gold disc with a bright rim and a shine (a pill when stretched wide);
           // white numbers sit on it
            Canvas c(40, 40);
            c.FillCircle(20, 20, 20, Hex(0x6A4400), Hex(0x6A4400));
            c.FillCircle(20, 20, 18, Hex(0xFFE27A), Hex(0xE0A010));
            // The darker centre sits 1 pixel low, which leaves 4 pixels of bright rim at the top
            // and 2 at the bottom, as if lit from above.
            c.FillCircle(20, 21, 15, Hex(0xB07008), Hex(0x7A4604));
            c.FillEllipse(20, 11, 10, 3.5f, Rgba{1, 1, 1, 0.35f});
            Add("UI_RankBadge", c, 100, 18);
        }
        auto dark = [&](const char* name, int size, float radius, uint32_t outline, float alpha, int border) {
            Canvas c = Panel(size, radius, 4, outline, 0x23345E, 0x121C38, 0x4A6AA8, alpha);
            Add(name, c, 100, border);
        };
        dark("UI_DialogueWindow", 96, 24, 0xF0C050, 1, 32);
        dark("UI_TutorialBox", 96, 24, 0x9AB8F0, 1, 32);
        {  // the tutorial's highlight: a bright ring with a soft inner glow, stretched round its target
            Canvas c(96, 96);
            c.StrokeRoundRect(3, 3, 90, 90, 22, 6, Hex(0xFFE040));
            c.StrokeRoundRect(9, 9, 78, 78, 16, 3, Hex(0xFFF6B0, 0.55f));
            Add("UI_TutorialFocus", c, 100, 32);
        }
        {  // the tutorial's pointer: a yellow arrow pointing down with a dark rim
            Canvas c(64, 72);
            // The dark shaft and head go down first; smaller yellow ones on top leave the rim
            // showing.
            c.FillRoundRect(20, 2, 24, 34, 6, Hex(0x6A4400), Hex(0x6A4400));
            c.FillTriangle(2, 30, 62, 30, 32, 70, Hex(0x6A4400));
            c.FillRoundRect(24, 5, 16, 31, 4, Hex(0xFFF070), Hex(0xFFC820));
            c.FillTriangle(9, 34, 55, 34, 32, 64, Hex(0xFFC820));
            Add("UI_TutorialArrow", c, 100);
        }
        dark("UI_UpgradeCasting", 96, 24, 0xF0C050, 0.92f, 32);
        dark("UI_BuffBar", 64, 16, 0x4A6AA8, 0.75f, 22);
        dark("UI_BuffPanel", 64, 16, 0x7A9AD8, 0.9f, 22);
        {
            Canvas c = Panel(80, 20, 4, 0x7A1410, 0xF0524A, 0xB8241C, 0xFFA090);
            Add("UI_ToastRed", c, 100, 28);
        }
        {
            Canvas c = Panel(80, 20, 4, 0x8A5A08, 0xFFE27A, 0xF6BE30, 0xFFF4C0);
            Add("UI_ToastYellow", c, 100, 28);
        }
        {  // a ribbon for the quest title
            Canvas c(96, 64);
            PaintButton(c, 0, 0, 96, 64, 14, {0xFFB050, 0xE0601A, 0x6A2A08});
            Add("UI_QuestTitle", c, 100, 24);
        }
        {  // white so the tint decides: the house ad's panel and banner
            // Needs two canvases, since the panel and the banner differ in size, outline and
            // radius.
            Canvas c = Panel(64, 16, 3, 0xFFFFFF, 0xFFFFFF, 0xC8D0DC, 0xFFFFFF);
            Add("Ad_HousePanel", c, 100, 22);
            Canvas b = Panel(48, 10, 2, 0xD0D8E4, 0xFFFFFF, 0xD0D8E4, 0xFFFFFF);
            Add("Ad_HouseBanner", b, 100, 14);
        }
        // The collection: slot frames, grade backs and grade tabs.
        {
            Canvas c = Panel(72, 16, 4, 0xF0B020, 0xFFF6D8, 0xFFE7A0, 0xFFFFFF);
            Add("Slot_Select", c, 100, 24);
            Canvas d = Panel(72, 16, 4, 0x6A7A90, 0xEEF2F6, 0xCDD6E0, 0xFFFFFF);
            Add("Slot_DeSelect", d, 100, 24);
        }
        // The index is the grade number in both sprite names made below, so the order here must
        // stay. The loop's limit of 4 has to match the number of entries.
        const ButtonColors grades[] = {{0xE0A070, 0xA0602E, 0x4A2810},  // bronze
                                       {0xE4ECF4, 0x9AA8B8, 0x3A4656},  // silver
                                       {0xFFE070, 0xE0A010, 0x6A4400},  // gold
                                       {0xE0A0FF, 0x8A40E0, 0x3A1070}};  // legend
        for (int g = 0; g < 4; ++g) {
            Canvas back = Panel(72, 16, 4, grades[g].outline, grades[g].top, grades[g].bottom, 0xFFFFFF);
            Add(Numbered("DocumentGradeBack_%d", g), back, 100, 24);
            Canvas tab = Button(grades[g]);
            Add(Numbered("DocumentGradeButton_%d", g), tab, 100, 24);
        }
        Canvas off = Button({0x9AA4B0, 0x646E7C, 0x2A3038});
        Add("DocumentGradeButton_Off", off, 100, 24);
    }

    void Buttons() {
        const ButtonColors green{0x5CC84A, 0x1E7A1C, 0x0C3E0C}, red{0xFF7A6A, 0xC8302A, 0x5A1210},
            blue{0x6AB8FF, 0x2466C8, 0x10306A}, purple{0xC890FF, 0x7A3AD8, 0x341070}, orange{0xFFA040, 0xD05A0C, 0x5A2806},
            teal{0x38B8B4, 0x0E6E78, 0x06383C}, grey{0xB0B8C4, 0x6A7482, 0x2A3038}, fire{0xFFB040, 0xE02A10, 0x5A0A04};
        auto button = [&](const char* name, ButtonColors colors) {
            Canvas c = Button(colors);
            Add(name, c, 100, 24);
        };
        button("UI_MenuButton", blue);
        button("UI_ButtonYes", green);
        button("UI_ButtonOk", green);
        button("UI_ButtonNext", green);
        button("UI_EvolutionGo", orange);
        button("UI_ShopBuy", green);
        button("UI_UpgradeBuy", green);
        button("UI_QuestClaimButton", orange);
        button("UI_ButtonNo", red);
        button("UI_ButtonGiveUp", red);
        button("UI_ButtonLotto", purple);
        button("UI_ButtonShop", orange);
        button("UI_ItemShopButton", green);
        button("UI_TabButton", teal);
        button("Button_ChallengeBoss", fire);
        button("UI_OptionToggle", blue);
        button("Toggle_On", green);
        button("Toggle_Off", grey);
        // The link buttons of the options carry their icon above the label.
        auto link = [&](const char* name, std::string_view glyph) {
            // Added without a border, unlike the plain buttons: the glyph is part of the picture.
            Canvas c(200, 90);
            PaintButton(c, 0, 0, 200, 90, 22, blue);
            Stamp(c, glyph, 100, 30, 40);
            Add(name, c, 100);
        };
        link("UI_OptionAchievement", "🏆");
        link("UI_OptionFollow", "👍");
        link("UI_OptionLeaderBoard", "📊");
        link("UI_OptionReview", "⭐");
        link("UI_OptionShare", "📤");
        {
            Canvas c(92, 92);
            PaintButton(c, 0, 0, 92, 92, 26, purple);
            Stamp(c, "🎬", 72, 20, 30);
            Add("UI_AdDiamondButton", c, 100);
        }
        auto roundClose = [&](const char* name, ButtonColors colors, int size) {
            Canvas c(size, size);
            const float s = static_cast<float>(size), r = s / 2;
            c.FillCircle(r, r, r, Hex(colors.outline), Hex(colors.outline));
            // The coloured disc is raised by a tenth of the radius, so the dark one shows as a lip
            // underneath. At size 72 it spans rows 0.4 to 64.4, leaving 7.6 pixels of lip below.
            c.FillCircle(r, r * 0.9f, r - 4, Hex(colors.top), Hex(colors.bottom));
            // Half the reach of the cross before the 0.7 for its diagonals: at size 72 the arms
            // end 14.1 pixels from the centre across and down.
            const float k = s * 0.28f;
            c.FillCapsule(r - k * 0.7f, r - k * 0.7f, r + k * 0.7f, r + k * 0.7f, s * 0.07f, Hex(0xFFFFFF));
            c.FillCapsule(r - k * 0.7f, r + k * 0.7f, r + k * 0.7f, r - k * 0.7f, s * 0.07f, Hex(0xFFFFFF));
            Add(name, c, 100);
        };
        roundClose("UI_ButtonClose", red, 72);
        {  // the ad's close button keeps its own label
            Canvas c(84, 84);
            c.FillCircle(42, 42, 42, Hex(0xFFFFFF, 0.9f), Hex(0xFFFFFF, 0.9f));
            c.FillCircle(42, 42, 38, Hex(0x303848, 0.9f), Hex(0x10141C, 0.9f));
            Add("Ad_Close", c, 100);
        }
        // Two equal badges are painted because Add takes the surface out of its canvas, so one
        // canvas cannot serve two names.
        Canvas questBadge = Badge(36);
        Add("UI_QuestBadge", questBadge, 100);
        Canvas upgradeBadge = Badge(36);
        Add("UI_UpgradeBadge", upgradeBadge, 100);
    }

    void Bars() {
        {
            Canvas c(64, 24);
            c.FillRoundRect(0, 0, 64, 24, 9, Hex(0x0A0E18), Hex(0x0A0E18));
            c.FillRoundRect(2, 2, 60, 20, 7, Hex(0x1E2638), Hex(0x343E56));
            Add("Bar_Back", c, 100, 10);
        }
        // The fills get no border, while the two bar backs do.
        auto fill = [&](const char* name, int w, int h, uint32_t top, uint32_t bottom) {
            Canvas c = Bar(w, h, top, bottom);
            Add(name, c, 100);
        };
        fill("Bar_Hp", 256, 20, 0xFF6A5A, 0xC0201A);
        fill("Bar_Boost", 256, 22, 0x7AF0FF, 0x1A88E0);
        fill("Bar_BossTime", 256, 22, 0xFFE060, 0xF07010);
        fill("UI_QuestBarFill", 256, 28, 0x8AF070, 0x2E9A2A);
        {
            Canvas c(256, 52);
            c.FillRoundRect(0, 0, 256, 52, 14, Hex(0xFFB040, 0.55f), Hex(0xF06010, 0.55f));
            Add("Bar_Buff", c, 100);
        }
        {
            Canvas c(64, 28);
            c.FillRoundRect(0, 0, 64, 28, 10, Hex(0x0A0E18), Hex(0x0A0E18));
            c.FillRoundRect(2, 2, 60, 24, 8, Hex(0x2A3450), Hex(0x46506E));
            Add("UI_QuestBarBack", c, 100, 12);
        }
    }

    void Marks() {
        {  // the critical frame: white at the screen's edges, clear inside (the scene tints it)
            Canvas c(256, 144);
            for (int y = 0; y < 144; ++y)
                for (int x = 0; x < 256; ++x) {
                    // Distance from the pixel's centre to the nearer side, as a share of a 40
                    // pixel margin, and 26 pixels for top and bottom. Pixels beyond both margins
                    // give e = 0 and stay clear.
                    const float ex = std::min(static_cast<float>(x) + 0.5f, 256 - static_cast<float>(x) - 0.5f) / 40;
                    const float ey = std::min(static_cast<float>(y) + 0.5f, 144 - static_cast<float>(y) - 0.5f) / 26;
                    const float e = std::clamp(1 - std::min(ex, ey), 0.0f, 1.0f);
                    // Squaring concentrates the white at the rim: half way into the margin the
                    // opacity is 0.25, and in the outermost pixel about 0.98.
                    c.Blend(x, y, Rgba{1, 1, 1, 1}, e * e);
                }
            Add("UI_CriticalFrame", c, 100);
        }
        {  // the alarm band: white, soft at top and bottom, thin bright rules (the scene tints it)
            Canvas c(16, 64);
            for (int y = 0; y < 64; ++y) {
                const float t = (static_cast<float>(y) + 0.5f) / 64;
                // The factor 8 on a height of 64 gives a ramp of 8 rows at either end: row 0 has
                // opacity 0.06, row 7 has 0.94, and from row 8 on the band is solid.
                const float a = std::clamp(std::min(t, 1 - t) * 8, 0.0f, 1.0f);
                for (int x = 0; x < 16; ++x) c.Blend(x, y, Rgba{1, 1, 1, 1}, a);
            }
            Add("UI_AlarmBand", c, 100);
        }
        {  // an arrow from the old monster to the new
            Canvas c(90, 60);
            const Rgba gold = Hex(0xFFC030), edge = Hex(0x6A3A00);
            // All three strokes are painted in the dark colour, 3 pixels thicker, before any gold
            // one. Finishing stroke by stroke instead would leave dark lines across the gold where
            // they meet.
            for (auto [col, grow] : {std::pair{edge, 3.0f}, std::pair{gold, 0.0f}}) {
                c.FillCapsule(14, 30, 64, 30, 7 + grow, col);
                c.FillCapsule(52, 14, 74, 30, 7 + grow, col);
                c.FillCapsule(52, 46, 74, 30, 7 + grow, col);
            }
            Add("UI_EvolutionArrow", c, 100);
        }
        {  // the loading spinner: a ring of fading dots
            Canvas c(120, 120);
            for (int i = 0; i < 10; ++i) {
                // Dots stand 36 degrees apart. The minus sign before the sine makes them run
                // counter-clockwise, since y grows downwards, and their opacity climbs from 0.15
                // to 0.915 along the way.
                const float a = static_cast<float>(i) / 10 * 6.2832f;
                c.FillCircle(60 + 42 * std::cos(a), 60 - 42 * std::sin(a), 9, Rgba{1, 1, 1, 0.15f + 0.085f * static_cast<float>(i)},
                             Hex(0x9AD0FF, 0.15f + 0.085f * static_cast<float>(i)));
            }
            Add("UI_Loading", c, 100);
        }
    }
};

SpriteCatalog::SpriteCatalog() = default;
SpriteCatalog::~SpriteCatalog() { Clear(); }

// Frees the surfaces the catalog owns and empties both containers together, so `names` does not
// list sprites that are gone. Pointers obtained from Find are invalid afterwards.
void SpriteCatalog::Clear() {
    for (auto& [name, entry] : entries) SDL_FreeSurface(entry.art.surface);
    entries.clear();
    names.clear();
}

std::string SpriteCatalog::EmojiFontPath() {
    const char* env = std::getenv("BRINEHULK_EMOJI_FONT");
    // A variable that is set but empty counts as not set.
    return env && *env ? env : DEFAULT_EMOJI_FONT;
}

// Replaces the whole catalog and is all or nothing: on false the catalog is empty and `error` says
// why. Each exit after a successful TTF_Init goes through TTF_Quit.
bool SpriteCatalog::Load(std::string& error) {
    Clear();
    if (TTF_Init() != 0) {
        error = std::string("SDL_ttf: ") + TTF_GetError();
        return false;
    }
    const std::string path = EmojiFontPath();
    TTF_Font* font = TTF_OpenFont(path.c_str(), EMOJI_STRIKE);
    if (!font) {
        error = "emoji font " + path + ": " + TTF_GetError() + " (Debian package fonts-noto-color-emoji)";
        TTF_Quit();
        return false;
    }
    // Declared outside the block below because the glyph store inside it keeps a reference to this
    // mutex.
    std::mutex ttf;
    bool ok = true;
    {
        // The block ends the glyph store's life, and with it the emoji font's, before TTF_Quit
        // shuts the library down.
        EmojiFont emoji(font, ttf);
        TTF_Font* lettering = TTF_OpenFont(LETTERING_FONT, 100);  // optional: the title's lettering
        // The sections, the costliest first so that the threads finish together.
        using Section = void (*)(Painter&);
        // The lambdas capture nothing and so convert to plain function pointers. A new section
        // only needs an entry here, as the count is taken from the array.
        static constexpr Section SECTIONS[] = {
            [](Painter& p) { p.Monsters(); }, [](Painter& p) { p.Backgrounds(); }, [](Painter& p) { p.Army(); },
            [](Painter& p) { p.Buttons(); },  [](Painter& p) { p.Title(); },       [](Painter& p) { p.Frames(); },
            [](Painter& p) { p.WorldItems(); }, [](Painter& p) { p.Icons(); },     [](Painter& p) { p.Bars(); },
            [](Painter& p) { p.Marks(); }};
        constexpr size_t COUNT = std::size(SECTIONS);
        std::vector<Painter> painters;
        // All painters exist before the first thread starts. Growing the vector later could move
        // them while a thread is writing.
        for (size_t i = 0; i < COUNT; ++i) painters.push_back(Painter{emoji, lettering, ttf, {}});
        std::atomic<size_t> next{0};
        auto work = [&] {
            while (true) {
                // The atomic step hands each index to exactly one thread, so no section is painted
                // twice and no two threads share a painter.
                const size_t i = next.fetch_add(1);
                if (i >= COUNT) break;
                SECTIONS[i](painters[i]);
            }
        };
        std::vector<std::thread> helpers;
        // hardware_concurrency may return 0 when it cannot tell, and the clamp turns that into 1.
        // The calling thread counts as one, hence the loop from 1.
        const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
        try {
            for (unsigned t = 1; t < threads; ++t) helpers.emplace_back(work);
        } catch (const std::system_error&) {
            // No more threads to be had: this one paints the rest.
        }
        work();
        // The joins must come before the lettering font is closed and before `out` is read.
        // Helpers that did start are joined even if a later one could not be created.
        for (std::thread& t : helpers) t.join();
        if (lettering) TTF_CloseFont(lettering);
        // Collected in section order, not in the order the threads finished, so `names` comes out
        // the same on every run.
        for (Painter& p : painters)
            for (auto& [name, art] : p.out) {
                Entry& e = entries[name];
                // On a repeated name the earlier surface is freed before the later one replaces
                // it, and the name is not listed again. Loading goes on, so that the remaining
                // surfaces also reach the catalog and the final Clear frees them.
                if (e.art.surface) {
                    error = "sprite " + name + " is painted twice";
                    ok = false;
                    SDL_FreeSurface(e.art.surface);
                } else {
                    names.push_back(name);
                }
                e.art = art;
            }
        // Has to be asked before the block ends and the glyph store is gone. The message names at
        // most 8 glyphs and gives the total if there are more.
        const std::vector<std::string> missing = emoji.Missing();
        if (!missing.empty()) {
            error = "emoji font " + path + " has no glyph for";
            for (size_t i = 0; i < missing.size() && i < 8; ++i) error += " " + missing[i];
            if (missing.size() > 8) error += " ... (" + std::to_string(missing.size()) + " in all)";
            ok = false;
        }
    }
    TTF_Quit();
    for (const auto& [name, entry] : entries)
        if (!entry.art.surface) {
            error = "sprite " + name + ": no surface (out of memory?)";
            ok = false;
        }
    if (!ok) Clear();
    return ok;
}

// Joins everything the painted art depends on: a code value set at build time, a stamp of each
// font file, the emoji size and both library versions. If one of them changes, the key changes and
// the cached art no longer matches.
std::string SpriteCatalog::CacheKey() {
#ifdef BRINEHULK_ART_CODE
// Two steps are needed because # does not expand its argument: the outer macro lets
// BRINEHULK_ART_CODE expand to its value first, and the inner one turns that into text.
#define BRINEHULK_STRING(x) #x
#define BRINEHULK_VALUE(x) BRINEHULK_STRING(x)
    const std::string code = BRINEHULK_VALUE(BRINEHULK_ART_CODE);
#else
    const std::string code = "unversioned";
#endif
    SDL_version sdl;
    SDL_GetVersion(&sdl);
    const SDL_version* ttf = TTF_Linked_Version();
    auto version = [](const SDL_version& v) {
        return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
    };
    return "art code " + code + "\nemoji font " + FileStamp(EmojiFontPath()) + " at " + std::to_string(EMOJI_STRIKE) +
           "\nlettering font " + FileStamp(LETTERING_FONT) + "\nSDL " + version(sdl) + ", SDL_ttf " + version(*ttf) + "\n";
}

// Tries the cache first and paints if it gives nothing usable. An empty path switches the cache
// off. The report is optional and is reset at the start, so nothing from an earlier call remains
// in it.
bool SpriteCatalog::Load(std::string& error, const std::filesystem::path& cacheFile, CacheReport* report) {
    CacheReport local;
    CacheReport& out = report ? *report : local;
    out = {};
    if (cacheFile.empty()) {
        out.state = CacheState::Off;
        return Load(error);
    }
    const std::string key = CacheKey();
    CacheRead read = ReadArtCache(cacheFile, key);
    out.state = read.state;
    out.problem = read.problem;
    if (read.state == CacheState::Used) {
        Clear();
        bool twice = false;
        for (auto& [name, art] : read.art) {
            // The first surface under a name is kept and a repeated one is freed at once. The loop
            // still runs to the end, so every surface read has either been freed or has an owner
            // when Clear is called.
            Entry& e = entries[name];
            if (e.art.surface) {
                twice = true;
                SDL_FreeSurface(art.surface);
                continue;
            }
            e.art = art;
            names.push_back(name);
        }
        read.art.clear();  // the catalog owns them now
        if (!twice) return true;
        Clear();
        // The state is corrected from Used, because the art is now painted afresh and the file
        // written again below.
        out.state = CacheState::Damaged;
        out.problem = cacheFile.string() + " holds a sprite twice";
    }
    if (!Load(error)) return false;
    std::vector<NamedArt> all;
    all.reserve(names.size());
    for (const std::string& name : names) all.emplace_back(name, entries.find(name)->second.art);
    // The list holds copies of the surface pointers, and the catalog remains their owner. A failed
    // write is only reported in writeError: the sprites are loaded, so the result is still true.
    WriteArtCache(cacheFile, key, all, out.writeError);
    return true;
}

// Returns null for an unknown name. The pointer leads into the catalog, so it must not be kept
// across Clear or another Load.
const SpriteArt* SpriteCatalog::Find(std::string_view spriteName) const {
    auto it = entries.find(spriteName);
    return it == entries.end() ? nullptr : &it->second.art;
}

const std::vector<std::string>& SpriteCatalog::Names() const { return names; }

}  // namespace bh::art
