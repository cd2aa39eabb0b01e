// The balance data the game reads at start-up: the monster table as a text resource by name and the
// five level tables. Loaded and checked once, before any scene is built, so a missing or malformed
// file stops the program with one message naming the file and the line instead of failing mid-game.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "core/LevelTable.h"

namespace bh {

struct GameAssets {
    std::map<std::string, std::string, std::less<>> textResources;  // "MonsterInfo" -> its whole text
    DBLongType dbMonsterDamage;
    DBLongType dbMonsterCost;
    DBLongType dbHaveGold;
    DBLongType dbEnemyHp;
    DBLongType dbBossHp;
};

inline constexpr int32_t POWER_TABLE_WIDTH = 20;
inline constexpr int32_t POWER_TABLE_ROWS = 50;
inline constexpr int32_t STAGE_TABLE_WIDTH = 10;
inline constexpr int32_t STAGE_TABLE_ROWS = 50;

// The data directory of an installed or built game (the lookup of platform/AssetPaths.h); empty
// when no place holds it.
std::filesystem::path DefaultAssetDir();

// Reads every file of `dir`; false with `error` = "<file>:<line>: <what>" on the first problem. An
// empty `dir` (no data directory found) fails with the places that were looked in.
bool LoadGameAssets(const std::filesystem::path& dir, GameAssets& assets, std::string& error);

}  // namespace bh
