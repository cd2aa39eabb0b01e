// The game's balance constants: scalar limits and multipliers, the gold prices of the upgrades
// other than attack power, the display scales of monsters and armies, the boss sprite of every
// stage, the quest targets and rewards, and the lottery thresholds. Everything is constexpr and
// read directly by name (`DefineConst::MAX_STAGE`, `DefineConst::BOSS_INDEX[s]`).
// It holds no behaviour and no state; the `Power` price comes from the level tables, the
// enumerations live in core/Enums.h and the display texts in core/DefineText.h.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "core/Enums.h"

namespace bh {

namespace define_const_detail {
// Rows of `DefineConst::MONSTER_PROBABLITY`; the ranks hold different numbers of monsters.
inline constexpr auto MONSTER_PROBABLITY_RANK_0 = std::to_array<int32_t>({100, 80, 70, 60, 50, 40, 30, 20, 10, 0});
inline constexpr auto MONSTER_PROBABLITY_RANK_1 = std::to_array<int32_t>({90, 80, 70, 60, 50, 40, 30, 20, 10, 0});
inline constexpr auto MONSTER_PROBABLITY_RANK_2 = std::to_array<int32_t>({90, 80, 70, 60, 50, 40, 30, 20, 10, 0});
inline constexpr auto MONSTER_PROBABLITY_RANK_3 = std::to_array<int32_t>({50, 40, 30, 20, 10, 0});
}  // namespace define_const_detail

struct DefineConst {
    DefineConst() = delete;

    static constexpr float GOLDBUFF_AMOUNT = 1.3f;    // gold multiplier while the gold buff runs
    static constexpr float EVOLUTION_X = 3.6f;        // world x of the evolution opponent
    static constexpr float EVOLUTION_Y = -0.55f;      // world y of the evolution opponent (z is 0)
    static constexpr float BUFF_DAMAGE_TIME = 10.0f;  // base damage-buff duration, seconds
    static constexpr float BUFF_GOLD_TIME = 20.0f;    // base gold-buff duration, seconds
    static constexpr float BUFF_SPEED_TIME = 15.0f;   // base speed-buff duration, seconds
    static constexpr int32_t BOOST_TOUCH_REQUIMENT = 800;  // taps that fill the boost gauge, before upgrades
    static constexpr int32_t BOOST_TIME = 3;               // base boost duration, seconds
    static constexpr float BUFF_ADD_DAMAGE = 1.5f;         // damage multiplier while the damage buff runs
    static constexpr int32_t BUFF_PRICE = 10;              // diamonds per buff item
    static constexpr int32_t MAX_POWER_LEVEL = 999;
    static constexpr int32_t MAX_MONSTER_INDEX = 35;  // 36 monsters, 0 to 35
    static constexpr int32_t MAX_BUFF_LEVEL = 20;     // each of the three buff-time upgrades
    static constexpr int32_t MAX_CRITICAL_LEVEL = 15;
    static constexpr int32_t MAX_CRITICAL_DAMAGE_LEVEL = 50;
    static constexpr int32_t MAX_BOOST_LEVEL = 10;  // `BoostCount` and `BoostTime`
    static constexpr int64_t MAX_HAVE_GOLD = 9'000'000'000'000;
    static constexpr int32_t MAX_HAVE_DIAMOND = 99'999;
    static constexpr int32_t MAX_STAGE = 499;  // 0-based; shown as 500
    static constexpr int32_t MAX_WAVEINDEX = 4999;
    static constexpr int32_t MAX_ARMY = 39;           // army looks; length of the army scale tables
    static constexpr float AUTO_ATTACK_DELAY = 0.25f; // seconds between automatic attacks

    // Gold price of the next level, indexed by the current level of the upgrade. Each table is as
    // long as the upgrade's maximum level; the entry at the maximum is never read.
    static constexpr auto UPGRADE_CRITICAL_CHANCE = std::to_array<int64_t>({
        90, 6874, 52188, 373488, 1059010, 3385141, 9692937, 35935430,
        86162052, 284211132, 724029058, 2038424638, 3970860209, 7583363157, 9253144193,
    });
    static constexpr auto UPGRADE_CRITICAL_DAMAGE = std::to_array<int64_t>({
        420, 6874, 32039, 85009, 153537, 277304, 373488, 503035,
        677515, 912514, 1229024, 1560165, 1941752, 2774274, 3385141, 4559294,
        6140709, 8109192, 11585990, 15300029, 20606920, 27754534, 35935430, 46527718,
        60242177, 76473490, 97078076, 120821514, 150372141, 187150287, 228358916, 284211132,
        346791592, 431610172, 537173752, 655454061, 799778517, 956738078, 1167402274, 1396509388,
        1704006846, 2038424638, 2487265441, 3034936518, 3630554295, 4343064315, 5299363820, 6214903342,
        7583363157, 9253144193,
    });
    // Shared by `DamageBuffTime`, `DoubleAttackBufftime` and `AttackSpeedTime`.
    static constexpr auto UPGRADE_BUFF = std::to_array<int64_t>({
        90, 6874, 14840, 153537, 321823, 677515, 1384731, 3385141,
        7056641, 23915172, 67874366, 187150287, 313945904, 537173752, 874744855, 1396509388,
        2251688956, 3630554295, 5738905289, 9253144193,
    });
    // Shared by `BoostCount` and `BoostTime`.
    static constexpr auto UPGRADE_BOOST = std::to_array<int64_t>({
        90, 14840, 321823, 1384731, 7056641, 67874366, 313945904, 874744855,
        2251688956, 5738905289,
    });

