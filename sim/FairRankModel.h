// The fastest progress the balance allows: a model of a player better than any real one (every
// attack the gate lets through, every one critical at the highest critical damage, the damage buff
// always on, the best monster's bonuses, every gold coin with the best gold bonus and the gold buff
// spent on Power the moment it is affordable, no time lost to popups or projectiles in flight). It
// gives, for each count of stages cleared, the earliest play time at which a player could have
// cleared them, and writes that as the table the server checks scores against. Owns the model and
// the table's text; knows nothing of the server.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/GameAssets.h"

namespace bh {

struct FairRankRow {
    int32_t stagesCleared = 0;  // the score a client writes
    int64_t seconds = 0;        // the earliest play time (whole seconds, rounded down) to clear them
};

// One row per stage count from 1 to 500. Empty with `error` when the balance holds no usable value.
std::vector<FairRankRow> FastestClears(const GameAssets& assets, std::string& error);
// The rows as the table file's text: a '#' header line, then "stages,seconds" lines.
std::string FairRankTableText(const std::vector<FairRankRow>& rows);

}  // namespace bh
