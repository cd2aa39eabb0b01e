/*
 * Checks the game's fixed texts: the table lengths against the enumerations that index them,
 * chosen entries at their index, and the colour tags and line breaks inside the texts. A list of
 * named views lets one test sweep the tables for blanks, while the others read their table
 * directly. The Korean texts expected here are literals of this source, so it has to be compiled
 * with the same encoding as the tables.
 */
#include "core/DefineText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string_view>

namespace bh {
namespace {

using T = DefineText;

struct Table {
    const char* name;
    std::span<const std::string_view> texts;
};

// The blank check walks this list, so a table added to DefineText is covered by it once it has an
// entry here.
const Table TABLES[] = {
    {"STATUS_NAME", T::STATUS_NAME},         {"STORY_TEXT", T::STORY_TEXT},
    {"TUTORIAL_MESSAGE", T::TUTORIAL_MESSAGE}, {"BUFF_NAME", T::BUFF_NAME},
    {"UPGRADE_NAME", T::UPGRADE_NAME},       {"UPGRADE_EXPLAIN", T::UPGRADE_EXPLAIN},
    {"WARNING_TEXT", T::WARNING_TEXT},       {"MONSTER_INFO", T::MONSTER_INFO},
    {"QUEST_NAME", T::QUEST_NAME},           {"RECOMMEND_LEVEL", T::RECOMMEND_LEVEL},
    {"SHOP_NAME", T::SHOP_NAME},             {"SHOP_INFO", T::SHOP_INFO},
    {"SHOP_PRICE", T::SHOP_PRICE},
};

// A short table leaves empty texts at its end; only two slots are meant to be empty.
TEST(DefineTextTest, EveryTextIsFilledExceptTheTwoBlankSlots) {
    for (const Table& table : TABLES) {
        for (size_t i = 0; i < table.texts.size(); ++i) {
            // Tables are told apart by the address of their data rather than by name, which works
            // because the spans view the DefineText arrays themselves.
            const bool blank = (table.texts.data() == T::TUTORIAL_MESSAGE.data() && i == ToIndex(TutorialState::Start)) ||
                               (table.texts.data() == T::WARNING_TEXT.data() && i == 5);
            // Comparing with blank works both ways: a missing text fails, and so does a text put
            // into a slot meant to stay empty.
            EXPECT_EQ(table.texts[i].empty(), blank) << table.name << "[" << i << "]";
        }
    }
}

// Where the enumeration ends in a Max member, that value is the length. WARNING_TEXT and
// MONSTER_INFO are sized by their last valid index instead, hence the + 1.
TEST(DefineTextTest, TablesAreSizedByTheirIndex) {
    EXPECT_EQ(T::TUTORIAL_MESSAGE.size(), static_cast<size_t>(ToIndex(TutorialState::MAX)));
    EXPECT_EQ(T::BUFF_NAME.size(), static_cast<size_t>(ToIndex(BuffType::Max)));
    EXPECT_EQ(T::UPGRADE_NAME.size(), static_cast<size_t>(ToIndex(UpgradeType::Max)));
    EXPECT_EQ(T::UPGRADE_EXPLAIN.size(), static_cast<size_t>(ToIndex(UpgradeType::Max)));
    EXPECT_EQ(T::WARNING_TEXT.size(), static_cast<size_t>(ToIndex(WarningType::NotEnoughItem) + 1));
    EXPECT_EQ(T::MONSTER_INFO.size(), static_cast<size_t>(DefineConst::MAX_MONSTER_INDEX + 1));
    EXPECT_EQ(T::QUEST_NAME.size(), static_cast<size_t>(QUEST_TYPE_COUNT));
    EXPECT_EQ(T::STATUS_NAME.size(), 10u);
    EXPECT_EQ(T::STORY_TEXT.size(), 6u);
    EXPECT_EQ(T::RECOMMEND_LEVEL.size(), 12u);
}

// The source is compiled as UTF-8: "공격력" must come out as its UTF-8 bytes.
TEST(DefineTextTest, TextsAreUtf8) {
    // Three syllables of three bytes each. The escapes spell the bytes out, so the expected value
    // does not depend on how this source is decoded.
    EXPECT_EQ(T::STATUS_NAME[0], "\xEA\xB3\xB5\xEA\xB2\xA9\xEB\xA0\xA5");
}

// Reordering an enumeration or a table keeps the length and passes the size test, yet shows the
// wrong text; these entries catch such a shift.
TEST(DefineTextTest, TablesAreIndexedByTheirEnumeration) {
    EXPECT_EQ(T::WARNING_TEXT[ToIndex(WarningType::NotEnoughDiamond)], "보석이 부족합니다");
    EXPECT_EQ(T::WARNING_TEXT[ToIndex(WarningType::MaxLevel)], "최고 레벨입니다");
    EXPECT_EQ(T::BUFF_NAME[ToIndex(BuffType::DoubleBuff)], "골드");
    EXPECT_EQ(T::UPGRADE_NAME[ToIndex(UpgradeType::BoostTime)], "광기 시간");
    EXPECT_EQ(T::QUEST_NAME[ToIndex(QuestType::TryUpgradeCount)], "공격력 강화");
    EXPECT_EQ(T::TUTORIAL_MESSAGE[ToIndex(TutorialState::End)], "튜토리얼이 완료 되었습니다. 즐거운 시간 되세요!");
    EXPECT_EQ(T::MONSTER_INFO[DefineConst::MAX_MONSTER_INDEX], "하늘소가 바다로 진출했어요");
}

TEST(DefineTextTest, TutorialHintsKeepTheirBlanksAndBalancedColourTags) {
    EXPECT_TRUE(T::TUTORIAL_MESSAGE[ToIndex(TutorialState::Start)].empty());
    // The two blanks before the colour tag belong to the text, so tidying them to one fails.
    EXPECT_TRUE(T::TUTORIAL_MESSAGE[ToIndex(TutorialState::KillBoss)].starts_with("1-10의  <color=yellow>"));
    for (std::string_view text : T::TUTORIAL_MESSAGE) {
        size_t opened = 0;
        size_t closed = 0;
        // The search goes on at at + 1, since starting at at again would find the same tag without
        // end.
        for (size_t at = text.find("<color="); at != std::string_view::npos; at = text.find("<color=", at + 1)) ++opened;
        for (size_t at = text.find("</color>"); at != std::string_view::npos; at = text.find("</color>", at + 1))
            ++closed;
        EXPECT_EQ(opened, closed) << text;
    }
}

TEST(DefineTextTest, UpgradeExplanationsBreakLinesWhereTheyShould) {
    struct Break {
        UpgradeType type;
        std::string_view after;  // what follows the line break; empty when there is none
    };
    // An empty after stands for a text on a single line. The texts differ in whether a blank
    // follows the line break, so the expected start is given for each type.
    for (const Break& b : {Break{UpgradeType::Power, {}}, Break{UpgradeType::DamageBuffTime, "("},
                           Break{UpgradeType::DoubleAttackBufftime, " ("}, Break{UpgradeType::AttackSpeedTime, " ("},
                           Break{UpgradeType::BoostTime, {}}}) {
        const std::string_view text = T::UPGRADE_EXPLAIN[ToIndex(b.type)];
        SCOPED_TRACE(text);
        const size_t lineBreak = text.find('\n');
        if (b.after.empty()) {
            EXPECT_EQ(lineBreak, std::string_view::npos);
            continue;
        }
        // Stops here when there is no break: npos + 1 wraps to 0, and the checks below would then
        // look at the start of the text.
        ASSERT_NE(lineBreak, std::string_view::npos);
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1);
        EXPECT_TRUE(text.substr(lineBreak + 1).starts_with(b.after));
        // One leading blank is accepted, two are not.
        EXPECT_FALSE(text.substr(lineBreak + 1).starts_with("  "));
    }
}

TEST(DefineTextTest, UnknownGradesShareOneRecommendation) {
    // Entries 9 to 11 must equal entry 8. Entry 7 has to differ, which makes 8 the first grade
    // with the shared text.
    for (size_t grade = 9; grade < T::RECOMMEND_LEVEL.size(); ++grade)
        EXPECT_EQ(T::RECOMMEND_LEVEL[grade], T::RECOMMEND_LEVEL[8]) << grade;
    EXPECT_EQ(T::RECOMMEND_LEVEL[8], "권장 레벨 ?????");
    EXPECT_NE(T::RECOMMEND_LEVEL[7], T::RECOMMEND_LEVEL[8]);
    EXPECT_EQ(T::RECOMMEND_LEVEL[0], "권장 레벨 5-30");
}

TEST(DefineTextTest, ShopRowZeroLeadsToTheLotto) {
    // Guards the reads of entry 0 below and ties the names to the row count.
    ASSERT_EQ(T::SHOP_NAME.size(), static_cast<size_t>(T::SHOP_ROW_COUNT));
    EXPECT_EQ(T::SHOP_NAME[0], "진화석");
    EXPECT_EQ(T::SHOP_INFO[0], "진화석 얻으러 가기");
    EXPECT_EQ(T::SHOP_PRICE[0], "이동");
}

}  // namespace
}  // namespace bh
