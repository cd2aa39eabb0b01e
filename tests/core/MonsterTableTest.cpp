/*
 * Checks the way of the monster data from bytes on disk to typed rows: reading a file, parsing the
 * CSV text, checking the row indices, and loading a whole data directory. The parser tests start
 * from one valid line and change single fields, so that a refusal can be traced to that change.
 * Parsing and index checking are separate steps: the parser accepts a table without rows, and the
 * expected number of rows is given to ValidateMonsterIndices. Expected messages are compared in
 * full, so file, line, column and wording are part of what callers can rely on.
 */
#include "core/MonsterTable.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/GameAssets.h"

namespace bh {
namespace {

// Sixteen columns, in the order in which Line() writes its fields. Messages number them from 1 and
// quote these names, as in column 6 (damage).
constexpr const char* HEADER =
    "index,monsterName,SkillType,IdleSprite,HitSprite,damage,CriticalChance,CriticalDamage,GoldBonus,ItemBonus,"
    "BoostBonusTime,BoostRequirement,BuffBonusTime,DropProbability,StoneRequirement,EvolutionHealth";

// A valid line for monster `index` with the attack type `type`.
std::string Line(int index, const std::string& type = "Zigzag") {
    // Other tests find a field by its text, such as ",150," or ",45,", and replace a fixed number
    // of characters, so a value changed here must be changed there too. The last value,
    // 9000000000, does not fit in 32 bits and shows that this column is read as a 64-bit integer.
    return std::to_string(index) + ",꽃게 " + std::to_string(index) + "," + type + ",Monster0" +
           std::to_string(index) + "_Idle,Monster0" + std::to_string(index) +
           "_Hit,150,3,25,40,12.5,1.5,60,20,45,3,9000000000";
}

std::string Table(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string text = std::string(HEADER) + eol;
    for (const auto& line : lines) text += line + eol;
    return text;
}

struct Parsed {
    bool ok;
    std::vector<MonsterRow> rows;
    std::string error;
};

Parsed Parse(const std::string& text) {
    Parsed result;
    result.ok = ParseMonsterTable(text, "MonsterInfo.csv", result.rows, result.error);
    return result;
}

TEST(MonsterTableTest, ConvertsEveryColumn) {
    const Parsed p = Parse(Table({Line(0), Line(1, "6")}));
    ASSERT_TRUE(p.ok) << p.error;
    ASSERT_EQ(p.rows.size(), 2u);
    const MonsterRow& r = p.rows[0];
    EXPECT_EQ(r.index, 0);
    EXPECT_EQ(r.monsterName, "꽃게 0");
    EXPECT_EQ(r.skillType, MonsterAttackType::Zigzag);
    EXPECT_EQ(r.idleSprite, "Monster00_Idle");
    EXPECT_EQ(r.hitSprite, "Monster00_Hit");
    EXPECT_EQ(r.damage, 150);
    EXPECT_EQ(r.criticalChance, 3);
    EXPECT_EQ(r.criticalDamage, 25);
    EXPECT_EQ(r.goldBonus, 40);
    EXPECT_FLOAT_EQ(r.itemBonus, 12.5f);
    EXPECT_FLOAT_EQ(r.boostBonusTime, 1.5f);
    EXPECT_EQ(r.boostRequirement, 60);
    EXPECT_EQ(r.buffBonusTime, 20);
    EXPECT_EQ(r.dropProbability, 45);
    EXPECT_EQ(r.stoneRequirement, 3);
    EXPECT_EQ(r.evolutionHealth, 9000000000);
    EXPECT_EQ(p.rows[1].skillType, MonsterAttackType::Cyclone) << "attack type by number";
}

TEST(MonsterTableTest, CrlfReadsLikeLf) {
    const std::vector<std::string> lines{Line(0), Line(1, "Cyclone"), Line(2, "StrongPush")};
    const Parsed lf = Parse(Table(lines, "\n"));
    const Parsed crlf = Parse(Table(lines, "\r\n"));
    ASSERT_TRUE(lf.ok) << lf.error;
    ASSERT_TRUE(crlf.ok) << crlf.error;
    ASSERT_EQ(lf.rows.size(), crlf.rows.size());
    for (std::size_t i = 0; i < lf.rows.size(); ++i) {
        // This is the last column, the one where a carriage return left over from the break would
        // end up.
        EXPECT_EQ(lf.rows[i].evolutionHealth, crlf.rows[i].evolutionHealth);
        EXPECT_EQ(lf.rows[i].hitSprite, crlf.rows[i].hitSprite);
        EXPECT_EQ(lf.rows[i].skillType, crlf.rows[i].skillType);
    }
}

TEST(MonsterTableTest, NumbersAreTrimmedTextIsKept) {
    std::string line = Line(0);
    line.replace(0, 1, " 0\t");  // index with blanks around it
    line.replace(line.find(",150,"), 5, ",  150 ,");
    // The attack type is a word, yet blanks around it are dropped as they are for numbers; the
    // monster's name below keeps its blanks.
    line.replace(line.find(",Zigzag,"), 8, ", Zigzag ,");
    // The length is taken from size() because it counts bytes, not characters: in UTF-8 each of
    // the two syllables takes three bytes, which makes eight with the blank and the digit.
    line.replace(line.find("꽃게 0"), std::string("꽃게 0").size(), " 꽃게 ");
    const Parsed p = Parse(Table({line}));
    ASSERT_TRUE(p.ok) << p.error;
    EXPECT_EQ(p.rows[0].index, 0);
    EXPECT_EQ(p.rows[0].damage, 150);
    EXPECT_EQ(p.rows[0].skillType, MonsterAttackType::Zigzag);
    EXPECT_EQ(p.rows[0].monsterName, " 꽃게 ");
}

TEST(MonsterTableTest, LastLineWithoutBreakAndEmptyLastLines) {
    const Parsed withBreak = Parse(Table({Line(0), Line(1)}));
    const Parsed withoutBreak = Parse(std::string(HEADER) + "\n" + Line(0) + "\n" + Line(1));
    ASSERT_TRUE(withBreak.ok) << withBreak.error;
    ASSERT_TRUE(withoutBreak.ok) << withoutBreak.error;
    EXPECT_EQ(withBreak.rows.size(), 2u);
    EXPECT_EQ(withoutBreak.rows.size(), 2u);

    // However many line breaks end the file, LF or CRLF, it reads as if it had none.
    for (const char* ending : {"\n\n", "\r\n\r\n", "\n\n\n\n", "\r\n\r\n\r\n", "\n \t\n", "\r\n\r"}) {
        SCOPED_TRACE(testing::PrintToString(std::string(ending)));
        // Line(1) brings no break of its own, so the first break of the ending closes the row and
        // what follows it is blank.
        const Parsed ended = Parse(std::string(HEADER) + "\n" + Line(0) + "\n" + Line(1) + ending);
        ASSERT_TRUE(ended.ok) << ended.error;
        ASSERT_EQ(ended.rows.size(), 2u);
        EXPECT_EQ(ended.rows[1].evolutionHealth, withBreak.rows[1].evolutionHealth);
    }

    // A header without rows parses successfully; how many monsters there must be is not the
    // parser's concern.
    const Parsed headerOnly = Parse(std::string(HEADER) + "\n");
    ASSERT_TRUE(headerOnly.ok) << headerOnly.error;
    EXPECT_TRUE(headerOnly.rows.empty());
}

// Shared by two tests; the one for the indices builds its rows directly and leaves `text` empty.
struct BadCase {
    const char* name;
    std::string text;
    std::string error;
};

TEST(MonsterTableTest, RejectsBadLinesWithFileAndLine) {
    const std::string good = Line(0);
    std::string shortRow = Line(1);
    // Cuts from the last comma on, which removes the sixteenth field together with its separator.
    shortRow.erase(shortRow.rfind(','));
    const std::string longRow = Line(1) + ",7";
    std::string badNumber = Line(1);
    // Digits followed by a letter: the whole field has to be a number, so this must not pass as
    // 15.
    badNumber.replace(badNumber.find(",150,"), 5, ",15x,");
    std::string int32Overflow = Line(1);
    // One more than the largest 32-bit integer, 2147483647.
    int32Overflow.replace(int32Overflow.find(",45,"), 4, ",2147483648,");
    std::string badFloat = Line(1);
    // A decimal comma is a separator like the others, so 1,5 becomes two fields and the line is
    // refused for its 17 fields before a number is blamed.
    badFloat.replace(badFloat.find(",12.5,"), 6, ",1,5,");
    std::string infFloat = Line(1);
    infFloat.replace(infFloat.find(",12.5,"), 6, ",inf,");
    std::string hugeFloat = Line(1);
    hugeFloat.replace(hugeFloat.find(",12.5,"), 6, ",1e999,");
    std::string nanFloat = Line(1);
    nanFloat.replace(nanFloat.find(",12.5,"), 6, ",nan,");
    std::string hugeInt = Line(1);
    // The field ends the line, so the searched text has no closing comma. An exponent is not
    // integer notation, and the message therefore speaks of a wrong form, not of the range.
    hugeInt.replace(hugeInt.find(",9000000000"), 11, ",1e999");
    std::string longDigits = Line(1);
    // Plain digits are a well-formed integer however many there are, so this one is refused for
    // its range.
    longDigits.replace(longDigits.find(",150,"), 5, "," + std::string(400, '9') + ",");
    std::string hexNumber = Line(1);
    hexNumber.replace(hexNumber.find(",150,"), 5, ",0x96,");
    std::string plusNumber = Line(1);
    plusNumber.replace(plusNumber.find(",150,"), 5, ",+150,");
    std::string zeroByte = Line(1);
    // The explicit length 5 keeps the zero byte; built from the literal alone, the string would
    // end after ",15". The message shows the byte as the visible characters \x00.
    zeroByte.replace(zeroByte.find(",150,"), 5, std::string(",15\0,", 5));
    std::string emptyNumber = Line(1);
    // Searching with the 25 behind it finds CriticalChance and not StoneRequirement, which is also
    // 3; three characters, ",3,", then become ",,".
    emptyNumber.replace(emptyNumber.find(",3,25,"), 3, ",,");

    const std::vector<BadCase> cases{
        {"short row", Table({good, shortRow}), "MonsterInfo.csv:3: expected 16 fields, found 15"},
        {"long row", Table({good, longRow}), "MonsterInfo.csv:3: expected 16 fields, found 17"},
        {"bad number", Table({good, badNumber}), "MonsterInfo.csv:3: column 6 (damage): '15x' is not a 64-bit integer"},
        {"int32 out of range", Table({good, int32Overflow}),
         "MonsterInfo.csv:3: column 14 (DropProbability): '2147483648' is out of range of a 32-bit integer"},
        {"comma in a float", Table({good, badFloat}), "MonsterInfo.csv:3: expected 16 fields, found 17"},
        {"infinite float", Table({good, infFloat}),
         "MonsterInfo.csv:3: column 10 (ItemBonus): 'inf' is not a finite decimal number"},
        {"float no float holds", Table({good, hugeFloat}),
         "MonsterInfo.csv:3: column 10 (ItemBonus): '1e999' is out of range of a decimal number"},
        {"float not a number", Table({good, nanFloat}),
         "MonsterInfo.csv:3: column 10 (ItemBonus): 'nan' is not a finite decimal number"},
        {"integer written as a huge float", Table({good, hugeInt}),
         "MonsterInfo.csv:3: column 16 (EvolutionHealth): '1e999' is not a 64-bit integer"},
        {"four hundred digits", Table({good, longDigits}),
         "MonsterInfo.csv:3: column 6 (damage): '" + std::string(400, '9') + "' is out of range of a 64-bit integer"},
        {"hexadecimal", Table({good, hexNumber}), "MonsterInfo.csv:3: column 6 (damage): '0x96' is not a 64-bit integer"},
        {"plus sign", Table({good, plusNumber}), "MonsterInfo.csv:3: column 6 (damage): '+150' is not a 64-bit integer"},
        {"zero byte", Table({good, zeroByte}), "MonsterInfo.csv:3: column 6 (damage): '15\\x00' is not a 64-bit integer"},
        {"empty number", Table({good, emptyNumber}),
         "MonsterInfo.csv:3: column 7 (CriticalChance): empty field where a 32-bit integer was expected"},
        {"unknown attack type", Table({good, Line(1, "Laser")}),
         "MonsterInfo.csv:3: column 3 (SkillType): unknown attack type 'Laser'"},
        {"attack type None", Table({good, Line(1, "None")}),
         "MonsterInfo.csv:3: column 3 (SkillType): attack type 'None' has no projectile pattern"},
        {"attack type Max by number", Table({good, Line(1, "7")}),
         "MonsterInfo.csv:3: column 3 (SkillType): attack type '7' has no projectile pattern"},
        {"blank line in the middle", std::string(HEADER) + "\n" + good + "\n\n" + Line(1) + "\n",
         "MonsterInfo.csv:3: empty line"},
        {"blank line in the middle, blank lines at the end", std::string(HEADER) + "\n" + good + "\n\n" + Line(1) + "\n\n\n",
         "MonsterInfo.csv:3: empty line"},
        {"only line breaks", "\n\r\n\n", "MonsterInfo.csv:1: missing header line"},
        {"empty text", "", "MonsterInfo.csv:1: missing header line"},
    };
    for (const BadCase& c : cases) {
        // The row named "kept" is there to show that a refused text leaves the caller's rows as
        // they were, including any rows read before the bad line.
        std::vector<MonsterRow> rows(1);
        rows[0].monsterName = "kept";
        std::string error;
        EXPECT_FALSE(ParseMonsterTable(c.text, "MonsterInfo.csv", rows, error)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        ASSERT_EQ(rows.size(), 1u) << c.name << ": rows must stay untouched";
        EXPECT_EQ(rows[0].monsterName, "kept") << c.name;
    }
}

std::vector<MonsterRow> RowsWithIndices(const std::vector<int>& indices) {
    std::vector<MonsterRow> rows;
    for (int i : indices) {
        MonsterRow row;
        row.index = i;
        rows.push_back(row);
    }
    return rows;
}

TEST(MonsterTableTest, ValidatesIndicesAtTheirPositions) {
    std::string error;
    EXPECT_TRUE(ValidateMonsterIndices(RowsWithIndices({0, 1, 2}), 3, "MonsterInfo.csv", error)) << error;

    const std::vector<BadCase> cases{
        {"out of order", "", "MonsterInfo.csv:3: index 2 where index 1 was expected"},
        {"missing at the end", "", "MonsterInfo.csv:4: missing monster index 2 (found 2 of 3 rows)"},
        {"one too many", "", "MonsterInfo.csv:5: unexpected row with index 3 (the table holds indices 0 to 2)"},
        {"gap", "", "MonsterInfo.csv:4: index 3 where index 2 was expected"},
    };
    // Entry i belongs to entry i of `cases`, so both lists must keep the same order and length.
    const std::vector<std::vector<int>> indices{{0, 2, 1}, {0, 1}, {0, 1, 2, 3}, {0, 1, 3}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Emptied so that a message left by the case before cannot be taken for this one's.
        error.clear();
        EXPECT_FALSE(ValidateMonsterIndices(RowsWithIndices(indices[i]), 3, "MonsterInfo.csv", error))
            << cases[i].name;
        EXPECT_EQ(error, cases[i].error) << cases[i].name;
    }
}

TEST(MonsterTableTest, ReadTextFileReadsBytesOrNamesThePath) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bh_monster_table_test";
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "table.csv";
    using namespace std::string_literals;
    // The s suffix makes a string of the full literal, zero byte included. Together with the CRLF
    // it shows that the file is read as bytes, neither cut short nor translated.
    const std::string content = "a,b\r\nc\0d\n"s;
    {
        // The stream lives in its own block, so it is flushed and closed before the file is read
        // back.
        std::ofstream out(file, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    std::string text, error;
    ASSERT_TRUE(ReadTextFile(file, text, error)) << error;
    EXPECT_EQ(text, content);

    const std::filesystem::path missing = dir / "missing.csv";
    text = "kept";
    EXPECT_FALSE(ReadTextFile(missing, text, error));
    EXPECT_EQ(error, missing.string() + ": cannot read (No such file or directory)");
    EXPECT_EQ(text, "kept");

    // On Linux a directory can be opened for reading and it is the read that fails, so a
    // successful open is not enough to report success.
    EXPECT_FALSE(ReadTextFile(dir, text, error));
    EXPECT_EQ(error, dir.string() + ": cannot read (Is a directory)");
    std::filesystem::remove_all(dir);
}

// The shipped data directory as an editor may leave it: every file ending in extra line breaks.
TEST(MonsterTableTest, TheDataFilesLoadWithExtraFinalLineBreaksButNotWithAGapBetweenRows) {
    namespace fs = std::filesystem;
    const fs::path source = fs::path(BRINEHULK_SOURCE_DIR) / "data";
    // The process id keeps test processes that run at the same time out of each other's directory.
    const fs::path dir = fs::temp_directory_path() / ("bh_data_endings_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    GameAssets shipped;
    std::string error;
    ASSERT_TRUE(LoadGameAssets(source, shipped, error)) << error;

    // Rebuilds the directory from the source on each call, so no change from an earlier round
    // remains. ASSERT_TRUE returns from the lambda alone, not from the test, and needs it to
    // return void.
    const auto copyWith = [&](const std::string& ending) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        for (const fs::directory_entry& entry : fs::directory_iterator(source)) {
            if (entry.path().extension() != ".csv") continue;
            std::string text;
            ASSERT_TRUE(ReadTextFile(entry.path(), text, error)) << error;
            // The temporary stream is closed at the end of this statement, so the copy is complete
            // before anything loads it.
            std::ofstream(dir / entry.path().filename(), std::ios::binary) << text << ending;
        }
    };
    for (const std::string ending : {"\n", "\n\n\n", "\r\n\r\n"}) {
        SCOPED_TRACE(testing::PrintToString(ending));
        copyWith(ending);
        GameAssets loaded;
        ASSERT_TRUE(LoadGameAssets(dir, loaded, error)) << error;
        // The stored text keeps the added breaks, so its size grows by exactly the ending; they
        // are ignored in parsing, not removed from the resource.
        EXPECT_EQ(loaded.textResources.at("MonsterInfo").size(), shipped.textResources.at("MonsterInfo").size() + ending.size());
        EXPECT_EQ(loaded.dbBossHp.longData.size(), shipped.dbBossHp.longData.size());
        EXPECT_EQ(loaded.dbBossHp.longData.back().M1, shipped.dbBossHp.longData.back().M1);
    }

    // An empty ending gives plain copies, which leaves the break inserted below as the one
    // difference from the shipped files.
    copyWith("");
    std::string text;
    ASSERT_TRUE(ReadTextFile(dir / "MonsterInfo.csv", text, error)) << error;
    const std::size_t secondRow = text.find('\n', text.find('\n') + 1);
    text.insert(secondRow + 1, "\n");
    std::ofstream(dir / "MonsterInfo.csv", std::ios::binary | std::ios::trunc) << text;
    GameAssets loaded;
    EXPECT_FALSE(LoadGameAssets(dir, loaded, error));
    // Loaded from a directory, the message carries the file's full path, where the parser tests
    // above see the bare name they passed in.
    EXPECT_EQ(error, (dir / "MonsterInfo.csv").string() + ":3: empty line");
    fs::remove_all(dir);
}

}  // namespace
}  // namespace bh