    // Sprite scale (s, s, 0) by monster index; longer than the monster list.
    static constexpr auto MONSTER_SCALE = std::to_array<float>({
        1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.0f, 1.5f, 1.5f, 1.5f, 1.0f,
        2.0f, 1.8f, 1.0f, 1.5f, 1.0f, 0.8f, 0.8f, 1.0f, 1.0f, 0.8f,
        0.8f, 0.8f, 1.0f, 0.8f, 1.0f, 1.2f, 1.0f, 1.0f, 1.0f, 1.0f,
        1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f,
    });
    // Sprite scale of an ordinary army and of a boss, indexed by (stage + MAX_ARMY) % MAX_ARMY.
    static constexpr auto ARMY_SCALE = std::to_array<float>({
        0.8f, 0.8f, 0.8f, 0.7f, 0.8f, 0.7f, 0.6f, 0.6f, 1.0f, 0.8f,
        0.7f, 0.8f, 0.8f, 1.0f, 1.0f, 0.9f, 0.9f, 0.9f, 0.9f, 0.9f,
        0.9f, 0.8f, 1.1f, 1.2f, 0.8f, 0.9f, 0.8f, 0.7f, 1.0f, 0.9f,
        1.0f, 0.8f, 0.7f, 1.0f, 0.7f, 0.8f, 1.0f, 0.9f, 1.3f,
    });
    static constexpr auto ARMY_BOSS_SCALE = std::to_array<float>({
        2.0f, 2.0f, 2.0f, 1.3f, 1.4f, 1.4f, 1.1f, 1.0f, 2.0f, 1.5f,
        1.3f, 1.3f, 1.2f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f,
        1.5f, 1.5f, 1.7f, 1.7f, 1.2f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f,
        1.5f, 1.5f, 1.2f, 1.5f, 1.2f, 1.2f, 1.5f, 1.5f, 2.0f,
    });

