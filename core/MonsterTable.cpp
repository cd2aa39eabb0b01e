#include "core/MonsterTable.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "core/LevelTable.h"

namespace bh {
namespace {

// Used for error messages only; the file's own header is not compared with it. The order must
// match the column numbers written out in ConvertRow.
constexpr const char* COLUMN_NAMES[MONSTER_TABLE_COLUMNS] = {
    "index",          "monsterName",     "SkillType",        "IdleSprite",
    "HitSprite",      "damage",          "CriticalChance",   "CriticalDamage",
    "GoldBonus",      "ItemBonus",       "BoostBonusTime",   "BoostRequirement",
    "BuffBonusTime",  "DropProbability", "StoneRequirement", "EvolutionHealth",
};

// Converts the fields of one line; `what` describes the first failure.
bool ConvertRow(const std::vector<std::string_view>& f, MonsterRow& row, std::string& what) {
    std::string why;
    const auto columnError = [&](std::size_t column) {
        what = "column " + std::to_string(column + 1) + " (" + COLUMN_NAMES[column] + "): " + why;
        return false;
    };
    const auto int32At = [&](std::size_t column, int32_t& out) {
        const auto value = tabletext::ParseInt32(f[column], why);
        if (!value) return columnError(column);
        out = *value;
        return true;
    };
    const auto int64At = [&](std::size_t column, int64_t& out) {
        const auto value = tabletext::ParseInt64(f[column], why);
        if (!value) return columnError(column);
        out = *value;
        return true;
    };
    const auto floatAt = [&](std::size_t column, float& out) {
        const auto value = tabletext::ParseFloat(f[column], why);
        if (!value) return columnError(column);
        out = *value;
        return true;
    };

    if (!int32At(0, row.index)) return false;
    row.monsterName = std::string(f[1]);

    const std::string_view typeText = tabletext::Trim(f[2]);
    const auto type = ParseMonsterAttackType(typeText);
    if (!type) {
        why = "unknown attack type '" + std::string(typeText) + "'";
        return columnError(2);
    }
    if (*type == MonsterAttackType::None || *type == MonsterAttackType::Max) {
        why = "attack type '" + std::string(typeText) + "' has no projectile pattern";
        return columnError(2);
    }
    row.skillType = *type;
    row.idleSprite = std::string(f[3]);
    row.hitSprite = std::string(f[4]);
    return int64At(5, row.damage) && int32At(6, row.criticalChance) && int32At(7, row.criticalDamage) &&
           int32At(8, row.goldBonus) && floatAt(9, row.itemBonus) && floatAt(10, row.boostBonusTime) &&
           int32At(11, row.boostRequirement) && int32At(12, row.buffBonusTime) &&
           int32At(13, row.dropProbability) && int32At(14, row.stoneRequirement) &&
           int64At(15, row.evolutionHealth);
}

}  // namespace

bool ParseMonsterTable(std::string_view text, std::string_view fileName, std::vector<MonsterRow>& rows,
                       std::string& error) {
    const auto fail = [&](std::size_t line, const std::string& what) {
        error = std::string(fileName) + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    const std::vector<std::string_view> lines = tabletext::SplitLines(text);
    if (lines.empty()) return fail(1, "missing header line");

    std::vector<MonsterRow> parsed;
    // The check for an empty file above keeps this subtraction from wrapping around.
    parsed.reserve(lines.size() - 1);
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::size_t lineNumber = i + 1;
        const std::vector<std::string_view> fields = tabletext::SplitFields(lines[i]);
        // ConvertRow indexes f[0] to f[15] without checking, so the count must be right before it
        // is called.
        if (fields.size() != static_cast<std::size_t>(MONSTER_TABLE_COLUMNS)) {
            // A blank line splits into a single field and so ends up here; it gets a clearer
            // message than a wrong count.
            if (tabletext::Trim(lines[i]).empty()) return fail(lineNumber, "empty line");
            return fail(lineNumber, "expected " + std::to_string(MONSTER_TABLE_COLUMNS) + " fields, found " +
                                        std::to_string(fields.size()));
        }
        MonsterRow row;
        std::string what;
        if (!ConvertRow(fields, row, what)) return fail(lineNumber, what);
        parsed.push_back(std::move(row));
    }
    rows = std::move(parsed);
    return true;
}

bool ValidateMonsterIndices(const std::vector<MonsterRow>& rows, int32_t count, std::string_view fileName,
                            std::string& error) {
    const auto lineOf = [](std::size_t position) { return std::to_string(position + 2); };
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (k >= static_cast<std::size_t>(count)) {
            error = std::string(fileName) + ":" + lineOf(k) + ": unexpected row with index " +
                    std::to_string(rows[k].index) + " (the table holds indices 0 to " + std::to_string(count - 1) +
                    ")";
            return false;
        }
        if (rows[k].index != static_cast<int32_t>(k)) {
            error = std::string(fileName) + ":" + lineOf(k) + ": index " + std::to_string(rows[k].index) +
                    " where index " + std::to_string(k) + " was expected";
            return false;
        }
    }
    if (rows.size() < static_cast<std::size_t>(count)) {
        error = std::string(fileName) + ":" + lineOf(rows.size()) + ": missing monster index " +
                std::to_string(rows.size()) + " (found " + std::to_string(rows.size()) + " of " +
                std::to_string(count) + " rows)";
        return false;
    }
    return true;
}

bool ReadTextFile(const std::filesystem::path& path, std::string& text, std::string& error) {
    const auto fail = [&](int code) {
        error = path.string() + ": cannot read (" + std::strerror(code) + ")";
        return false;
    };
    // Cleared so that an older error is not reported as the reason; EIO stands in when the failing
    // call sets no errno.
    errno = 0;
    // Binary mode keeps "\r\n" as it is in the file, and the deleter closes the file on every
    // return path.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) return fail(errno != 0 ? errno : EIO);

    std::string content;
    char buffer[16384];
    while (true) {
        const std::size_t got = std::fread(buffer, 1, sizeof buffer, file.get());
        content.append(buffer, got);
        // A short read means either end of file or an error, and only ferror tells them apart. A
        // file of exactly 16384 bytes takes a second read, which returns 0.
        if (got < sizeof buffer) {
            if (std::ferror(file.get())) return fail(errno != 0 ? errno : EIO);
            break;
        }
    }
    text = std::move(content);
    return true;
}

}  // namespace bh
