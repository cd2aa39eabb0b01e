// The looks of the world's figures as data: which emoji glyphs make each of the 36 monsters and the
// 39 army units, where they sit on the sprite's canvas, their size, tilt, mirroring and recolouring.
// Pure data with no SDL: the sprite catalog paints from it, the tests read it. Both tables are
// drawn as seen on the field: monsters facing right (towards the army), army units facing left.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace bh::art {

// One glyph of a composition. Positions and sizes are fractions of the canvas (x right, y down).
struct GlyphLayer {
    std::string_view glyph;   // one emoji, UTF-8
    float x = 0.5f, y = 0.5f;
    float size = 0.8f;        // the glyph's larger visible side
    float angle = 0;          // degrees, counter-clockwise
    bool mirror = false;      // flipped left-right from the font's drawing
    uint32_t recolor = 0;     // 0xRRGGBB shade for the glyph's lightness, 0 for the font's colours
    float recolorAmount = 0;  // 0..1
    float stretchX = 1, stretchY = 1;
    float alpha = 1;
    uint32_t tint = 0xFFFFFF;  // multiplied in after recolouring (a hue the lightness-keeping shade cannot reach)
};

// Little drawn marks over a composition (spots, eyes; with an end point, a stroke such as a tusk
// or a lure's stalk) in canvas fractions.
struct Dot {
    float x, y, radius;
    uint32_t color;
    float alpha = 1;
    float toX = -1, toY = -1;  // the stroke's other end; negative for a round dot
};

struct FigureLook {
    std::string_view what;  // what it shows, for the contact sheet and for people reading the table
    std::span<const GlyphLayer> layers;
    std::span<const Dot> dots = {};
};

std::span<const FigureLook> MonsterLooks();  // by monster index, 36
std::span<const FigureLook> ArmyLooks();     // by army look, 39

}  // namespace bh::art
