// balance_gen: writes the balance data that the game reads — the monster table and the five level
// tables — into a directory, deterministically: the same build writes the same bytes every time.
// Usage: balance_gen [OUTDIR]   (default: the repository's data/ directory)
//
// Every curve is built around one reference player: holds the monster that the evolution rows
// give at its Power level, buys nothing but Power, farms with the automatic attack alone and
// fights bosses with the automatic attack plus tapping. Critical hits are left out of every
// calculation, so they are the player's margin, never a requirement.
#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/Enums.h"
#include "core/LevelTable.h"
#include "core/MonsterTable.h"

namespace bh {
namespace {

constexpr int32_t POWER_LEVELS = DefineConst::MAX_POWER_LEVEL + 1;  // levels 0..999; 0 is never read
constexpr int32_t STAGES = DefineConst::MAX_STAGE + 1;              // internal stages 0..499
constexpr int32_t MONSTERS = DefineConst::MAX_MONSTER_INDEX + 1;
constexpr int32_t POWER_WIDTH = 20;
constexpr int32_t STAGE_WIDTH = 10;
constexpr int32_t EVOLUTION_ROWS = DefineText::RECOMMEND_LEVEL_COUNT;

// The reference player's attack rates and the fight clocks of the game.
constexpr double FARM_RATE = 1.0 / DefineConst::AUTO_ATTACK_DELAY;  // automatic attack: 4 attacks/s
constexpr double BOSS_RATE = 6.0;      // automatic attack plus tapping (the gate allows 10/s)
constexpr double FIGHT_SECONDS = 20.0; // boss countdown and evolution timer
constexpr double RESPAWN_SECONDS = 1.0;  // a killed army is replaced 1 s later
constexpr double LAST_OPPONENT_HITS = 160.0;  // an evolution row's last opponent at the top of its range

struct LevelRange {
    int32_t low, high;
};

// Recommended Power ranges of the evolution rows: the published texts "권장 레벨 5-30" for the
// rows that show one, and for the hidden rows ("?????") a continuation of their spacing (gaps of
// ~30 levels, widths growing by ~10) that ends at the top of the Power upgrade.
std::array<LevelRange, EVOLUTION_ROWS> EvolutionRanges() {
    constexpr std::array<LevelRange, EVOLUTION_ROWS> HIDDEN{{
        {}, {}, {}, {}, {}, {}, {}, {}, {505, 575}, {610, 690}, {725, 815}, {850, 950}}};
    std::array<LevelRange, EVOLUTION_ROWS> ranges{};
    for (int32_t r = 0; r < EVOLUTION_ROWS; ++r) {
        const std::string_view text = DefineText::RECOMMEND_LEVEL[static_cast<std::size_t>(r)];
        const std::size_t dash = text.rfind('-');
        const std::size_t space = text.rfind(' ');
        LevelRange range = HIDDEN[static_cast<std::size_t>(r)];
        if (dash != std::string_view::npos && space != std::string_view::npos && space < dash) {
            const std::string_view low = text.substr(space + 1, dash - space - 1);
            const std::string_view high = text.substr(dash + 1);
            std::from_chars(low.data(), low.data() + low.size(), range.low);
            std::from_chars(high.data(), high.data() + high.size(), range.high);
        }
        ranges[static_cast<std::size_t>(r)] = range;
    }
    return ranges;
}

// ---- Rounding -------------------------------------------------------------------------------

int64_t PowerOfTen(int exponent) {
    int64_t p = 1;
    for (int i = 0; i < exponent; ++i) p *= 10;
    return p;
}

// The unit of the last kept digit when `value` keeps `digits` significant digits.
int64_t SignificantUnit(double value, int digits) {
    const int magnitude = value < 1.0 ? 0 : static_cast<int>(std::floor(std::log10(value))) + 1;
    return magnitude <= digits ? 1 : PowerOfTen(magnitude - digits);
}

// Rounded down to `digits` significant digits: readable numbers that never exceed the target.
int64_t FloorSignificant(double value, int digits) {
    const int64_t unit = SignificantUnit(value, digits);
    return static_cast<int64_t>(std::floor(value / static_cast<double>(unit))) * unit;
}

int64_t RoundSignificant(double value, int digits) {
    const int64_t unit = SignificantUnit(value, digits);
    return static_cast<int64_t>(std::llround(value / static_cast<double>(unit))) * unit;
}

// Raises each value that does not exceed its predecessor by one unit of its last kept digit.
void MakeStrictlyIncreasing(std::vector<int64_t>& values, std::size_t from, int digits) {
    for (std::size_t i = from + 1; i < values.size(); ++i)
        if (values[i] <= values[i - 1])
            values[i] = values[i - 1] + SignificantUnit(static_cast<double>(values[i - 1]), digits);
}

// ---- The monsters ---------------------------------------------------------------------------

// Names fit the collection descriptions (0 "니들이 게맛을 알아?" is a crab, 1 a sea anemone, ...).
constexpr std::array<std::string_view, MONSTERS> MONSTER_NAMES{
    "꽃게",     "말미잘",   "새우",     "불가사리", "조개",         "블롭피시", "곰치",       "복어",
    "오징어",   "가오리",   "물개",     "초롱아귀", "바다코끼리",   "황새치",   "마귀상어",   "고래상어",
    "크툴루",   "아노말로카리스", "해파리", "범고래", "흡혈오징어", "메갈로돈", "문어",       "펠리컨장어",
    "레비아탄", "바다거북", "나가",     "세이렌",   "해마",         "소라게",   "만다",       "대왕고래",
    "용왕",     "항아리해면", "히드라", "바다하늘소",
};

constexpr int32_t LEGEND_FIRST = 30;  // collection grade 3, the lotto's legend rank

// The six attack patterns repeat every six monsters (index mod 6), so every evolution row and
// every collection page shows different patterns and each pattern has six monsters. The pattern
// also names the monster's speciality bonus.
MonsterAttackType AttackTypeOf(int32_t index) {
    return static_cast<MonsterAttackType>(index % 6 + ToIndex(MonsterAttackType::StrongPush));
}

int32_t RoundToStep(double value, int32_t step) {
    return static_cast<int32_t>(std::lround(value / step)) * step;
}

std::string SpriteName(int32_t index, std::string_view pose) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Monster%02d_%s", index, std::string(pose).c_str());
    return buffer;
}

// Everything but the evolution health, which needs the damage curve (below).
std::vector<MonsterRow> BuildMonsters() {
    std::vector<MonsterRow> monsters(MONSTERS);
    for (int32_t m = 0; m < MONSTERS; ++m) {
        MonsterRow& row = monsters[static_cast<std::size_t>(m)];
        row.index = m;
        row.monsterName = std::string(MONSTER_NAMES[static_cast<std::size_t>(m)]);
        row.skillType = AttackTypeOf(m);
        row.idleSprite = SpriteName(m, "Idle");
        row.hitSprite = SpriteName(m, "Hit");
        if (m == 0) {
            // The starting monster: no bonus at all, owned from the start, never an opponent.
            row.stoneRequirement = 1;
            continue;
        }
        // Attack bonus: 6 % compound per monster, (1 + damage %) = 1.06^index, in steps of 5 %:
        // each evolution row (three monsters) adds about a fifth, and monster 35 hits 7.7 times the base.
        row.damage = RoundToStep(100.0 * (std::pow(1.06, m) - 1.0), 5);
        // Speciality: grows linearly with the index from a small start to its cap at monster 35;
        // the legends (30 to 35) get a quarter more.
        const double tier = static_cast<double>(m) / DefineConst::MAX_MONSTER_INDEX;
        const double legend = m >= LEGEND_FIRST ? 1.25 : 1.0;
        switch (row.skillType) {
            case MonsterAttackType::StrongPush:  // critical damage +10 .. +100 %
                row.criticalDamage = RoundToStep((10.0 + 90.0 * tier) * legend, 5);
                break;
            case MonsterAttackType::Zigzag:  // critical chance +1 .. +12 %
                row.criticalChance = static_cast<int32_t>(std::lround((1.0 + 11.0 * tier) * legend));
                break;
            case MonsterAttackType::Fragmentation:  // gold bonus +10 .. +90 %; the legend reaches 100+
                row.goldBonus = RoundToStep((10.0 + 80.0 * tier) * legend, 5);
                break;
            case MonsterAttackType::Shelling:  // buff durations +10 .. +60 %
                row.buffBonusTime = RoundToStep((10.0 + 50.0 * tier) * legend, 5);
                break;
            case MonsterAttackType::BothSides:  // boss item chance +10 .. +100 %
                row.itemBonus = static_cast<float>(RoundToStep((10.0 + 90.0 * tier) * legend, 5));
                break;
            case MonsterAttackType::Cyclone:  // boost: +0.5 .. +3 s and 20 .. 150 taps fewer
                row.boostBonusTime = static_cast<float>(std::round((0.5 + 2.5 * tier) * legend * 2.0) / 2.0);
                row.boostRequirement = RoundToStep((20.0 + 130.0 * tier) * legend, 10);
                break;
            default:
                break;
        }
        // Stones: each win is worth a stone with this chance, 80 % for monster 1 down to 30 % for
        // monster 35, and 1 stone unlocks monsters 1 to 4, one more every four monsters after (9 for
        // the last). Monster 1 thus falls on the first free evolution battle most of the time,
        // which the tutorial's evolution step relies on; the last row takes about 30 wins each.
        row.dropProbability = static_cast<int32_t>(std::lround(80.0 - 50.0 * (m - 1) / (MONSTERS - 2)));
        row.stoneRequirement = 1 + (m - 1) / 4;
    }
    return monsters;
}

// ---- The reference player ---------------------------------------------------------------------

// Damage of one plain (not critical) hit with the game's formula: the Power damage, +0.5 % per
// owned monster (single precision), + the monster's attack bonus (double precision).
int64_t PlainHit(int64_t upgradeDamage, const MonsterRow& monster, int32_t owned) {
    int64_t dmg = upgradeDamage;
    dmg += static_cast<int64_t>(static_cast<float>(owned) * 0.005f * static_cast<float>(dmg));
    dmg += static_cast<int64_t>(static_cast<double>(monster.damage) * 0.01 * static_cast<double>(upgradeDamage));
    return dmg;
}

struct Reference {
    std::vector<int64_t> damage;  // the Power damage table
    const std::vector<MonsterRow>* monsters;
    std::array<LevelRange, EVOLUTION_ROWS> ranges;

