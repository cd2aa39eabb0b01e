// Label number texts: grouped whole numbers ("{0:n0}") and one-decimal numbers ("{0:F1}"), and the
// in-place forms that per-frame labels use.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "ui/NumberFormat.h"

namespace bh::test {
namespace {

// Runs number formatting through tables of value and expected text, in grouped, Korean-unit and
// one-decimal form. Each table row goes both through the function that returns a new string and
// through the one that writes into an existing string, so the two cannot drift apart. A last test
// checks that a long enough label keeps its buffer when rewritten.
struct GroupedCase {
    int64_t value;
    const char* text;
};

TEST(NumberFormatTest, GroupsThousandsWithCommas) {
    // The two int64_t limits are in the table because the minimum has no positive counterpart:
    // negating it in int64_t would overflow.
    const GroupedCase cases[] = {
        {0, "0"},
        {7, "7"},
        {999, "999"},
        {1000, "1,000"},
        {99999, "99,999"},
        {100000, "100,000"},
        {1234567, "1,234,567"},
        {9000000000000, "9,000,000,000,000"},
        {-1, "-1"},
        {-1234, "-1,234"},
        {-123456, "-123,456"},
        {std::numeric_limits<int64_t>::max(), "9,223,372,036,854,775,807"},
        {std::numeric_limits<int64_t>::min(), "-9,223,372,036,854,775,808"},
    };
    for (const GroupedCase& c : cases) {
        EXPECT_EQ(FormatGrouped(c.value), c.text) << c.value;
        // Starts with other text, so an assign that appended instead of replacing would fail.
        std::string out = "old";
        AssignGrouped(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
}

// The value is a float, so a row tests the float nearest to what is written: 0.05f lies slightly
// above 0.05 and gives 0.1, while 0.25f and 3.25f are exact halves.
struct FixedCase {
    float value;
    const char* text;
};

// Korean units: the largest unit that fits, at most four significant digits, cut and never rounded
// up (a label never shows more than is held), no trailing zeros; below 10,000 the grouped form.
TEST(NumberFormatTest, KoreanUnitsKeepFourSignificantDigits) {
    const GroupedCase cases[] = {
        {0, "0"},
        {9999, "9,999"},
        {10000, "1만"},
        {10001, "1만"},
        {12345, "1.234만"},
        {120000, "12만"},
        {123456, "12.34만"},
        {1234567, "123.4만"},
        {12345678, "1234만"},
        {99999999, "9999만"},
        {100000000, "1억"},
        {105000000, "1.05억"},
        {999999999999, "9999억"},
        {1000000000000, "1조"},
        {1234567890123, "1.234조"},
        {8999999999999, "8.999조"},
        {9000000000000, "9조"},  // the gold cap
        {10000000000000000, "1경"},
        {std::numeric_limits<int64_t>::max(), "922.3경"},
        {-12345, "-1.234만"},
        {-9999, "-9,999"},
        {std::numeric_limits<int64_t>::min(), "-922.3경"},
    };
    for (const GroupedCase& c : cases) {
        EXPECT_EQ(FormatKoreanUnits(c.value), c.text) << c.value;
        EXPECT_EQ(FormatAmount(c.value, NumberStyle::KoreanUnits), c.text) << c.value;
        std::string out = "old";
        // The prefix goes before the sign: -12345 gives a plus, then -1.234만, then 개.
        AssignAmount(out, c.value, NumberStyle::KoreanUnits, "+", "개");
        EXPECT_EQ(out, std::string("+") + c.text + "개") << c.value;
        // Off, the grouped form as before.
        EXPECT_EQ(FormatAmount(c.value, NumberStyle::Grouped), FormatGrouped(c.value)) << c.value;
    }
}

TEST(NumberFormatTest, OneDecimalRoundsHalfAwayFromZeroAndNeverShowsMinusZero) {
    const FixedCase cases[] = {
        {20.0f, "20.0"},  {19.96f, "20.0"},
        {19.94f, "19.9"}, {0.0f, "0.0"},
        {0.04f, "0.0"},   {0.05f, "0.1"},
        {3.25f, "3.3"},   {-3.25f, "-3.3"},
        {-0.04f, "0.0"},  {-0.0f, "0.0"},
        {-0.06f, "-0.1"}, {1234.5f, "1234.5"},
        {0.25f, "0.3"},   {1e20f, "100000002004087734272.0"},
    };
    for (const FixedCase& c : cases) {
        EXPECT_EQ(FormatFixed1(c.value), c.text) << c.value;
        std::string out;
        AssignFixed1(out, c.value);
        EXPECT_EQ(out, c.text) << c.value;
    }
    // These three have no digits to round and get fixed words, with a sign only for negative
    // infinity.
    EXPECT_EQ(FormatFixed1(std::numeric_limits<float>::quiet_NaN()), "NaN");
    EXPECT_EQ(FormatFixed1(std::numeric_limits<float>::infinity()), "Infinity");
    EXPECT_EQ(FormatFixed1(-std::numeric_limits<float>::infinity()), "-Infinity");
}

TEST(NumberFormatTest, AssignWrapsPrefixAndSuffixInTheLabelsOwnStorage) {
    std::string label;
    // Room for every text below, reserved before the address is taken; growing later would move
    // the buffer and fail the final comparison.
    label.reserve(64);
    const char* storage = label.data();
    AssignGrouped(label, 1234567, "+");
    EXPECT_EQ(label, "+1,234,567");
    // Shorter than the text before it, and with no prefix: nothing of the old label may remain.
    AssignGrouped(label, 30, {}, "개");
    EXPECT_EQ(label, "30개");
    AssignFixed1(label, 12.34f);
    EXPECT_EQ(label, "12.3");
    EXPECT_EQ(label.data(), storage) << "a label that is long enough is rewritten in place";
}

}  // namespace
}  // namespace bh::test
