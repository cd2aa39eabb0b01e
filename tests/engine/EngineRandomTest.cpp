// The seeded random source: reproducible sequences and the bounds of every range.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "engine/Random.h"

namespace bh {
namespace {

// Seeds whose early draws hit the ends of the 24-bit float grid, found by a search over seeds:
// draw TOP_DRAW of TOP_SEED makes Value() exactly 1, draw BOTTOM_DRAW of BOTTOM_SEED exactly 0.
constexpr uint64_t TOP_SEED = 155668;
constexpr int TOP_DRAW = 5;
constexpr uint64_t BOTTOM_SEED = 621;
constexpr int BOTTOM_DRAW = 177;

Random AtDraw(uint64_t seed, int draw) {
    Random r(seed);
    for (int i = 0; i < draw; ++i) r.NextUInt();
    return r;
}

TEST(RandomTest, TheSameSeedGivesTheSameSequenceOfMixedDraws) {
    auto draws = [](uint64_t seed) {
        Random r(seed);
        std::vector<double> out;
        for (int i = 0; i < 300; ++i) {
            out.push_back(r.Range(0, 100));
            out.push_back(r.Range(-1.5f, 2.5f));
            out.push_back(r.Value());
        }
        return out;
    };
    EXPECT_EQ(draws(7), draws(7));
    EXPECT_EQ(draws(0), draws(0));
    EXPECT_NE(draws(7), draws(8));
    EXPECT_NE(draws(0), draws(1));
    Random r(7);
    const uint32_t first = r.NextUInt();
    r.NextUInt();
    r.Seed(7);
    EXPECT_EQ(r.NextUInt(), first) << "reseeding starts the sequence over";
}

TEST(RandomTest, IntegerRangesExcludeTheMaximumAndCoverEveryValueEvenly) {
    struct Case {
        int32_t min, max;
    };
    const Case cases[] = {{0, 2}, {0, 5}, {-3, 3}, {7, 8}, {0, 36}, {-100, -97}};
    Random r(12345);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        std::map<int32_t, int> seen;
        constexpr int DRAWS_PER_VALUE = 2000;
        const int span = c.max - c.min;
        for (int i = 0; i < span * DRAWS_PER_VALUE; ++i) ++seen[r.Range(c.min, c.max)];
        ASSERT_EQ(seen.size(), static_cast<std::size_t>(span)) << "every value, and no other, is drawn";
        EXPECT_EQ(seen.begin()->first, c.min);
        EXPECT_EQ(seen.rbegin()->first, c.max - 1);
        for (const auto& [value, count] : seen) {
            EXPECT_GT(count, DRAWS_PER_VALUE * 8 / 10) << value;
            EXPECT_LT(count, DRAWS_PER_VALUE * 12 / 10) << value;
        }
    }
}

TEST(RandomTest, EmptyOrReversedIntegerRangesGiveTheMinimum) {
    Random r(3);
    EXPECT_EQ(r.Range(5, 5), 5);
    EXPECT_EQ(r.Range(10, 3), 10);
    EXPECT_EQ(r.Range(-1, -2), -1);
}

TEST(RandomTest, TheWidestIntegerRangeStaysInBounds) {
    Random r(99);
    constexpr int32_t LO = std::numeric_limits<int32_t>::min(), HI = std::numeric_limits<int32_t>::max();
    bool negative = false, positive = false;
    for (int i = 0; i < 1000; ++i) {
        const int32_t v = r.Range(LO, HI);
        EXPECT_LT(v, HI);
        negative |= v < 0;
        positive |= v > 0;
    }
    EXPECT_TRUE(negative && positive);
}

TEST(RandomTest, ValueReachesBothEndsOfZeroToOneAndNeverLeavesIt) {
    EXPECT_EQ(AtDraw(TOP_SEED, TOP_DRAW).Value(), 1.0f);
    EXPECT_EQ(AtDraw(BOTTOM_SEED, BOTTOM_DRAW).Value(), 0.0f);
    Random r(5);
    float lo = 1, hi = 0;
    for (int i = 0; i < 100000; ++i) {
        const float v = r.Value();
        ASSERT_GE(v, 0.0f);
        ASSERT_LE(v, 1.0f);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    EXPECT_LT(lo, 0.001f);
    EXPECT_GT(hi, 0.999f);
}

TEST(RandomTest, FloatRangesStayWithinBothBoundsInclusiveEvenAtTheTopDraw) {
    struct Case {
        float min, max;
    };
    // Ranges where min + (max - min) rounds past max in single precision, and plain ones.
    const Case cases[] = {{-6.4f, 6.4f}, {-0.7f, 0.1f}, {-10, 0.01f}, {0.1f, 0.7f}, {-1, 0.3f},
                          {0, 1},        {2, 2},        {-3.3f, 1.7f}, {0.3f, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.min) + ".." + std::to_string(c.max));
        const float lo = std::min(c.min, c.max), hi = std::max(c.min, c.max);
        const float top = AtDraw(TOP_SEED, TOP_DRAW).Range(c.min, c.max);
        EXPECT_GE(top, lo);
        EXPECT_LE(top, hi);
        EXPECT_EQ(top, c.max) << "the top draw is the maximum itself";
        const float bottom = AtDraw(BOTTOM_SEED, BOTTOM_DRAW).Range(c.min, c.max);
        EXPECT_EQ(bottom, c.min);
        Random r(42);
        for (int i = 0; i < 20000; ++i) {
            const float v = r.Range(c.min, c.max);
            ASSERT_GE(v, lo);
            ASSERT_LE(v, hi);
        }
    }
}

}  // namespace
}  // namespace bh