    // Index into the army sprite list of the sprite worn by the boss of each internal stage;
    // stages 500 to 509 are never reached.
    static constexpr auto BOSS_INDEX = std::to_array<int32_t>({
         0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  // 0-9
        10, 11,  6,  7,  8,  9, 10, 11,  6,  7,  // 10-19
        12, 13, 14, 15, 16, 17, 18, 19, 20, 21,  // 20-29
        22, 23, 24, 22, 23, 24, 22, 23, 24, 25,  // 30-39
        12, 13, 14, 15, 16, 17, 18, 19, 20, 21,  // 40-49
        22, 23, 24, 22, 23, 24, 22, 23, 24, 25,  // 50-59
        12, 13, 14, 15, 16, 17, 18, 19, 20, 21,  // 60-69
        22, 23, 24, 22, 23, 24, 22, 23, 24, 25,  // 70-79
        12, 13, 14, 15, 16, 17, 18, 19, 20, 21,  // 80-89
        22, 23, 24, 22, 23, 24, 22, 23, 24, 26,  // 90-99
        12, 13, 14, 15, 16, 17, 18, 19, 20, 21,  // 100-109
        22, 23, 24, 25, 26, 22, 23, 24, 25, 27,  // 110-119
        12, 13, 14, 15, 16, 17, 18, 19, 20, 28,  // 120-129
        22, 23, 24, 25, 26, 22, 23, 24, 25, 29,  // 130-139
        12, 13, 14, 15, 16, 17, 18, 19, 20, 30,  // 140-149
        22, 23, 24, 25, 26, 22, 23, 24, 25, 31,  // 150-159
        12, 13, 14, 15, 16, 17, 18, 19, 20, 32,  // 160-169
        22, 23, 24, 25, 26, 22, 23, 24, 25, 33,  // 170-179
        12, 13, 14, 15, 16, 17, 18, 19, 20, 34,  // 180-189
        22, 23, 24, 25, 26, 22, 23, 24, 25, 35,  // 190-199
        12, 13, 14, 15, 16, 17, 18, 19, 20, 36,  // 200-209
        22, 23, 24, 25, 26, 22, 23, 24, 25, 37,  // 210-219
        12, 13, 14, 15, 16, 17, 18, 19, 20, 38,  // 220-229
        22, 23, 24, 25, 26, 22, 23, 24, 25, 27,  // 230-239
        12, 13, 14, 15, 16, 17, 18, 19, 20, 28,  // 240-249
        22, 23, 24, 25, 26, 22, 23, 24, 25, 29,  // 250-259
        12, 13, 14, 15, 16, 17, 18, 19, 20, 30,  // 260-269
        22, 23, 24, 25, 26, 22, 23, 24, 25, 31,  // 270-279
        12, 13, 14, 15, 16, 17, 18, 19, 20, 32,  // 280-289
        22, 23, 24, 25, 26, 22, 23, 24, 25, 33,  // 290-299
        12, 13, 14, 15, 16, 17, 18, 19, 20, 34,  // 300-309
        22, 23, 24, 25, 26, 22, 23, 24, 25, 35,  // 310-319
        12, 13, 14, 15, 16, 17, 18, 19, 20, 36,  // 320-329
        22, 23, 24, 25, 26, 22, 23, 24, 25, 37,  // 330-339
        12, 13, 14, 15, 16, 17, 18, 19, 20, 38,  // 340-349
        22, 23, 24, 25, 26, 22, 23, 24, 25, 25,  // 350-359
        12, 13, 14, 15, 16, 17, 18, 19, 20, 26,  // 360-369
        22, 23, 24, 25, 26, 22, 23, 24, 25, 27,  // 370-379
        12, 13, 14, 15, 16, 17, 18, 19, 20, 28,  // 380-389
        22, 23, 24, 25, 26, 22, 23, 24, 25, 29,  // 390-399
        12, 13, 14, 15, 16, 17, 18, 19, 20, 30,  // 400-409
        22, 23, 24, 25, 26, 22, 23, 24, 25, 31,  // 410-419
        12, 13, 14, 15, 16, 17, 18, 19, 20, 32,  // 420-429
        22, 23, 24, 25, 26, 22, 23, 24, 25, 33,  // 430-439
        12, 13, 14, 15, 16, 17, 18, 19, 20, 34,  // 440-449
        22, 23, 24, 25, 26, 22, 23, 24, 25, 35,  // 450-459
        12, 13, 14, 15, 16, 17, 18, 19, 20, 36,  // 460-469
        22, 23, 24, 25, 26, 22, 23, 24, 25, 37,  // 470-479
        12, 13, 14, 15, 16, 17, 18, 19, 20, 38,  // 480-489
        22, 23, 24, 25, 26, 22, 23, 24, 25, 38,  // 490-499
        12, 13, 14, 15, 16, 17, 18, 19, 20, 38,  // 500-509
    });

    // Quest base target and diamond reward, indexed by `QuestType`; the target at quest level L is
    // QUEST_TARGET_SCORE[type] * (L + 1).
    static constexpr auto QUEST_TARGET_SCORE = std::to_array<int32_t>({300, 20, 5, 20, 5, 10, 1, 30, 500, 10});
    static constexpr auto QUEST_REWARD_DIAMOND = std::to_array<int32_t>({5, 10, 30, 10, 100, 30, 50, 5, 5, 10});

    // Lottery thresholds by rank (0 to 3), then by monster number within the rank: descending
    // bounds on a draw of 0 to 99, the first bound below the draw picks the monster. Rows differ
    // in length (10, 10, 10, 6), so each rank is a span over its own row.
    static constexpr std::array<std::span<const int32_t>, 4> MONSTER_PROBABLITY{{
        define_const_detail::MONSTER_PROBABLITY_RANK_0,
        define_const_detail::MONSTER_PROBABLITY_RANK_1,
        define_const_detail::MONSTER_PROBABLITY_RANK_2,
        define_const_detail::MONSTER_PROBABLITY_RANK_3,
    }};
};

static_assert(DefineConst::UPGRADE_CRITICAL_CHANCE.size() == DefineConst::MAX_CRITICAL_LEVEL);
static_assert(DefineConst::UPGRADE_CRITICAL_DAMAGE.size() == DefineConst::MAX_CRITICAL_DAMAGE_LEVEL);
static_assert(DefineConst::UPGRADE_BUFF.size() == DefineConst::MAX_BUFF_LEVEL);
static_assert(DefineConst::UPGRADE_BOOST.size() == DefineConst::MAX_BOOST_LEVEL);
static_assert(DefineConst::MONSTER_SCALE.size() == 40);
static_assert(DefineConst::ARMY_SCALE.size() == DefineConst::MAX_ARMY);
static_assert(DefineConst::ARMY_BOSS_SCALE.size() == DefineConst::MAX_ARMY);
static_assert(DefineConst::BOSS_INDEX.size() == 510);
static_assert(DefineConst::QUEST_TARGET_SCORE.size() == QUEST_TYPE_COUNT);
static_assert(DefineConst::QUEST_REWARD_DIAMOND.size() == QUEST_TYPE_COUNT);

}  // namespace bh
