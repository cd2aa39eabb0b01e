// Small painting kit the sprite catalog draws its art with: an RGBA canvas over an SDL surface,
// anti-aliased shapes from signed distances (rounded rectangles, circles, capsules, waves),
// gradients, and glyph stamping (scaled, rotated, mirrored, squashed, tinted, recoloured).
// It owns no fonts and knows no sprite names; colours are straight (not premultiplied) 0..1.
#pragma once

#include <SDL.h>

#include <functional>

namespace bh::art {

struct Rgba {
    float r = 0, g = 0, b = 0, a = 1;
    static constexpr Rgba Hex(unsigned rgb, float alpha = 1) {
        return {static_cast<float>((rgb >> 16) & 0xFF) / 255.0f, static_cast<float>((rgb >> 8) & 0xFF) / 255.0f,
                static_cast<float>(rgb & 0xFF) / 255.0f, alpha};
    }
    Rgba WithAlpha(float alpha) const { return {r, g, b, alpha}; }
};
Rgba Mix(Rgba a, Rgba b, float t);

// A rendered glyph and the box of its visible pixels (emoji glyphs carry padding).
struct Glyph {
    SDL_Surface* surface = nullptr;  // RGBA32 premultiplied, owned by whoever rendered it
    int boxX = 0, boxY = 0, boxW = 0, boxH = 0;
};
// Measures a freshly rendered straight-alpha RGBA32 surface and premultiplies it in place.
Glyph PrepareGlyph(SDL_Surface* rgbaSurface);

// Where and how a glyph lands on a canvas. Positions are canvas pixels from the top-left.
struct Stamp {
    float x = 0, y = 0;          // centre of the glyph's visible box
    float size = 100;            // the visible box's larger side, in pixels
    float angle = 0;             // degrees, counter-clockwise on screen
    float stretchX = 1, stretchY = 1;  // squash and stretch after sizing
    bool mirror = false;         // flipped left-right
    Rgba multiply{1, 1, 1, 1};   // multiplied into every pixel (alpha included)
    Rgba recolor{1, 1, 1, 0};    // shades the glyph's lightness in this colour, by its alpha
};

class Canvas {
public:
    Canvas(int width, int height);
    ~Canvas();
    Canvas(const Canvas&) = delete;
    Canvas& operator=(const Canvas&) = delete;
    Canvas(Canvas&& other) noexcept;
    Canvas& operator=(Canvas&& other) noexcept;

    int Width() const { return width; }
    int Height() const { return height; }
    // Pixels are kept premultiplied while painting (opaque pixels read the same either way);
    // Release turns them back into the straight alpha SDL blends with, and hands the surface over.
    SDL_Surface* Surface() const { return surface; }
    SDL_Surface* Release();

    // Source-over of `c` with extra coverage `cover` at one pixel.
    void Blend(int x, int y, Rgba c, float cover = 1);

    // Any shape given by a signed distance (negative inside) over a bounding box, shaded per pixel.
    using Distance = std::function<float(float x, float y)>;
    using Shade = std::function<Rgba(float x, float y)>;
    void FillShape(float x0, float y0, float x1, float y1, const Distance& sdf, const Shade& shade);
    void StrokeShape(float x0, float y0, float x1, float y1, const Distance& sdf, float lineWidth, Rgba color);

    void FillVertical(Rgba top, Rgba bottom);  // the whole canvas
    void FillRoundRect(float x, float y, float w, float h, float radius, Rgba top, Rgba bottom);
    void StrokeRoundRect(float x, float y, float w, float h, float radius, float lineWidth, Rgba color);
    void FillCircle(float cx, float cy, float radius, Rgba inner, Rgba outer);
    void FillEllipse(float cx, float cy, float rx, float ry, Rgba color);
    void FillCapsule(float x0, float y0, float x1, float y1, float radius, Rgba color);
    void FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Rgba color);
    // The band under y = curve(x) down to `bottomY`, shaded top to bottom.
    void FillBelow(const std::function<float(float x)>& curve, float bottomY, Rgba top, Rgba bottom);
    // A soft radial light (alpha falls off to the rim).
    void Glow(float cx, float cy, float radius, Rgba color);

    void DrawGlyph(const Glyph& glyph, const Stamp& stamp);
    // Another canvas or any RGBA32 surface, stamped like a glyph whose visible box is all of it.
    void DrawCanvas(const Canvas& source, const Stamp& stamp);
    void DrawImage(SDL_Surface* rgba, const Stamp& stamp);  // a straight-alpha surface

private:
    void DrawSurface(SDL_Surface* src, bool premultiplied, int bx, int by, int bw, int bh, const Stamp& stamp);
    SDL_Surface* surface = nullptr;
    int width = 0, height = 0;
};

// Signed distance helpers, in pixels.
float RoundRectDistance(float px, float py, float x, float y, float w, float h, float radius);

}  // namespace bh::art
