/*
 * Reads the monster table and five level tables from one folder and hands them over as a whole.
 * Everything is gathered in a local object, and the first failure returns false with the message
 * in error, leaving the caller's assets untouched.
 */
#include "core/GameAssets.h"

#include <vector>

#include "core/DefineConst.h"
#include "core/MonsterTable.h"
#include "platform/AssetPaths.h"

namespace bh {

std::filesystem::path DefaultAssetDir() { return FindAssetDir().dir; }

bool LoadGameAssets(const std::filesystem::path& dir, GameAssets& assets, std::string& error) {
    // An empty folder counts as a failed search, so the message comes from a new FindAssetDir
    // call.
    if (dir.empty()) {
        error = FindAssetDir().error;
        return false;
    }
    GameAssets loaded;
    const std::filesystem::path monsterPath = dir / "MonsterInfo.csv";
    std::string text;
    if (!ReadTextFile(monsterPath, text, error)) return false;
    std::vector<MonsterRow> rows;
    const std::string monsterName = monsterPath.string();
    if (!ParseMonsterTable(text, monsterName, rows, error)) return false;
    // The parsed rows serve only as a check here; what is kept is the raw text, moved once parsing
    // is done.
    if (!ValidateMonsterIndices(rows, DefineConst::MAX_MONSTER_INDEX + 1, monsterName, error)) return false;
    loaded.textResources.emplace("MonsterInfo", std::move(text));

    struct TableFile {
        const char* file;
        int32_t width, rows;
        DBLongType* table;
    };
    // Each row pairs a file with its required dimensions and its destination inside loaded.
    const TableFile tables[] = {
        {"MonsterDamage.csv", POWER_TABLE_WIDTH, POWER_TABLE_ROWS, &loaded.dbMonsterDamage},
        {"MonsterCost.csv", POWER_TABLE_WIDTH, POWER_TABLE_ROWS, &loaded.dbMonsterCost},
        {"HaveGold.csv", STAGE_TABLE_WIDTH, STAGE_TABLE_ROWS, &loaded.dbHaveGold},
        {"EnemyHp.csv", STAGE_TABLE_WIDTH, STAGE_TABLE_ROWS, &loaded.dbEnemyHp},
        {"BossHp.csv", STAGE_TABLE_WIDTH, STAGE_TABLE_ROWS, &loaded.dbBossHp},
    };
    for (const TableFile& t : tables) {
        const std::filesystem::path path = dir / t.file;
        std::string tableText;
        if (!ReadTextFile(path, tableText, error)) return false;
        if (!ParseLevelTable(tableText, path.string(), t.width, t.rows, *t.table, error)) return false;
    }
    // Reached only after all six files have passed.
    assets = std::move(loaded);
    return true;
}

}  // namespace bh
