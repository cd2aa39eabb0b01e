// Reading the monster table: the text resource "MonsterInfo" with a header line and one line of
// 16 comma-separated columns per monster. Owns the conversion of the text into plain rows and the
// check that the rows hold each monster index at its own position. It does not build game
// records: sprites, attack controllers and the data manager's dictionary are made from these rows
// elsewhere. All functions are pure apart from ReadTextFile, and report errors by text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/Enums.h"

namespace bh {

// One monster as the table describes it, columns 0 to 15 in order.
struct MonsterRow {
    int32_t index = 0;
    std::string monsterName;
    MonsterAttackType skillType = MonsterAttackType::None;
    std::string idleSprite, hitSprite;
    int64_t damage = 0;
    int32_t criticalChance = 0, criticalDamage = 0, goldBonus = 0;
    float itemBonus = 0.0f, boostBonusTime = 0.0f;
    int32_t boostRequirement = 0, buffBonusTime = 0, dropProbability = 0, stoneRequirement = 0;
    int64_t evolutionHealth = 0;
};

inline constexpr int32_t MONSTER_TABLE_COLUMNS = 16;

// Parses the whole text of the monster table: line 0 is the header, split at '\n', fields at ','
// (no quoting), numbers trimmed of surrounding white space incl. '\r'; text columns are kept as
// they are. The attack type is given by member name or number. Blank lines at the end of the
// file (any number of final line breaks) are skipped; an empty line between rows is an error. Any
// other error (fewer or more than 16 fields, a number that does not convert or is out of range of
// its type, an unknown attack type, an attack type None/Max) fails with
// `error` = "<fileName>:<1-based line>: <what>". Returns false on error, rows untouched.
bool ParseMonsterTable(std::string_view text, std::string_view fileName, std::vector<MonsterRow>& rows,
                       std::string& error);

// Checks that rows hold exactly the monster indices 0..count-1, each at its own row position
// (row k comes from line k + 2 of the file); error names the file and the line of the first
// offending row, or the first missing index.
bool ValidateMonsterIndices(const std::vector<MonsterRow>& rows, int32_t count, std::string_view fileName,
                            std::string& error);

// Reads a whole file into text; error "<path>: cannot read (<reason>)".
bool ReadTextFile(const std::filesystem::path& path, std::string& text, std::string& error);

}  // namespace bh
