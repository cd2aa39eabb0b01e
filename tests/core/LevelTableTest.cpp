/*
 * Turns small CSV texts into tables of 64-bit numbers and checks which value a level picks, which
 * line endings and blanks are accepted, and what a refused text reports. Table() generates the
 * regular inputs, so the value expected at a level can be worked out from the level itself. The
 * texts go straight to ParseLevelTable with a width and a row count; the file name is a label that
 * comes back in the messages.
 */
#include "core/LevelTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bh {
namespace {

// `rows` lines of `width` values; the value at level k is k * 10 + 7.
std::string Table(int32_t width, int32_t rows, const std::string& eol = "\n", const std::string& header = "") {
    std::string text = header.empty() ? "" : header + eol;
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = 0; c < width; ++c) {
            if (c > 0) text += ",";
            text += std::to_string(int64_t{r * width + c} * 10 + 7);
        }
        text += eol;
    }
    return text;
}

TEST(LevelTableTest, ValueAtReadsRowAndElementByLevel) {
    DBLongType table;
    std::string error;
    ASSERT_TRUE(ParseLevelTable(Table(20, 50), "MonsterDamage.csv", 20, 50, table, error)) << error;
    ASSERT_EQ(table.longData.size(), 50u);
    // The level divided by the width picks the row and the remainder the element: with 20 per row,
    // level 19 is row 0, element 19, and level 20 is row 1, element 0.
    EXPECT_EQ(table.ValueAt(19, 20), table.longData[0].M1[19]);
    EXPECT_EQ(table.ValueAt(20, 20), table.longData[1].M1[0]);
    EXPECT_EQ(table.ValueAt(19, 20), 197);
    EXPECT_EQ(table.ValueAt(20, 20), 207);
    EXPECT_EQ(table.ValueAt(999, 20), 9997);
    EXPECT_EQ(table.ValueAt(0, 20), 7);
    // Outside the table: 0, never a read out of bounds.
    EXPECT_EQ(table.ValueAt(1000, 20), 0);
    EXPECT_EQ(table.ValueAt(-1, 20), 0);
    EXPECT_EQ(table.ValueAt(5, 0), 0);
    // Level 25 at width 30 works out as row 0, element 25; the row exists but ends at element 19,
    // so the row's real length has to count too.
    EXPECT_EQ(table.ValueAt(25, 30), 0) << "row 0 holds only 20 values";
    EXPECT_EQ(DBLongType{}.ValueAt(0, 10), 0);
}

TEST(LevelTableTest, HeaderCrlfAndFinalBreakReadTheSame) {
    DBLongType plain, variant;
    std::string error;
    ASSERT_TRUE(ParseLevelTable(Table(10, 50), "EnemyHp.csv", 10, 50, plain, error)) << error;
    std::string crlf = Table(10, 50, "\r\n", "# EnemyHp: stages 0-499, 10 per row");
    crlf.resize(crlf.size() - 2);  // no break after the last row
    ASSERT_TRUE(ParseLevelTable(crlf, "EnemyHp.csv", 10, 50, variant, error)) << error;
    ASSERT_EQ(variant.longData.size(), plain.longData.size());
    for (std::size_t r = 0; r < plain.longData.size(); ++r) EXPECT_EQ(variant.longData[r].M1, plain.longData[r].M1);

    // However many line breaks end the file, LF or CRLF, it reads as if it had none.
    for (const char* ending : {"\n\n", "\r\n\r\n", "\n\n\n\n", "\r\n\r\n\r\n", "\n \t\n", "\r\n\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(ending)));
        DBLongType ended;
        ASSERT_TRUE(ParseLevelTable(Table(10, 50) + ending, "EnemyHp.csv", 10, 50, ended, error)) << error;
        ASSERT_EQ(ended.longData.size(), plain.longData.size());
        for (std::size_t r = 0; r < plain.longData.size(); ++r) EXPECT_EQ(ended.longData[r].M1, plain.longData[r].M1);
    }

    ASSERT_TRUE(ParseLevelTable(" 1 , 2\n-3,\t9223372036854775807\n", "t.csv", 2, 2, variant, error)) << error;
    EXPECT_EQ(variant.ValueAt(1, 2), 2);
    EXPECT_EQ(variant.ValueAt(2, 2), -3);
    EXPECT_EQ(variant.ValueAt(3, 2), INT64_MAX);
}

TEST(LevelTableTest, RejectsWrongShapesAndValuesWithFileAndLine) {
    std::string shortRow = Table(10, 3);
    // Level 9 ends row 0 and holds 97; erasing three characters takes the comma and the number but
    // leaves the break.
    shortRow.erase(shortRow.find(",97\n"), 3);  // row 0 loses its last value
    std::string badValue = Table(10, 3);
    badValue.replace(badValue.find(",117,"), 5, ",1e3,");
    struct Case {
        const char* name;
        std::string text;
        int32_t width, rows;
        std::string error;
    };
    const std::vector<Case> cases{
        {"too few rows", Table(10, 49), 10, 50, "BossHp.csv:50: expected 50 rows, found 49"},
        {"too many rows", Table(10, 51), 10, 50, "BossHp.csv:51: more than 50 rows"},
        {"too many rows after header", Table(10, 4, "\n", "# h"), 10, 3, "BossHp.csv:5: more than 3 rows"},
        {"row too narrow", Table(9, 3), 10, 3, "BossHp.csv:1: expected 10 values, found 9"},
        {"row too wide", Table(20, 3), 10, 3, "BossHp.csv:1: expected 10 values, found 20"},
        {"one short row", shortRow, 10, 3, "BossHp.csv:1: expected 10 values, found 9"},
        {"bad value", badValue, 10, 3, "BossHp.csv:2: value 2: '1e3' is not a 64-bit integer"},
        {"out of range", "9223372036854775808\n", 1, 1,
         "BossHp.csv:1: value 1: '9223372036854775808' is out of range of a 64-bit integer"},
        {"empty value", "1,,3\n", 3, 1, "BossHp.csv:1: value 2: empty field where a 64-bit integer was expected"},
        {"blank line in the middle", "1\n\n2\n", 1, 2, "BossHp.csv:2: empty line"},
        {"blank line in the middle, blank lines at the end", "1\n\n2\n\n\n", 1, 2, "BossHp.csv:2: empty line"},
        {"too few rows before final breaks", "1\n\n\n", 1, 2, "BossHp.csv:2: expected 2 rows, found 1"},
        {"header not first", "1\n# h\n", 1, 2, "BossHp.csv:2: value 1: '# h' is not a 64-bit integer"},
        {"empty text", "", 1, 1, "BossHp.csv:1: expected 1 rows, found 0"},
        {"no shape", "1\n", 0, 1, "BossHp.csv:1: table shape 1 x 0 is not positive"},
    };
    for (const Case& c : cases) {
        DBLongType table;
        // A row put in beforehand shows whether a failed parse cleared or overwrote the caller's
        // table.
        table.longData.push_back(LongData{{42}});
        std::string error;
        EXPECT_FALSE(ParseLevelTable(c.text, "BossHp.csv", c.width, c.rows, table, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        ASSERT_EQ(table.longData.size(), 1u) << c.name << ": table must stay untouched";
        EXPECT_EQ(table.longData[0].M1, std::vector<int64_t>{42}) << c.name;
    }
}

}  // namespace
}  // namespace bh