    // The monster held at `level`: the last of every evolution row whose top level is reached.
    int32_t HeldMonster(int32_t level) const {
        int32_t rowsDone = 0;
        for (const LevelRange& r : ranges)
            if (r.high <= level) ++rowsDone;
        return std::min(3 * rowsDone, DefineConst::MAX_MONSTER_INDEX);
    }
    int64_t Hit(int32_t level) const { return HitWith(level, HeldMonster(level)); }
    int64_t HitWith(int32_t level, int32_t held) const {
        return PlainHit(damage[static_cast<std::size_t>(level)], (*monsters)[static_cast<std::size_t>(held)],
                        held + 1);
    }
};

// ---- The curves -------------------------------------------------------------------------------

// Power damage: D(L) = 10 L 1.012^(L-1). The linear factor makes the first levels big steps
// (10, 20, 31, ...: one early upgrade doubles the damage), the exponential one keeps late levels
// worth about 1.3 % each up to 1.5e9 at level 999. Strictly increasing; D(0) = 0 is never read.
std::vector<int64_t> BuildDamage() {
    std::vector<int64_t> d(POWER_LEVELS, 0);
    for (int32_t level = 1; level < POWER_LEVELS; ++level)
        d[static_cast<std::size_t>(level)] = std::llround(10.0 * level * std::pow(1.012, level - 1));
    return d;
}

// Power level at which the reference player beats the boss of stage s: 1 + s + 0.92 s²/499, so one
// level per stage at first (stage 0 at Power 1, stage 1 after the tutorial's first upgrade) and
// about three per stage at the end (stage 499 at 959, leaving 40 levels for players behind on
// evolution).
int32_t BossLevel(int32_t stage) {
    return 1 + stage + static_cast<int32_t>(std::lround(0.92 * stage * stage / DefineConst::MAX_STAGE));
}

// Hits of the reference player (at BossLevel) that an army and a boss take. Armies: 3 hits at
// stage 0 (the tutorial's first taps) growing by half a hit per stage to 10 from stage 14. Bosses:
// 50 hits at stage 0 (2.5 taps/s for the tutorial's first boss, before automatic attack exists)
// growing by 5 per stage to 120 from stage 14, i.e. the 20 s countdown at 6 attacks/s.
double ArmyHits(int32_t stage) { return std::min(10.0, 3.0 + 0.5 * stage); }
double BossHits(int32_t stage) { return std::min(FIGHT_SECONDS * BOSS_RATE, 50.0 + 5.0 * stage); }

// Army and boss health: those hits times the reference hit at the stage's boss level, rounded
// down to three significant digits and kept strictly increasing.
std::vector<int64_t> BuildStageHealth(const Reference& ref, double (*hits)(int32_t)) {
    std::vector<int64_t> hp(STAGES);
    for (int32_t s = 0; s < STAGES; ++s)
        hp[static_cast<std::size_t>(s)] =
            FloorSignificant(hits(s) * static_cast<double>(ref.Hit(BossLevel(s))), 3);
    MakeStrictlyIncreasing(hp, 0, 3);
    return hp;
}

// Kill gold: G(s) = 10 1.032^s + 5 s in multiples of 5 (a box pays a fifth of it, so boxes pay whole
// numbers). The linear part carries the first hundred stages (10, 15, 20, ... gold), the
// exponential part the rest, up to 6.7e7 at stage 499. The largest single payouts at stage 499 —
// the boss's five kills with the best gold monster (x2) and the gold buff (x1.3): 8.7e8; eight hours
// of offline gold doubled by an ad: 1.1e10 — stay three orders of magnitude under the 9e12 cap.
std::vector<int64_t> BuildGold() {
    std::vector<int64_t> gold(STAGES);
    for (int32_t s = 0; s < STAGES; ++s)
        gold[static_cast<std::size_t>(s)] = 5 * std::llround((10.0 * std::pow(1.032, s) + 5.0 * s) / 5.0);
    return gold;
}

// Power price: the gold that the reference player earns in t(L) seconds of farming the stage where
// it stands at level L (the first stage whose boss needs more than L; the last stage from level
// 959 on), with t(L) = 40 s (1 + L/50)^0.8, ramped in over the first seven levels so that the first
// upgrades come quickly. In the reference run an upgrade then comes about every 35 s in the first
// minutes, every minute after half an hour, every 2.5 min around level 200 and every 8 min at the
// end (74 hours in all). The prices end near 9e9, beside
// the dearest prices of the other upgrades (9.25e9), so those are bought along the whole run.
// Income at a stage: its kill gold over the cycle of a kill at 4 attacks/s plus the 1 s respawn.
std::vector<int64_t> BuildCost(const std::vector<int64_t>& gold) {
    std::vector<int32_t> stageAt(POWER_LEVELS, 0);
    for (int32_t level = 0; level < POWER_LEVELS; ++level) {
        int32_t s = 0;
        while (s < DefineConst::MAX_STAGE && BossLevel(s) <= level) ++s;
        stageAt[static_cast<std::size_t>(level)] = s;
    }
    std::vector<int64_t> cost(POWER_LEVELS, 0);
    for (int32_t level = 1; level < POWER_LEVELS; ++level) {
        const int32_t s = stageAt[static_cast<std::size_t>(level)];
        const double income =
            static_cast<double>(gold[static_cast<std::size_t>(s)]) / (ArmyHits(s) / FARM_RATE + RESPAWN_SECONDS);
        const double seconds = 40.0 * std::pow(1.0 + level / 50.0, 0.8) * std::min(1.0, (level + 1) / 8.0);
        cost[static_cast<std::size_t>(level)] = RoundSignificant(seconds * income, 4);
    }
    MakeStrictlyIncreasing(cost, 1, 4);
    return cost;
}

// Evolution health, per row of three opponents (3r+1 .. 3r+3; the last row 34 and 35) and with
// the reference player of that row: it holds monster 3r, the last of the row before, and owns
// monsters 0 to 3r. The evolution battle takes twice the damage of each hit.
//  - last of the row: 160 hits at the top of the row's range, i.e. steady tapping beside the
//    automatic attack (8 attacks/s) beats it within the 20 s at the top. (At 80 hits, the automatic
//    attack alone at the top, the simulated active player — 10 attacks/s, critical hits, boost —
//    beat every row at the bottom of its range, so the range told nothing.)
//  - first of the row: 120 hits at the bottom of the range (6 attacks/s, steady tapping), but at
//    most 0.6 of the last;
//  - middle: the geometric mean of the two.
// At the bottom of a range the last opponent then needs more hits than steady tapping gives in
// 20 s (the damage grows ~1.9x or more across every range), so a row is hard at its bottom and
// comfortable at its top. Monster 0 is never an opponent; it gets half of monster 1.
void SetEvolutionHealth(std::vector<MonsterRow>& monsters, const Reference& ref) {
    for (int32_t r = 0; r < EVOLUTION_ROWS; ++r) {
        const LevelRange range = ref.ranges[static_cast<std::size_t>(r)];
        const int32_t held = 3 * r;
        const double hitLow = 2.0 * static_cast<double>(ref.HitWith(range.low, held));
        const double hitHigh = 2.0 * static_cast<double>(ref.HitWith(range.high, held));
        const int64_t last = FloorSignificant(LAST_OPPONENT_HITS * hitHigh, 3);
        const int64_t first = FloorSignificant(std::min(120.0 * hitLow, 0.6 * static_cast<double>(last)), 3);
        const int64_t middle =
            FloorSignificant(std::sqrt(static_cast<double>(first) * static_cast<double>(last)), 3);
        const int32_t start = 3 * r + 1;
        const int32_t count = std::min(3, MONSTERS - start);
        for (int32_t k = 0; k < count; ++k) {
            const bool isLast = k == count - 1;
            monsters[static_cast<std::size_t>(start + k)].evolutionHealth =
                k == 0 ? first : (isLast ? last : middle);
        }
    }
    monsters[0].evolutionHealth = FloorSignificant(static_cast<double>(monsters[1].evolutionHealth) / 2.0, 3);
}

// ---- Writing ----------------------------------------------------------------------------------

std::string FormatFloat(float value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string MonsterTableText(const std::vector<MonsterRow>& monsters) {
    std::string text =
        "index,monsterName,SkillType,IdleSprite,HitSprite,damage,CriticalChance,CriticalDamage,GoldBonus,"
        "ItemBonus,BoostBonusTime,BoostRequirement,BuffBonusTime,DropProbability,StoneRequirement,"
        "EvolutionHealth\n";
    for (const MonsterRow& m : monsters) {
        const std::string fields[MONSTER_TABLE_COLUMNS] = {
            std::to_string(m.index),           m.monsterName,
            std::string(ToName(m.skillType)),  m.idleSprite,
            m.hitSprite,                       std::to_string(m.damage),
            std::to_string(m.criticalChance),  std::to_string(m.criticalDamage),
            std::to_string(m.goldBonus),       FormatFloat(m.itemBonus),
            FormatFloat(m.boostBonusTime),     std::to_string(m.boostRequirement),
            std::to_string(m.buffBonusTime),   std::to_string(m.dropProbability),
            std::to_string(m.stoneRequirement), std::to_string(m.evolutionHealth),
        };
        for (int c = 0; c < MONSTER_TABLE_COLUMNS; ++c) {
            if (c > 0) text += ',';
            text += fields[c];
        }
        text += '\n';
    }
    return text;
}

std::string LevelTableText(const std::vector<int64_t>& values, int32_t width, std::string_view header) {
    std::string text = "# " + std::string(header) + "\n";
    for (std::size_t i = 0; i < values.size(); ++i) {
        text += std::to_string(values[i]);
        text += (i + 1) % static_cast<std::size_t>(width) == 0 ? '\n' : ',';
    }
    return text;
}

struct OutputFile {
    std::string name;
    std::string text;
    int32_t width;  // 0 for the monster table
    int32_t rows;
};

// Every file is read back with the game's own parsers before anything is written.
bool CheckReadable(const OutputFile& file, std::string& error) {
    if (file.width == 0) {
        std::vector<MonsterRow> rows;
        return ParseMonsterTable(file.text, file.name, rows, error) &&
               ValidateMonsterIndices(rows, MONSTERS, file.name, error);
    }
    DBLongType table;
    return ParseLevelTable(file.text, file.name, file.width, file.rows, table, error);
}

bool WriteFile(const std::filesystem::path& path, const std::string& text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    if (!out) {
        error = path.string() + ": cannot write";
        return false;
    }
    return true;
}

int Run(int argc, char** argv) {
    if (argc > 2 || (argc == 2 && std::string_view(argv[1]).starts_with('-'))) {
        std::cerr << "usage: balance_gen [OUTDIR]   (default " << BRINEHULK_ASSET_DIR << ")\n";
        return 2;
    }
    const std::filesystem::path outDir = argc == 2 ? std::filesystem::path(argv[1]) : BRINEHULK_ASSET_DIR;

    std::vector<MonsterRow> monsters = BuildMonsters();
    Reference ref{BuildDamage(), &monsters, EvolutionRanges()};
    SetEvolutionHealth(monsters, ref);
    const std::vector<int64_t> gold = BuildGold();

    const std::vector<OutputFile> files{
        {"MonsterInfo.csv", MonsterTableText(monsters), 0, MONSTERS},
        {"MonsterDamage.csv", LevelTableText(ref.damage, POWER_WIDTH, "Power damage by level 0-999, 20 per row"),
         POWER_WIDTH, POWER_LEVELS / POWER_WIDTH},
        {"MonsterCost.csv",
         LevelTableText(BuildCost(gold), POWER_WIDTH, "Power price by current level 0-999, 20 per row"),
         POWER_WIDTH, POWER_LEVELS / POWER_WIDTH},
        {"HaveGold.csv", LevelTableText(gold, STAGE_WIDTH, "Kill gold by stage 0-499, 10 per row"), STAGE_WIDTH,
         STAGES / STAGE_WIDTH},
        {"EnemyHp.csv",
         LevelTableText(BuildStageHealth(ref, ArmyHits), STAGE_WIDTH, "Army health by stage 0-499, 10 per row"),
         STAGE_WIDTH, STAGES / STAGE_WIDTH},
        {"BossHp.csv",
         LevelTableText(BuildStageHealth(ref, BossHits), STAGE_WIDTH, "Boss health by stage 0-499, 10 per row"),
         STAGE_WIDTH, STAGES / STAGE_WIDTH},
    };

    std::string error;
    for (const OutputFile& file : files) {
        if (!CheckReadable(file, error)) {
            std::cerr << "balance_gen: generated data does not read back: " << error << "\n";
            return 1;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(outDir, ec);
    if (ec) {
        std::cerr << "balance_gen: " << outDir.string() << ": cannot create (" << ec.message() << ")\n";
        return 1;
    }
    for (const OutputFile& file : files) {
        if (!WriteFile(outDir / file.name, file.text, error)) {
            std::cerr << "balance_gen: " << error << "\n";
            return 1;
        }
        std::cout << "wrote " << (outDir / file.name).string() << "\n";
    }
    return 0;
}

}  // namespace
}  // namespace bh

int main(int argc, char** argv) { return bh::Run(argc, argv); }
