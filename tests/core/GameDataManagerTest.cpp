// The player state: first-run creation, the save keys, currency caps, stored-value checks and the
// level-table lookups of the data manager.
#include <gtest/gtest.h>

#include "battle/BattleManager.h"
#include "battle/ObjectPool.h"
#include "core/DefineConst.h"
#include "core/DefineText.h"
#include "core/StatusManager.h"
#include "core/TimeText.h"
#include "GameFixture.h"

namespace bh::test {
namespace {

// Both spellings of the save-time key belong to the format: "saveTime" and "SaveTime" differ in
// case and are separate entries in the store. The order here is free, as the test sorts its copy
// before comparing.
constexpr const char* SAVE_KEYS[] = {"haveMonsterDic", "monsterSpiritStoneDic", "monsterIndex", "wave",
                                     "upgradeLevel",   "questCount",            "questLv",      "gold",
                                     "diamond",        "isFirstConnect",        "isBgmOn",      "isEffectOn",
                                     "saveTime",       "itemDamage",            "itemGold",     "itemSpeed",
                                     "SaveTime"};

// Starts from an empty store, so whatever it holds afterwards was written by this run. The state
// must still count as not loaded from a save, although LoadData has just stored one.
TEST(PlayerStateTest, FirstRunLoadCreatesAndSavesEveryKey) {
    Installation inst;
    GameRun run(inst);
    run.world.LoadScene(GAME_SCENE_INDEX);
    run.Data().LoadData();
    // The key list is compared as a whole, so an extra key fails the test as surely as a missing
    // one. std::sort orders by character code, which puts "SaveTime" ahead of the lower-case
    // names; Keys() has to return that same order.
    std::vector<std::string> expected(std::begin(SAVE_KEYS), std::end(SAVE_KEYS));
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(inst.save->Keys(), expected);
    EXPECT_EQ(inst.save->GetIntDict("haveMonsterDic"), (IntDict{{0, 0}}));
    EXPECT_EQ(inst.save->GetIntArray("upgradeLevel"), (IntArray{1, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(inst.save->GetText("saveTime"), "1");
    EXPECT_EQ(inst.save->GetText("SaveTime"), "1");
    EXPECT_EQ(inst.save->GetBool("isFirstConnect"), true);
    EXPECT_FALSE(run.Data().LoadedFromSave());
}

// The inner scope must end before the second run is built: GameRun moves the preferences out of
// the installation and its destructor hands them back. The values are chosen to pass the load
// checks unchanged, so that any difference comes from saving or loading itself.
TEST(PlayerStateTest, EveryFieldSurvivesASaveAndLoad) {
    Installation inst;
    DataInfo saved;
    {
        GameRun run(inst);
        run.StartGame();
        DataInfo& d = run.Data().dataInfo;
        // Has to be a key of haveMonsterDic below, since a selected monster that is not owned is
        // replaced by 0 on load.
        d.monsterIndex = 5;
        d.wave = 37;
        d.monsterSpiritStoneDic = {{5, 3}, {12, 0}, {35, 9}};
        d.haveMonsterDic = {{0, 0}, {5, 0}};
        d.upgradeLevel = {999, 15, 50, 20, 20, 20, 10, 10, 3, 4};
        d.questCount = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
        d.questLv = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0};
        // One below the gold cap, while the diamonds sit exactly on theirs; neither may be clamped
        // on load.
        d.gold = 8'999'999'999'999;
        d.diamond = 99'999;
        d.isFirstConnect = false;
        d.isBgmOn = false;
        d.isEffectOn = false;
        d.saveTime = "2026-06-15 11:00:00";
        d.itemDamage = 1;
        d.itemGold = 2;
        d.itemSpeed = 3;
        run.Data().SaveData();
        saved = d;
    }
    GameRun again(inst);
    // LoadData is called directly instead of through StartGame, so the comparison happens before
    // this test steps a frame that could change the state.
    again.world.LoadScene(GAME_SCENE_INDEX);
    again.Data().LoadData();
    EXPECT_EQ(again.Data().dataInfo, saved);
    EXPECT_TRUE(again.Data().LoadedFromSave());
}

// One call of a currency setter: `held` is written straight into the field, `add` goes through the
// setter (negative when spending), and `expected` is the balance afterwards. `warns` tells whether
// the call must log the full-goods text.
struct CurrencyCase {
    const char* name;
    bool diamond;
    int64_t held, add, expected;
    bool warns;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of the
// struct. Failure messages then show the case name instead of a dump of bytes.
void PrintTo(const CurrencyCase& c, std::ostream* os) { *os << c.name; }

class CurrencyTest : public ::testing::TestWithParam<CurrencyCase> {};

TEST_P(CurrencyTest, AddsWithinTheCapsAndWarnsAtTheTop) {
    const CurrencyCase& c = GetParam();
    Installation inst;
    GameRun run(inst);
    run.world.LoadScene(GAME_SCENE_INDEX);
    GameDataManager& data = run.Data();
    std::vector<std::pair<int64_t, int64_t>> raised;
    // Records the pair passed with each raise, so the test can check both how often the event
    // fired and which balance it carried.
    data.onUpdateGoodsUI.Subscribe(this, [&](int64_t g, int64_t d) { raised.emplace_back(g, d); });
    (c.diamond ? data.dataInfo.diamond : data.dataInfo.gold) = c.held;
    // Drops lines logged while the world was set up; the check below must see the warning of this
    // one call.
    Log::ClearRecent();
    if (c.diamond)
        data.SetDiamond(c.add);
    else
        data.SetGold(c.add);
    const int64_t now = c.diamond ? data.GetHaveDiamond() : data.GetHaveGold();
    EXPECT_EQ(now, c.expected);
    EXPECT_EQ(Log::Contains(DefineText::WARNING_TEXT[ToIndex(WarningType::FullGoods)]), c.warns);
    // An ASSERT, because the next line indexes the first element. One raise is required even when
    // the balance stays the same, as when 0 is added at the cap.
    ASSERT_EQ(raised.size(), 1u);
    EXPECT_EQ(c.diamond ? raised[0].second : raised[0].first, c.expected);
}

// The warning depends on the resulting balance, not on whether something was cut off:
// 8,999,999,999,990 + 9 ends one short of the cap and is silent, while 8,999,999,999,999 + 1 lands
// on it and warns. Spending more than is held stops at 0, so 5 - 10 gives 0. In the huge case
// 9,000,000,000,000 + INT64_MAX does not fit in 64 bits, so the setter must limit the amount
// without relying on that sum.
INSTANTIATE_TEST_SUITE_P(
    Caps, CurrencyTest,
    ::testing::Values(CurrencyCase{"GoldReachesCap", false, 8'999'999'999'999, 1, 9'000'000'000'000, true},
                      CurrencyCase{"GoldAtCapAddingZeroWarnsAgain", false, 9'000'000'000'000, 0, 9'000'000'000'000, true},
                      CurrencyCase{"GoldJustBelowCap", false, 8'999'999'999'990, 9, 8'999'999'999'999, false},
                      CurrencyCase{"GoldSpendBelowZero", false, 5, -10, 0, false},
                      CurrencyCase{"GoldHugeAddDoesNotWrap", false, 9'000'000'000'000, INT64_MAX, 9'000'000'000'000, true},
                      CurrencyCase{"DiamondReachesCap", true, 99'998, 1, 99'999, true},
                      CurrencyCase{"DiamondBelowCap", true, 99'997, 1, 99'998, false},
                      CurrencyCase{"DiamondSpendBelowZero", true, 3, -10, 0, false}),
    [](const auto& p) { return std::string(p.param.name); });

// SetBuffItem is not a way to give gold: that kind leaves the whole state at its defaults.
// Diamonds go to the currency, the other three kinds to their own counters. The counts 1, 2 and 3
// differ so that swapped counters show, and asking for BuffType::Max yields 0.
TEST(PlayerStateTest, BuffItemsByKindAndCount) {
    Installation inst;
    GameRun run(inst);
    run.world.LoadScene(GAME_SCENE_INDEX);
    GameDataManager& data = run.Data();
    data.SetBuffItem(DropItemType::Gold, 5);
    EXPECT_EQ(data.dataInfo, DataInfo{});
    data.SetBuffItem(DropItemType::Diamond, 7);
    data.SetBuffItem(DropItemType::DamageBuffItem, 1);
    data.SetBuffItem(DropItemType::GoldBuffItem, 2);
    data.SetBuffItem(DropItemType::SpeedBuffItem, 3);
    EXPECT_EQ(data.GetHaveDiamond(), 7);
    EXPECT_EQ(data.CheckItemCount(BuffType::DamageBuff), 1);
    EXPECT_EQ(data.CheckItemCount(BuffType::DoubleBuff), 2);
    EXPECT_EQ(data.CheckItemCount(BuffType::SpeedBuff), 3);
    EXPECT_EQ(data.CheckItemCount(BuffType::Max), 0);
}

// --- stored values that are missing, of another type or out of range ---

struct StoredCase {
    const char* name;
    const char* key;
    // The C++ type of the literal picks the type that is stored, so int32_t{1234} and
    // int64_t{1234} are different cases. Keep the explicit types when adding rows.
    SaveValue stored;
    std::function<void(const DataInfo&)> check;
    const char* logged;  // fragment of the log line naming the key; null when nothing is logged
};
void PrintTo(const StoredCase& c, std::ostream* os) { *os << c.name; }

class StoredValueTest : public ::testing::TestWithParam<StoredCase> {};

// The first run writes a valid save, one key is then overwritten behind the game's back, and a
// second run loads the result. The first run ends in its own scope so that its preferences are
// back in the installation before the next one takes them.
TEST_P(StoredValueTest, TakesASafeValue) {
    const StoredCase& c = GetParam();
    Installation inst;
    {
        GameRun first(inst);
        first.StartGame();
        // Values away from the defaults: a field that falls back to 0 can be told from one that
        // kept what was saved. Owning monster 3 also makes the saved selection valid.
        first.Data().dataInfo.haveMonsterDic = {{0, 0}, {3, 0}};
        first.Data().dataInfo.monsterIndex = 3;
        first.Data().dataInfo.wave = 12;
        first.Data().SaveData();
    }
    ASSERT_TRUE(inst.save->Set(c.key, c.stored));
    // Cleared after the first run, so a matching line can only come from the second.
    Log::ClearRecent();
    GameRun run(inst);
    run.StartGame();
    c.check(run.Data().dataInfo);
    if (c.logged) {
        EXPECT_TRUE(Log::Contains(c.logged)) << "expected a log line containing: " << c.logged;
    }
}

// Repairs differ by field. Currency above its cap is clamped, but a wave of 500 falls back to 0
// rather than to the last stage. An int32 is widened for gold without a log line, whereas an int32
// is not accepted for a bool, so isBgmOn keeps its default of true. Monster 7 is in the table but
// not owned; 36 is one past the last index, 35. An upgrade array of the wrong length is replaced
// whole, while a bad element resets just itself. Test names must be unique and alphanumeric, as
// GoogleTest requires.
INSTANTIATE_TEST_SUITE_P(
    Save, StoredValueTest,
    ::testing::Values(
        StoredCase{"GoldAboveCapClampedWithALogLine", "gold", int64_t{9'500'000'000'000},
                   [](const DataInfo& d) { EXPECT_EQ(d.gold, 9'000'000'000'000); }, "'gold' is above the cap"},
        StoredCase{"GoldStoredAsInt32Widens", "gold", int32_t{1234}, [](const DataInfo& d) { EXPECT_EQ(d.gold, 1234); },
                   nullptr},
        StoredCase{"NegativeGold", "gold", int64_t{-5}, [](const DataInfo& d) { EXPECT_EQ(d.gold, 0); }, "'gold'"},
        StoredCase{"MonsterIndexAsText", "monsterIndex", std::string("three"),
                   [](const DataInfo& d) { EXPECT_EQ(d.monsterIndex, 0); }, "'monsterIndex' holds a value of type Text"},
        StoredCase{"MonsterIndexNotOwned", "monsterIndex", int32_t{7},
                   [](const DataInfo& d) { EXPECT_EQ(d.monsterIndex, 0); }, "'monsterIndex' is 7"},
        StoredCase{"MonsterIndexNotInTable", "monsterIndex", int32_t{36},
                   [](const DataInfo& d) { EXPECT_EQ(d.monsterIndex, 0); }, "'monsterIndex' is 36"},
        StoredCase{"WaveBeyondLastStage", "wave", int32_t{500}, [](const DataInfo& d) { EXPECT_EQ(d.wave, 0); },
                   "'wave' is 500"},
        StoredCase{"UpgradeArrayOfAnotherLength", "upgradeLevel", IntArray{5, 1, 1},
                   [](const DataInfo& d) { EXPECT_EQ(d.upgradeLevel, DataInfo{}.upgradeLevel); }, "'upgradeLevel' holds 3"},
        StoredCase{"PowerLevelZero", "upgradeLevel", IntArray{0, 3, 0, 0, 0, 0, 0, 0, 0, 0},
                   [](const DataInfo& d) {
                       // Power starts at 1, so 0 is below its range and returns to 1; the valid 3
                       // beside it is kept.
                       EXPECT_EQ(d.upgradeLevel[0], 1);
                       EXPECT_EQ(d.upgradeLevel[1], 3);
                   },
                   "'upgradeLevel' element 0"},
        StoredCase{"CriticalAboveItsMax", "upgradeLevel", IntArray{4, 16, 0, 0, 0, 0, 0, 0, 0, 0},
                   [](const DataInfo& d) {
                       // 16 exceeds the maximum of 15 and goes back to the first-run value 0, not
                       // down to 15.
                       EXPECT_EQ(d.upgradeLevel[0], 4);
                       EXPECT_EQ(d.upgradeLevel[1], 0);
                   },
                   "'upgradeLevel' element 1"},
        StoredCase{"OwnedMonstersNotADictionary", "haveMonsterDic", IntArray{1, 2},
                   [](const DataInfo& d) {
                       // One bad key affects another: with the owned list back to monster 0 alone,
                       // the saved selection of 3 is no longer owned and becomes 0 too.
                       EXPECT_EQ(d.haveMonsterDic, (std::map<int32_t, int32_t>{{0, 0}}));
                       EXPECT_EQ(d.monsterIndex, 0);
                   },
                   "'haveMonsterDic' holds"},
        StoredCase{"StonesOfAnUnknownMonster", "monsterSpiritStoneDic", IntDict{{4, 2}, {99, 5}},
                   [](const DataInfo& d) { EXPECT_EQ(d.monsterSpiritStoneDic, (std::map<int32_t, int32_t>{{4, 2}})); },
                   "monster 99"},
        StoredCase{"BoolAsInt", "isBgmOn", int32_t{0}, [](const DataInfo& d) { EXPECT_TRUE(d.isBgmOn); }, "'isBgmOn'"},
        StoredCase{"NegativeItems", "itemSpeed", int32_t{-2}, [](const DataInfo& d) { EXPECT_EQ(d.itemSpeed, 0); },
                   "'itemSpeed'"},
        StoredCase{"DiamondsAboveCap", "diamond", int64_t{250'000},
                   [](const DataInfo& d) { EXPECT_EQ(d.diamond, 99'999); }, "'diamond'"}),
    [](const auto& p) { return std::string(p.param.name); });

// Saves 4 before removing the key, so the 0 read back must be the default and not a leftover.
TEST(PlayerStateTest, MissingKeyTakesItsFirstRunValue) {
    Installation inst;
    {
        GameRun first(inst);
        first.StartGame();
        first.Data().dataInfo.itemGold = 4;
        first.Data().SaveData();
    }
    ASSERT_TRUE(inst.save->Remove("itemGold"));
    Log::ClearRecent();
    GameRun run(inst);
    run.StartGame();
    EXPECT_EQ(run.Data().dataInfo.itemGold, 0);
    EXPECT_TRUE(Log::Contains("'itemGold' is missing"));
}

// The stored lower-case time of 10:00 must not win when the other key is absent. The second run
// starts at 17:00, and that time has to appear both in the store and in the loaded state.
TEST(PlayerStateTest, SaveWithoutUpperCaseSaveTimeGetsTheLoadTime) {
    Installation inst;
    {
        GameRun first(inst);
        first.StartGame();
        first.Data().dataInfo.saveTime = "2026-06-15 10:00:00";
        first.Data().SaveData();
    }
    ASSERT_TRUE(inst.save->Remove("SaveTime"));
    const auto start = FixedStart() + std::chrono::hours(5);
    GameRun run(inst, start);
    run.world.LoadScene(GAME_SCENE_INDEX);
    run.Data().LoadData();
    // No frame is stepped here, so the simulated clock still shows the start time and the texts
    // can be compared exactly.
    const std::string loadTime = FormatLocalTime(start);
    EXPECT_EQ(inst.save->GetText("SaveTime"), loadTime);
    EXPECT_EQ(run.Data().dataInfo.saveTime, loadTime);
}

// --- monsters and level tables ---

TEST(MonsterTest, CriticalChanceIsTheMonsterShareLevelAndFive) {
    Installation inst;
    GameRun run(inst);
    run.StartGame();
    const Monster& monster = run.Data().GetMonsterDataDictionary(1);  // CriticalChance 10
    for (int32_t level : {0, 7}) {
        run.Data().dataInfo.upgradeLevel[ToIndex(UpgradeType::Critical)] = level;
        int hits = 0;
        for (int i = 0; i < 2000; ++i) {
            // A copy of the generator: drawing from it leaves the world's own sequence where it
            // was, so isCritical() gets this same number. The prediction holds as long as
            // isCritical() takes its draw with the same range.
            Random probe = run.world.RandomSource();  // the next draw, seen in advance
            const int32_t draw = probe.Range(0, 100);
            const bool critical = monster.isCritical();
            // Monster share 10 plus the fixed 5 plus the upgrade level: draws below 15 hit at
            // level 0, and draws below 22 at level 7.
            EXPECT_EQ(critical, draw < 15 + level) << "draw " << draw << " at level " << level;
            hits += critical;
        }
        // The tolerance is over four standard deviations for 2000 draws at either chance, and the
        // fixed default seed makes the result repeatable.
        EXPECT_NEAR(hits / 2000.0, (15 + level) / 100.0, 0.04);
    }
}

// Every column of a table row reaches the record's own field: no two of these values are alike, so
// a value put in its neighbour's field shows.
TEST(MonsterTest, EachColumnOfTheTableFillsItsOwnField) {
    // The table text has to be edited before the run starts, because the monster records are built
    // from it during start-up. The environment points at these assets, so the change is seen
    // without further wiring.
    Installation inst;
    std::string& table = inst.assets.textResources.at("MonsterInfo");
    // The leading newline and the comma restrict the match to the row whose index is 5, not 15 or
    // 25. Adding 1 skips the newline, and the replaced length stops before the next one, so
    // neighbouring rows stay intact.
    const std::size_t rowStart = table.find("\n5,") + 1;
    table.replace(rowStart, table.find('\n', rowStart) - rowStart,
                  "5,괴수5,Cyclone,Monster05_Idle,Monster05_Hit,1234567890123,11,22,33,0.25,0.75,44,55,66,77,9876543210987");
    GameRun run(inst);
    run.StartGame();
    const Monster& m = run.Data().GetMonsterDataDictionary(5);
    EXPECT_EQ(m.index, 5);
    EXPECT_EQ(m.monsterName, "괴수5");
    EXPECT_EQ(m.SkillType, MonsterAttackType::Cyclone);
    ASSERT_NE(m.IdleSprite, nullptr);
    ASSERT_NE(m.HitSprite, nullptr);
    EXPECT_EQ(m.IdleSprite->name, "Monster05_Idle");
    EXPECT_EQ(m.HitSprite->name, "Monster05_Hit");
    EXPECT_EQ(m.damage, 1234567890123);
    EXPECT_EQ(m.CriticalChance, 11);
    EXPECT_EQ(m.CriticalDamage, 22);
    EXPECT_EQ(m.GoldBonus, 33);
    EXPECT_FLOAT_EQ(m.ItemBonus, 0.25f);
    EXPECT_FLOAT_EQ(m.BoostBonusTime, 0.75f);
    EXPECT_EQ(m.BoostRequirement, 44);
    EXPECT_EQ(m.BuffBonusTime, 55);
    EXPECT_EQ(m.DropProbability, 66);
    EXPECT_EQ(m.StoneRequirement, 77);
    EXPECT_EQ(m.EvolutionHealth, 9876543210987);
    // The launcher is bound to the pool's projectiles of the row's own kind.
    EXPECT_EQ(m.GetAttackTypeObjectPool(), &ObjectPool::Instance()->GetCyclone());
}

// While monster 4 is not owned, each result is predicted from a copy of the generator, as a draw
// below 30. Once it is owned, no draw may give a stone. Ownership is the presence of the key; the
// value stored with it here is 0.
TEST(MonsterTest, StoneDropsOnlyForMonstersNotOwned) {
    Installation inst;
    GameRun run(inst);
    run.StartGame();
    const Monster& monster = run.Data().GetMonsterDataDictionary(4);  // DropProbability 30
    for (int i = 0; i < 500; ++i) {
        Random probe = run.world.RandomSource();
        EXPECT_EQ(monster.CalcDropStone(), probe.Range(0, 100) < 30);
    }
    run.Data().dataInfo.haveMonsterDic.emplace(4, 0);
    for (int i = 0; i < 500; ++i) EXPECT_FALSE(monster.CalcDropStone());
}

// Damage and cost rows hold 20 levels, stage rows hold 10. Level 19 is therefore the last element
// of row 0 and level 20 the first of row 1, which reads 1000.
TEST(LevelTableTest, LookupsReadTheRightRowAndClampTheStage) {
    Installation inst;
    GameRun run(inst);
    run.StartGame();
    GameDataManager& data = run.Data();
    auto& power = data.dataInfo.upgradeLevel[ToIndex(UpgradeType::Power)];
    power = 19;
    EXPECT_EQ(data.LoadUpgradeDamage(), 19);        // row 0, element 19
    EXPECT_EQ(data.LoadNextUpgradeDamage(), 1000);  // row 1, element 0
    // The last level: 999 is row 49, element 19, hence 49 * 1000 + 19. There is no next level to
    // read, so the lookup of the next damage gives 0.
    power = 999;
    EXPECT_EQ(data.LoadUpgradeDamage(), 49'019);
    EXPECT_EQ(data.LoadNextUpgradeDamage(), 0);
    EXPECT_EQ(data.LoadMonsterUpgradeCost(20), 1000);
    // 499 is the last stage, at row 49, element 9. 612 lies past the table and must read the same
    // entry. The differing bases show whether enemy and boss health were mixed up.
    for (int32_t stage : {499, 612}) {
        EXPECT_EQ(data.LoadMonsterHaveGold(stage), 49'009) << "stage " << stage;
        EXPECT_EQ(data.LoadEnemyHealth(stage), HEALTH_BASE + 49'009) << "stage " << stage;
        EXPECT_EQ(data.LoadBossHealth(stage), 2 * HEALTH_BASE + 49'009) << "stage " << stage;
    }
    EXPECT_EQ(data.LoadEnemyHealth(10), HEALTH_BASE + 1000);
}

// The bonus acts as a threshold and not as a percentage: 99 adds nothing, and 150 doubles 2003 to
// 4006 instead of giving two and a half times as much.
TEST(LevelTableTest, KillGoldDoublesFromAGoldBonusOf100) {
    Installation inst;
    GameRun run(inst);
    run.StartGame();
    GameDataManager& data = run.Data();
    // The gold lookup takes its stage and monster from the battle manager, so both are set there.
    // Ten waves make a stage: 230 / 10 = 23, which is row 2, element 3.
    BattleManager::Instance()->WaveIndex(230);  // stage 23: base gold 2003
    const std::pair<int32_t, int64_t> cases[] = {{0, 2003}, {3, 2003}, {2, 4006}};  // bonus 0, 99, 150
    for (auto [monster, gold] : cases) {
        // Adds ownership before the switch; for monster 0, already owned from the start, emplace
        // changes nothing.
        data.dataInfo.haveMonsterDic.emplace(monster, 0);
        BattleManager::Instance()->ChangeMonster(data.GetMonsterDataDictionary(monster));
        EXPECT_EQ(data.LoadTotalGetGold(), gold) << "monster " << monster;
    }
}

TEST(LevelTableTest, StatusCombinesTheMonsterAndTheUpgrades) {
    Installation inst;
    GameRun run(inst);
    run.StartGame();
    GameDataManager& data = run.Data();
    // The levels used below all differ, so a getter that reads its neighbour's entry shows. Power
    // 41 reads row 2, element 1, which is 2001; 150% of that is 3001.5 and the fraction is
    // dropped. Critical 4 gives 9 through the fixed 5, and critical damage 6 gives 30, five per
    // level.
    data.dataInfo.upgradeLevel = {41, 4, 6, 2, 3, 5, 7, 9, 0, 0};
    const StatusManager& s = *StatusManager::Instance();
    EXPECT_EQ(s.LoadMonsterDMG(), 3001);  // 150% of 2001
    EXPECT_EQ(s.LoadUpgradeCC(), 9);
    EXPECT_EQ(s.LoadUpgradeCD(), 30);
    EXPECT_EQ(s.LoadUpgradeBD(), 2.0f);
    EXPECT_EQ(s.LoadUpgradeBG(), 3.0f);
    EXPECT_EQ(s.LoadUpgradeBS(), 5.0f);
    EXPECT_EQ(s.LoadUpgradeBC(), 7);
    EXPECT_EQ(s.LoadUpgradeBT(), 9.0f);
    EXPECT_EQ(s.LoadMonsterBT(), 0.1f);
    EXPECT_EQ(s.LoadMonsterIB(), 0.5f);
}

// GetCostList is static, so no installation or run is needed. The level passed is the current one:
// Critical has prices for 0 to 14, and the price at 14 buys the maximum, 15. Power yields 0 at the
// levels tried, as its price comes from LoadMonsterUpgradeCost. Types outside the list and
// negative levels must also give 0 instead of reading past a table.
TEST(LevelTableTest, CostListForEveryType) {
    struct Case {
        UpgradeType type;
        int32_t level;
        int64_t price;
    };
    const Case cases[] = {
        {UpgradeType::Power, 0, 0},
        {UpgradeType::Power, 500, 0},
        {UpgradeType::Critical, 0, 90},
        {UpgradeType::Critical, 14, 9'253'144'193},
        {UpgradeType::CriticalDamage, 1, 6874},
        {UpgradeType::CriticalDamage, 49, 9'253'144'193},
        {UpgradeType::DamageBuffTime, 3, 153'537},
        {UpgradeType::DoubleAttackBufftime, 3, 153'537},
        {UpgradeType::AttackSpeedTime, 19, 9'253'144'193},
        {UpgradeType::BoostCount, 2, 321'823},
        {UpgradeType::BoostTime, 9, 5'738'905'289},
        {UpgradeType::Critical, 15, 0},  // past the table: closed at the maximum level
        {UpgradeType::Critical, -1, 0},
        {UpgradeType::Max, 0, 0},
        {static_cast<UpgradeType>(-1), 0, 0},
        {static_cast<UpgradeType>(12), 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GameDataManager::GetCostList(c.type, c.level), c.price)
            << "type " << ToIndex(c.type) << " level " << c.level;
}

}  // namespace
}  // namespace bh::test
