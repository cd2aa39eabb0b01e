// Rich-text markup of the labels: the colours and sizes of runs, nesting, line breaks, and text
// that only looks like a tag staying visible.
#include <gtest/gtest.h>

#include "window/RichText.h"

namespace bh::test {
namespace {

using window::ParseRichColor;
using window::ParseRichText;
using window::TextLine;
using window::TextRun;

// Differs from every colour the tags in these tests set, so a run left in the base colour cannot
// pass for a tagged one.
constexpr Color BASE{0.2f, 0.3f, 0.4f, 1};
constexpr Color YELLOW{1, 1, 0, 1};
constexpr Color SALMON{0xFA / 255.0f, 0x58 / 255.0f, 0x58 / 255.0f, 1};

TEST(RichTextTest, ColoursByNameAndByHexDigits) {
    struct Case {
        const char* value;
        std::optional<Color> expected;
    };
    // Three, six or eight hex digits are read and four are refused. Eight carry the alpha in the
    // last pair, 0x80 giving 128/255; without that pair the alpha is 1. Letter case matters
    // neither in names nor in digits. A bad digit, an unknown name and an empty value give
    // nullopt, not a fallback colour.
    const Case cases[] = {
        {"yellow", YELLOW},          {"Red", Color{1, 0, 0, 1}},
        {"lime", Color{0, 1, 0, 1}}, {"#FA5858", SALMON},
        {"#fa5858", SALMON},         {"#FA585880", Color{SALMON.r, SALMON.g, SALMON.b, 0x80 / 255.0f}},
        {"#F00", Color{1, 0, 0, 1}}, {"#FA58", std::nullopt},
        {"#GG0000", std::nullopt},   {"sea", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseRichColor(c.value), c.expected) << c.value;
}

TEST(RichTextTest, RunsCarryTheirColourAndSizeAndNestingReturnsToTheEnclosingOne) {
    const auto lines = ParseRichText(
        "Lv <color=yellow>10 <size=40>→ <color=#FA5858>11</color></size>!</color> 끝", BASE, 30);
    ASSERT_EQ(lines.size(), 1u);
    // Colour and size nest independently: the size tag sets 40 and keeps the yellow, the inner
    // colour keeps the 40, and each close restores what held before its own tag. So "!" is back at
    // 30 but still yellow.
    const std::vector<TextRun> expected{{"Lv ", BASE, 30, false},  {"10 ", YELLOW, 30, false},
                                        {"→ ", YELLOW, 40, false}, {"11", SALMON, 40, false},
                                        {"!", YELLOW, 30, false},  {" 끝", BASE, 30, false}};
    EXPECT_EQ(lines[0].runs, expected);
}

TEST(RichTextTest, LineBreaksMakeLinesAndEmptyLinesStay) {
    const auto lines = ParseRichText("보스\n등! 장!\n\n<color=red>끝\n</color>x", BASE, 20);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].runs, (std::vector<TextRun>{{"보스", BASE, 20, false}}));
    EXPECT_EQ(lines[1].runs, (std::vector<TextRun>{{"등! 장!", BASE, 20, false}}));
    EXPECT_TRUE(lines[2].runs.empty());
    // A tag stays open across a line break. The close comes after the break, so it leaves this
    // line red and only the x on the fifth line returns to the base colour.
    EXPECT_EQ(lines[3].runs, (std::vector<TextRun>{{"끝", Color{1, 0, 0, 1}, 20, false}}));
    EXPECT_EQ(lines[4].runs, (std::vector<TextRun>{{"x", BASE, 20, false}}));
}

TEST(RichTextTest, WhatIsNotAKnownTagIsShownAsWritten) {
    struct Case {
        const char* text;
        const char* shown;
    };
    const Case cases[] = {
        {"3 < 5 > 2", "3 < 5 > 2"},
        {"<color=sea>파도</color>", "<color=sea>파도"},  // the unknown colour stays; the stray close is a tag
        {"<size=0>x", "<size=0>x"},
        {"<size=abc>x", "<size=abc>x"},
        {"<i>기울임</i>", "<i>기울임</i>"},
        {"<color=yellow", "<color=yellow"},
        {"</color></size>끝", "끝"},  // closing more than was opened keeps the base
        {"<b>굵게</b>", "굵게"},
    };
    for (const Case& c : cases) EXPECT_EQ(window::StripRichText(c.text), c.shown) << c.text;
    const auto unbalanced = ParseRichText("</color>a", BASE, 10);
    EXPECT_EQ(unbalanced[0].runs, (std::vector<TextRun>{{"a", BASE, 10, false}}));
    EXPECT_TRUE(ParseRichText("<b>x</b>", BASE, 10)[0].runs[0].bold);
}

}  // namespace
}  // namespace bh::test
