/*
 * Paints antialiased shapes and turned, scaled pictures into an RGBA surface that stays in
 * premultiplied alpha until Release converts it to straight alpha. Most shape methods give
 * FillShape a signed distance function and a colour function; it turns distance into cover and
 * passes each pixel to Blend. FillVertical and FillBelow call Blend themselves. Pictures go
 * through DrawSurface, which looks up a source sample for each target pixel. A glyph must pass
 * through PrepareGlyph once before DrawGlyph, which relies on its premultiplied pixels and visible
 * box.
 */
#include "window/art/Paint.h"

#include <algorithm>
#include <cmath>

namespace bh::art {
namespace {

constexpr float DEG_TO_RAD = 3.14159265f / 180.0f;

float Clamp01(float v) { return v < 0 ? 0 : v > 1 ? 1 : v; }

// The pitch is the row length in bytes and can be more than width * 4, so rows are reached through
// it.
uint8_t* Row(SDL_Surface* s, int y) { return static_cast<uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch; }
const uint8_t* Row(const SDL_Surface* s, int y) {
    return static_cast<const uint8_t*>(s->pixels) + static_cast<ptrdiff_t>(y) * s->pitch;
}

// Bilinear sample inside the box; returns premultiplied colour in 0..1.
inline void Sample(const SDL_Surface* s, bool premultiplied, int bx, int by, int bw, int bh, float u, float v, float out[4]) {
    // Pixel centres lie at half coordinates. For u = 3.25 this gives 2.75, so x0 = 2 and fx =
    // 0.75: a quarter of pixel 2 and three quarters of pixel 3.
    u -= 0.5f;
    v -= 0.5f;
    const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
    const float fx = u - static_cast<float>(x0), fy = v - static_cast<float>(y0);
    float acc[4] = {0, 0, 0, 0};
    // With all four neighbours in the box the checks below are skipped. Otherwise those outside
    // count as transparent, which softens the picture's border and keeps reads within the box.
    const bool inside = x0 >= bx && y0 >= by && x0 + 1 < bx + bw && y0 + 1 < by + bh;
    for (int j = 0; j < 2; ++j) {
        const int y = y0 + j;
        if (!inside && (y < by || y >= by + bh)) continue;
        const float wy = j ? fy : 1 - fy;
        const uint8_t* row = Row(s, y);
        for (int i = 0; i < 2; ++i) {
            const int x = x0 + i;
            if (!inside && (x < bx || x >= bx + bw)) continue;
            const float w = wy * (i ? fx : 1 - fx);
            const uint8_t* p = row + x * 4;
            // Straight colours are weighted by their own alpha, so the hidden colour of
            // transparent pixels does not bleed into the edge.
            const float k = premultiplied ? w : w * static_cast<float>(p[3]) * (1 / 255.0f);
            acc[0] += static_cast<float>(p[0]) * k;
            acc[1] += static_cast<float>(p[1]) * k;
            acc[2] += static_cast<float>(p[2]) * k;
            acc[3] += static_cast<float>(p[3]) * w;
        }
    }
    for (int i = 0; i < 4; ++i) out[i] = acc[i] * (1 / 255.0f);
}

}  // namespace

// Does not clamp t; callers that can leave 0..1 clamp it first.
Rgba Mix(Rgba a, Rgba b, float t) {
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

// Premultiplies the surface in place, so a second call on the same surface would darken it again.
// The Glyph points to that surface and makes no copy. It expects 4 bytes per pixel with alpha
// last.
Glyph PrepareGlyph(SDL_Surface* s) {
    Glyph g;
    g.surface = s;
    if (!s) return g;
    int minX = s->w, minY = s->h, maxX = -1, maxY = -1;
    for (int y = 0; y < s->h; ++y) {
        uint8_t* row = Row(s, y);
        for (int x = 0; x < s->w; ++x) {
            uint8_t* p = row + x * 4;
            const unsigned a = p[3];
            for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>((p[i] * a + 127) / 255);
            // Nearly invisible pixels do not widen the box, so sizes and centring follow what the
            // eye sees.
            if (a > 8) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    if (maxX < 0) return g;
    g.boxX = minX;
    g.boxY = minY;
    g.boxW = maxX - minX + 1;
    g.boxH = maxY - minY + 1;
    return g;
}

// Negative inside, zero on the outline, positive outside, in pixels. For a 100 x 40 box with
// radius 10 the centre gives qx = -40 and qy = -10, so 0 - 10 - 10 = -20, the depth to the nearest
// edge. The radius should not exceed half the shorter side.
float RoundRectDistance(float px, float py, float x, float y, float w, float h, float radius) {
    const float cx = x + w / 2, cy = y + h / 2;
    const float qx = std::abs(px - cx) - (w / 2 - radius), qy = std::abs(py - cy) - (h / 2 - radius);
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::sqrt(ox * ox + oy * oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}

Canvas::Canvas(int w, int h) : width(w), height(h) {
    // RGBA32 means the byte order r, g, b, a on any machine, which the p[0] to p[3] accesses rely
    // on. On failure the surface stays null and drawing does nothing.
    surface = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGBA32);
    if (surface) SDL_memset(surface->pixels, 0, static_cast<size_t>(surface->pitch) * static_cast<size_t>(h));
}

Canvas::~Canvas() { SDL_FreeSurface(surface); }

// The source is left without a surface, so its destructor frees nothing and painting on it has no
// effect.
Canvas::Canvas(Canvas&& other) noexcept : surface(other.surface), width(other.width), height(other.height) {
    other.surface = nullptr;
}

Canvas& Canvas::operator=(Canvas&& other) noexcept {
    if (this != &other) {
        SDL_FreeSurface(surface);
        surface = other.surface;
        width = other.width;
        height = other.height;
        other.surface = nullptr;
    }
    return *this;
}

// Hands the surface to the caller, who must free it, and leaves the canvas empty. Colours are
// divided by alpha again, because SDL and image files work with straight alpha.
SDL_Surface* Canvas::Release() {
    SDL_Surface* s = surface;
    surface = nullptr;
    if (!s) return s;
    for (int y = 0; y < s->h; ++y) {
        uint8_t* row = Row(s, y);
        for (int x = 0; x < s->w; ++x) {
            uint8_t* p = row + x * 4;
            const unsigned a = p[3];
            if (a == 0 || a == 255) continue;
            // With alpha 128 a stored 100 becomes (25500 + 64) / 128 = 199. The cap holds a
            // channel that is larger than its alpha.
            for (int i = 0; i < 3; ++i) p[i] = static_cast<uint8_t>(std::min(255u, (p[i] * 255u + a / 2) / a));
        }
    }
    return s;
}

// Lays a straight-alpha colour over the pixel. Positions off the canvas are ignored, so shapes may
// hang over its edges. White at half cover on opaque black gives 127.5 + 0.5 = 128, with alpha
// still 255.
void Canvas::Blend(int x, int y, Rgba c, float cover) {
    if (!surface || x < 0 || y < 0 || x >= width || y >= height) return;
    const float sa = Clamp01(c.a * cover);
    if (sa <= 0) return;
    uint8_t* p = Row(surface, y) + x * 4;
    const float keep = 1 - sa;
    p[0] = static_cast<uint8_t>(Clamp01(c.r) * sa * 255.0f + static_cast<float>(p[0]) * keep + 0.5f);
    p[1] = static_cast<uint8_t>(Clamp01(c.g) * sa * 255.0f + static_cast<float>(p[1]) * keep + 0.5f);
    p[2] = static_cast<uint8_t>(Clamp01(c.b) * sa * 255.0f + static_cast<float>(p[2]) * keep + 0.5f);
    p[3] = static_cast<uint8_t>(sa * 255.0f + static_cast<float>(p[3]) * keep + 0.5f);
}

// The box only limits which pixels are tested, with a pixel to spare for the soft edge; the
// distance function decides the shape.
void Canvas::FillShape(float x0, float y0, float x1, float y1, const Distance& sdf, const Shade& shade) {
    const int ix0 = std::max(0, static_cast<int>(std::floor(x0)) - 1), iy0 = std::max(0, static_cast<int>(std::floor(y0)) - 1);
    const int ix1 = std::min(width, static_cast<int>(std::ceil(x1)) + 1), iy1 = std::min(height, static_cast<int>(std::ceil(y1)) + 1);
    for (int y = iy0; y < iy1; ++y)
        for (int x = ix0; x < ix1; ++x) {
            const float px = static_cast<float>(x) + 0.5f, py = static_cast<float>(y) + 0.5f;
            // A pixel centre on the outline gets half cover, half a pixel inside full cover, half
            // a pixel outside none. Distances must therefore be in pixels.
            const float cover = Clamp01(0.5f - sdf(px, py));
            if (cover > 0) Blend(x, y, shade(px, py), cover);
        }
}

void Canvas::StrokeShape(float x0, float y0, float x1, float y1, const Distance& sdf, float lineWidth, Rgba color) {
    const float half = lineWidth / 2;
    // Taking half the width from the absolute distance leaves a band centred on the outline, so
    // the box grows by the same half.
    FillShape(x0 - half, y0 - half, x1 + half, y1 + half, [&](float x, float y) { return std::abs(sdf(x, y)) - half; },
              [&](float, float) { return color; });
}

void Canvas::FillVertical(Rgba top, Rgba bottom) {
    for (int y = 0; y < height; ++y) {
        // Dividing by height - 1 lets the last row reach the bottom colour exactly; a single row
        // takes the top colour.
        const Rgba c = Mix(top, bottom, height > 1 ? static_cast<float>(y) / static_cast<float>(height - 1) : 0);
        for (int x = 0; x < width; ++x) Blend(x, y, c);
    }
}

void Canvas::FillRoundRect(float x, float y, float w, float h, float radius, Rgba top, Rgba bottom) {
    FillShape(x, y, x + w, y + h, [=](float px, float py) { return RoundRectDistance(px, py, x, y, w, h, radius); },
              [=](float, float py) { return Mix(top, bottom, Clamp01((py - y) / h)); });
}

void Canvas::StrokeRoundRect(float x, float y, float w, float h, float radius, float lineWidth, Rgba color) {
    StrokeShape(x, y, x + w, y + h, [=](float px, float py) { return RoundRectDistance(px, py, x, y, w, h, radius); },
                lineWidth, color);
}

void Canvas::FillCircle(float cx, float cy, float radius, Rgba inner, Rgba outer) {
    FillShape(cx - radius, cy - radius, cx + radius, cy + radius,
              [=](float px, float py) { return std::hypot(px - cx, py - cy) - radius; },
              [=](float px, float py) { return Mix(inner, outer, Clamp01(std::hypot(px - cx, py - cy) / radius)); });
}

void Canvas::FillEllipse(float cx, float cy, float rx, float ry, Rgba color) {
    const float r = std::min(rx, ry);
    FillShape(cx - rx, cy - ry, cx + rx, cy + ry,
              [=](float px, float py) {
                  // k is 1 on the outline. Scaling by the shorter radius only approximates pixels:
                  // with radii 40 and 10, one pixel beyond the long end counts as 0.25, so the
                  // edge is softer there.
                  const float k = std::hypot((px - cx) / rx, (py - cy) / ry);
                  return (k - 1) * r;
              },
              [=](float, float) { return color; });
}

void Canvas::FillCapsule(float x0, float y0, float x1, float y1, float radius, Rgba color) {
    // The lower limit avoids a division by zero when both ends coincide; the shape is then a
    // circle.
    const float dx = x1 - x0, dy = y1 - y0, len2 = std::max(dx * dx + dy * dy, 1e-6f);
    FillShape(std::min(x0, x1) - radius, std::min(y0, y1) - radius, std::max(x0, x1) + radius, std::max(y0, y1) + radius,
              [=](float px, float py) {
                  // The nearest point on the segment, held between its ends to give round caps.
                  // From (0, 0) to (10, 0) the point (13, 4) has t = 1.3, held at 1, and lies 5
                  // from the end.
                  const float t = Clamp01(((px - x0) * dx + (py - y0) * dy) / len2);
                  return std::hypot(px - x0 - dx * t, py - y0 - dy * t) - radius;
              },
              [=](float, float) { return color; });
}

void Canvas::FillTriangle(float x0, float y0, float x1, float y1, float x2, float y2, Rgba color) {
    // The largest signed distance to the three edges (negative inside), for either winding.
    const float area = (x1 - x0) * (y2 - y0) - (y1 - y0) * (x2 - x0);
    const float sign = area < 0 ? -1.0f : 1.0f;
    // The two minus signs cancel. For the triangle (0, 0), (10, 0), (0, 10) the sign is 1, and the
    // point (2, 2) gives -20 / 10 = -2 for the first edge: two pixels inside.
    auto edge = [sign](float ax, float ay, float bx, float by, float px, float py) {
        const float ex = bx - ax, ey = by - ay, len = std::max(std::hypot(ex, ey), 1e-6f);
        return -sign * ((px - ax) * ey - (py - ay) * ex) / len * -1.0f;
    };
    FillShape(std::min({x0, x1, x2}), std::min({y0, y1, y2}), std::max({x0, x1, x2}), std::max({y0, y1, y2}),
              [=](float px, float py) {
                  return std::max({edge(x0, y0, x1, y1, px, py), edge(x1, y1, x2, y2, px, py), edge(x2, y2, x0, y0, px, py)});
              },
              [=](float, float) { return color; });
}

void Canvas::FillBelow(const std::function<float(float x)>& curve, float bottomY, Rgba top, Rgba bottom) {
    for (int x = 0; x < width; ++x) {
        const float cy = curve(static_cast<float>(x) + 0.5f);
        // At least 1, so a curve at or below bottomY cannot cause a division by zero.
        const float span = std::max(bottomY - cy, 1.0f);
        const int y0 = std::max(0, static_cast<int>(std::floor(cy)));
        const int y1 = std::min(height, static_cast<int>(std::ceil(bottomY)));
        for (int y = y0; y < y1; ++y) {
            const float py = static_cast<float>(y) + 0.5f;
            // Cover is measured only vertically: a curve at 10.3 gives row 10 a cover of 10.5 -
            // 10.3 + 0.5 = 0.7.
            const float cover = Clamp01(py - cy + 0.5f);
            Blend(x, y, Mix(top, bottom, Clamp01((py - cy) / span)), cover);
        }
    }
}

void Canvas::Glow(float cx, float cy, float radius, Rgba color) {
    FillShape(cx - radius, cy - radius, cx + radius, cy + radius,
              [=](float px, float py) { return std::hypot(px - cx, py - cy) - radius; },
              [=](float px, float py) {
                  // Squared below, so the light falls off gently: halfway out a quarter of the
                  // alpha is left.
                  const float t = 1 - Clamp01(std::hypot(px - cx, py - cy) / radius);
                  return color.WithAlpha(color.a * t * t);
              });
}

void Canvas::DrawGlyph(const Glyph& glyph, const Stamp& stamp) {
    if (glyph.surface && glyph.boxW > 0) DrawSurface(glyph.surface, true, glyph.boxX, glyph.boxY, glyph.boxW, glyph.boxH, stamp);
}

void Canvas::DrawCanvas(const Canvas& source, const Stamp& stamp) {
    if (source.surface) DrawSurface(source.surface, true, 0, 0, source.width, source.height, stamp);
}

// Takes straight alpha, as Release returns it, while glyphs and canvases are passed on as
// premultiplied.
void Canvas::DrawImage(SDL_Surface* rgba, const Stamp& stamp) {
    if (rgba) DrawSurface(rgba, false, 0, 0, rgba->w, rgba->h, stamp);
}

void Canvas::DrawSurface(SDL_Surface* src, bool premultiplied, int bx, int by, int bw, int bh, const Stamp& st) {
    if (!surface) return;
    // The larger side becomes st.size: a 300 x 100 source at size 60 has scale 0.2 and covers 60 x
    // 20 before stretching.
    const float base = st.size / static_cast<float>(std::max(bw, bh));
    // Mirroring is a negative horizontal scale, applied before the rotation; the bounds need its
    // absolute value.
    const float sx = base * st.stretchX * (st.mirror ? -1.0f : 1.0f), sy = base * st.stretchY;
    const float c = std::cos(-st.angle * DEG_TO_RAD), s = std::sin(-st.angle * DEG_TO_RAD);  // y grows downwards
    // Destination bounds: the rotated, scaled box.
    const float hx = std::abs(sx) * static_cast<float>(bw) / 2, hy = sy * static_cast<float>(bh) / 2;
    const float ex = std::abs(c) * hx + std::abs(s) * hy, ey = std::abs(s) * hx + std::abs(c) * hy;
    const int x0 = std::max(0, static_cast<int>(std::floor(st.x - ex)) - 1), x1 = std::min(width, static_cast<int>(std::ceil(st.x + ex)) + 1);
    const int y0 = std::max(0, static_cast<int>(std::floor(st.y - ey)) - 1), y1 = std::min(height, static_cast<int>(std::ceil(st.y + ey)) + 1);
    const bool recolor = st.recolor.a > 0;
    const Rgba t = st.recolor, m = st.multiply;
    const float lo = -1, hiU = static_cast<float>(bw) + 1, hiV = static_cast<float>(bh) + 1;
    // Source coordinates move by a constant step along a destination row.
    const float du = c / sx, dv = -s / sy;
    float px[4];
    for (int y = y0; y < y1; ++y) {
        const float dy = static_cast<float>(y) + 0.5f - st.y;
        float dx = static_cast<float>(x0) + 0.5f - st.x;
        // Undoes rotation and scale for the first pixel of the row, relative to the source centre.
        // The loop header then adds du and dv, also for skipped pixels, so the position stays in
        // step.
        float u = (c * dx + s * dy) / sx + static_cast<float>(bw) / 2, v = (-s * dx + c * dy) / sy + static_cast<float>(bh) / 2;
        uint8_t* row = Row(surface, y);
        for (int x = x0; x < x1; ++x, u += du, v += dv) {
            if (u < lo || v < lo || u > hiU || v > hiV) continue;
            Sample(src, premultiplied, bx, by, bw, bh, u + static_cast<float>(bx), v + static_cast<float>(by), px);
            // Less than about half a step of 255 would hardly show, and leaving it out also keeps
            // 1 / a finite below.
            if (px[3] <= 0.002f) continue;
            float r = px[0], g = px[1], b = px[2], a = px[3];
            if (recolor) {
                const float inv = 1 / a;
                const float lum = (0.3f * r + 0.59f * g + 0.11f * b) * inv;
                // Keeps the source's lightness: 0 gives black, 0.5 the shade itself, 1 white. For
                // k = 0.4, a lightness of 0.25 gives 0.2 and 0.75 gives 0.4 + 0.6 * 0.5 = 0.7.
                auto shade = [lum](float k) { return lum < 0.5f ? k * 2 * lum : k + (1 - k) * (2 * lum - 1); };
                // The shade is multiplied by a because the sample is premultiplied; t.a sets how
                // far the colour moves towards it.
                r += (shade(t.r) * a - r) * t.a;
                g += (shade(t.g) * a - g) * t.a;
                b += (shade(t.b) * a - b) * t.a;
            }
            // The colours take m.a as well as alpha, or fading would break the premultiplied form.
            r *= m.r * m.a;
            g *= m.g * m.a;
            b *= m.b * m.a;
            a *= m.a;
            uint8_t* p = row + x * 4;
            const float keep = 1 - Clamp01(a);
            p[0] = static_cast<uint8_t>(Clamp01(r + static_cast<float>(p[0]) * (1 / 255.0f) * keep) * 255.0f + 0.5f);
            p[1] = static_cast<uint8_t>(Clamp01(g + static_cast<float>(p[1]) * (1 / 255.0f) * keep) * 255.0f + 0.5f);
            p[2] = static_cast<uint8_t>(Clamp01(b + static_cast<float>(p[2]) * (1 / 255.0f) * keep) * 255.0f + 0.5f);
            p[3] = static_cast<uint8_t>(Clamp01(a + static_cast<float>(p[3]) * (1 / 255.0f) * keep) * 255.0f + 0.5f);
        }
    }
}

}  // namespace bh::art
