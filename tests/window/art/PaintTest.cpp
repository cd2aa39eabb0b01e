// The painting kit's contract with SDL: released surfaces hold straight alpha (a premultiplied
// edge would draw dark fringes), and a stamp's mirror and rotation put the glyph's pixels where a
// figure is meant to face.
#include <gtest/gtest.h>

#include "window/art/Paint.h"

namespace bh::art {
namespace {

struct Px {
    int r, g, b, a;
};
Px At(const SDL_Surface* s, int x, int y) {
    const auto* p = static_cast<const uint8_t*>(s->pixels) + y * s->pitch + x * 4;
    return {p[0], p[1], p[2], p[3]};
}

TEST(PaintTest, ReleasedSurfacesHoldStraightAlpha) {
    Canvas c(4, 1);
    c.Blend(0, 0, Rgba{1, 0, 0, 0.5f});                              // half red on nothing
    c.Blend(1, 0, Rgba{0, 0, 1, 1});                                 // opaque blue ...
    c.Blend(1, 0, Rgba{1, 1, 1, 0.25f});                             // ... a quarter white over it
    c.Blend(2, 0, Rgba{0, 1, 0, 0.5f});                              // half green twice: 75 % green
    c.Blend(2, 0, Rgba{0, 1, 0, 0.5f});
    SDL_Surface* s = c.Release();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(c.Surface(), nullptr);
    struct Case {
        int x;
        Px want;
    };
    for (const Case& k : {Case{0, {255, 0, 0, 128}}, Case{1, {64, 64, 255, 255}}, Case{2, {0, 255, 0, 191}}, Case{3, {0, 0, 0, 0}}}) {
        const Px p = At(s, k.x, 0);
        SCOPED_TRACE(k.x);
        EXPECT_NEAR(p.r, k.want.r, 2);
        EXPECT_NEAR(p.g, k.want.g, 2);
        EXPECT_NEAR(p.b, k.want.b, 2);
        EXPECT_NEAR(p.a, k.want.a, 2);
    }
    SDL_FreeSurface(s);
}

// A 20 x 10 source, red on its left half and see-through on the right.
TEST(PaintTest, StampsMirrorAndRotate) {
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormat(0, 20, 10, 32, SDL_PIXELFORMAT_RGBA32);
    ASSERT_NE(src, nullptr);
    SDL_memset(src->pixels, 0, static_cast<size_t>(src->pitch) * 10);
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            auto* p = static_cast<uint8_t*>(src->pixels) + y * src->pitch + x * 4;
            p[0] = 255;
            p[3] = 255;
        }
    const Glyph glyph = PrepareGlyph(src);
    EXPECT_EQ(glyph.boxW, 10);  // only the visible half is measured
    EXPECT_EQ(glyph.boxH, 10);

    struct Case {
        const char* what;
        bool mirror;
        float angle;
        int redX, redY, clearX, clearY;  // a pixel inside the red half and one that must stay clear
    };
    // The whole 20 x 10 image lands as 40 x 20 around the canvas centre; red starts on the left.
    const Case cases[] = {
        {"as drawn", false, 0, 5, 20, 35, 20},
        {"mirrored", true, 0, 35, 20, 5, 20},
        {"turned a quarter left", false, 90, 20, 35, 20, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Canvas c(40, 40);
        Stamp s;
        s.x = 20;
        s.y = 20;
        s.size = 40;
        s.mirror = k.mirror;
        s.angle = k.angle;
        c.DrawImage(src, s);
        SDL_Surface* out = c.Release();
        EXPECT_GT(At(out, k.redX, k.redY).a, 200);
        EXPECT_GT(At(out, k.redX, k.redY).r, 200);
        EXPECT_EQ(At(out, k.clearX, k.clearY).a, 0);
        SDL_FreeSurface(out);
    }
    SDL_FreeSurface(src);
}

}  // namespace
}  // namespace bh::art
