// Labels rendered once and kept: the same label is one texture however often it is drawn, its
// alpha does not make a new one, wrapping and rich-text colours show in the pixels, and the least
// recently used textures go once the cache is over its budget (never those of the frame drawing).
#include <gtest/gtest.h>

#include <string>

#include "tests/window/WindowTestSupport.h"
#include "window/TextCache.h"

namespace bh::test {
namespace {

using window::TextCache;

class TextCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(sdl.ok) << SDL_GetError();
        std::string error;
        ASSERT_TRUE(cache.Open(TextCache::DEFAULT_FONT, error)) << error;
    }
    // The texture's pixels, read back through the renderer.
    SDL_Surface* Read(const TextCache::Rendered& r) {
        SDL_SetRenderDrawColor(target.renderer, 0, 0, 0, 255);
        SDL_RenderClear(target.renderer);
        const SDL_Rect at{0, 0, r.width, r.height};
        SDL_SetTextureAlphaMod(r.texture, 255);
        SDL_RenderCopy(target.renderer, r.texture, nullptr, &at);
        return target.surface;
    }

    SdlSession sdl;
    SurfaceRenderer target;
    TextCache cache{target.renderer, 1 << 20};
};

TEST_F(TextCacheTest, OneTexturePerLabelWhateverItsAlpha) {
    const TextCache::Rendered* first = cache.Get("강화", 30, Color::White(), Text::Alignment::Center, 200);
    ASSERT_NE(first, nullptr);
    EXPECT_GT(first->width, 30);
    EXPECT_GT(first->height, 20);
    const TextCache::Rendered* again = cache.Get("강화", 30, {1, 1, 1, 0.3f}, Text::Alignment::Center, 200);
    EXPECT_EQ(again->texture, first->texture);
    EXPECT_EQ(cache.GetStats().misses, 1u);
    EXPECT_EQ(cache.GetStats().hits, 1u);
    // Another size, colour, alignment or box is another picture.
    EXPECT_NE(cache.Get("강화", 40, Color::White(), Text::Alignment::Center, 200)->texture, first->texture);
    EXPECT_NE(cache.Get("강화", 30, Color::Red(), Text::Alignment::Center, 200)->texture, first->texture);
    EXPECT_NE(cache.Get("강화", 30, Color::White(), Text::Alignment::Left, 200)->texture, first->texture);
    EXPECT_EQ(cache.Count(), 4u);
    EXPECT_EQ(cache.Get("", 30, Color::White(), Text::Alignment::Center, 200), nullptr);
}

TEST_F(TextCacheTest, LongLabelsWrapInsideTheirBoxAndLineBreaksAddLines) {
    const std::string text = "괴수의 기본 치명타 공격력 증가 그리고 조금 더";
    const auto* oneLine = cache.Get(text, 24, Color::White(), Text::Alignment::Center, 0);
    const auto* wrapped = cache.Get(text, 24, Color::White(), Text::Alignment::Center, 180);
    ASSERT_TRUE(oneLine && wrapped);
    EXPECT_LE(wrapped->width, 180 + 8);  // the box, plus the outline
    EXPECT_GE(wrapped->height, 2 * oneLine->height);
    const auto* twoLines = cache.Get("보스\n등! 장!", 24, Color::White(), Text::Alignment::Center, 0);
    const auto* single = cache.Get("보스", 24, Color::White(), Text::Alignment::Center, 0);
    EXPECT_GE(twoLines->height, 2 * single->height - 4);
    // One word longer than the box stays whole: a damage number in a narrow box is never cut.
    const auto* number = cache.Get("1234567", 70, Color::Black(), Text::Alignment::Center, 60);
    const auto* unboxed = cache.Get("1234567", 70, Color::Black(), Text::Alignment::Center, 0);
    EXPECT_EQ(number->height, unboxed->height);
    EXPECT_EQ(number->width, unboxed->width);
}

TEST_F(TextCacheTest, ColourTagsPaintTheirRunsAndTheRestKeepsTheLabelColour) {
    const auto* r = cache.Get("<color=#FA5858>빨강</color>파랑", 40, Color{0.1f, 0.2f, 1.0f, 1},
                              Text::Alignment::Left, 0);
    ASSERT_NE(r, nullptr);
    const SDL_Surface* pixels = Read(*r);
    int redLeft = 0, redRight = 0, blueLeft = 0, blueRight = 0;
    for (int y = 0; y < r->height; ++y)
        for (int x = 0; x < r->width; ++x) {
            const Rgba p = PixelAt(pixels, x, y);
            // The outer fifths of each half, clear of where the runs meet.
            const bool left = x<r->width * 2 / 5, right = x> r->width * 3 / 5;
            if (!left && !right) continue;
            if (p.r > 200 && p.g > 60 && p.g < 120 && p.b < 120) ++(left ? redLeft : redRight);
            if (p.b > 200 && p.r < 60) ++(left ? blueLeft : blueRight);
        }
    EXPECT_GT(redLeft, 50) << "the tagged run is in its colour, on the left";
    EXPECT_EQ(redRight, 0);
    EXPECT_GT(blueRight, 50) << "the rest is in the label's colour, on the right";
    EXPECT_EQ(blueLeft, 0);
}

TEST_F(TextCacheTest, OverBudgetTheLeastRecentlyUsedGoButNotThoseOfTheFrame) {
    // A budget of 1 MiB; each label a few KiB, a frame's worth well inside it.
    const TextCache::Rendered* kept =
        cache.Get("항상 보이는 라벨", 30, Color::White(), Text::Alignment::Center, 0);
    SDL_Texture* keptTexture = kept->texture;
    cache.EndFrame();
    for (int frame = 0; frame < 60; ++frame) {
        cache.Get("항상 보이는 라벨", 30, Color::White(), Text::Alignment::Center, 0);
        for (int i = 0; i < 20; ++i)
            cache.Get(std::to_string(frame * 1000 + i), 30, Color::Black(), Text::Alignment::Center, 0);
        cache.EndFrame();
        EXPECT_LE(cache.Bytes(), 1u << 20) << "frame " << frame;
    }
    EXPECT_GT(cache.GetStats().evictions, 0u);
    EXPECT_EQ(cache.Get("항상 보이는 라벨", 30, Color::White(), Text::Alignment::Center, 0)->texture,
              keptTexture)
        << "a label drawn every frame is never evicted";
}

}  // namespace
}  // namespace bh::test
