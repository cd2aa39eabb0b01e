// The upgrade screen in a running battle: every row's level, value line and price read through the
// screen at the levels that matter (a new player, one below the limit, at the limit), purchases
// pressed with real touches on the buy buttons (one gold short refused, exactly the price accepted,
// the last level closing the row), the badge following the gold each second with the screen
// closed, the purchase banner swallowing touches for 0.3 s, the screen opening and closing, and the
// one-second refresh rewriting its texts without allocating.
#include <gtest/gtest.h>

#include <string>

#include "AllocationCounter.h"
#include "battle/BattleFixture.h"
#include "core/DefineText.h"
#include "scenes/UpgradeObjects.h"
#include "ui/NumberFormat.h"
#include "ui/Upgrade.h"
#include "ui/UpgradeCasting.h"
#include "ui/UpgradePanel.h"

namespace bh::test {
namespace {

// The price text of a row at its limit. It differs by one space from the toast a further tap
// brings up, "최고 레벨입니다", so the two strings are not interchangeable.
constexpr const char* MAX_LEVEL = "최고 레벨 입니다";
// Opens the colour tag ahead of the arrow, so that arrow and next value share the colour. END has
// to follow the next value; a row at its limit shows the bare value without either.
constexpr const char* NEXT = "<color=#FA5858> -> ";
constexpr const char* END = "</color>";

// Power prices that cannot be mistaken for the damage table (10 x level): 1,000 x level + 7.
int64_t PowerPrice(int32_t level) { return int64_t{1000} * level + 7; }
// Lays the prices out row by row with level 0 in the first cell, so the price of level L sits in
// row L / POWER_TABLE_WIDTH at column L % POWER_TABLE_WIDTH. A row at level 37 therefore has to
// ask 37,007, the price of going from 37 to 38.
DBLongType PowerPriceTable() {
    DBLongType table;
    for (int32_t r = 0; r < POWER_TABLE_ROWS; ++r) {
        LongData row;
        for (int32_t e = 0; e < POWER_TABLE_WIDTH; ++e) row.M1.push_back(PowerPrice(r * POWER_TABLE_WIDTH + e));
        table.longData.push_back(std::move(row));
    }
    return table;
}

// The index that ends the name of each object belonging to a row, as in UpgradeBuyButton0.
std::string N(UpgradeType t) { return std::to_string(ToIndex(t)); }
std::size_t At(UpgradeType t) { return static_cast<std::size_t>(ToIndex(t)); }

// Adds the upgrade screen to the battle fixture. A test calls StartGame first, since upgrade,
// banner and the game are set only there, and then acts through button presses and reads the
// results from the texts, tints and player data.
class UpgradeTest : public BattleTest {
protected:
    // The table is replaced during construction, ahead of StartGame, because the battle world is
    // built from these assets.
    UpgradeTest() { assets.dbMonsterCost = PowerPriceTable(); }

    // A battle past its first run with the upgrade screen, its badge on the upgrade menu button and
    // the banner wired as the game scene wires them; `edit` sets the saved state it starts from.
    // The three buff-time levels are raised by the buff bar, stood in for here.
    void StartGame(const std::function<void(DataInfo&)>& edit = {}) {
        // The state has to be in the save before the world is built on it, since edits made
        // through this callback are meant to be what the game starts with.
        SavePlayer(*save, assets, edit);
        game = std::make_unique<BattleWorld>(*save, assets);
        World& w = game->world;
        upgrade = dynamic_cast<Upgrade*>(&BuildUpgradeMenu(w, game->refs));
        ASSERT_NE(upgrade, nullptr);
        // Panel, banner, menu button and badge are all in place before Start, so the first frames
        // of the game already run with them.
        game->Ui().menuPanels[ToIndex(UIMenuType::Upgrade)] = upgrade;
        banner = &BuildUpgradeCasting(w, game->refs);
        game->Battle().upgradeCasting = banner;

        GameObject& button = w.CreateObject("UpgradeMenuButton", w.Find("MenuButtonPanel"));
        button.layer = button.transform.Parent()->gameObject.layer;
        button.transform.SetLocalPosition({-533, 0, 0});
        button.transform.SetRectSize({200, 68});
        button.AddComponent<Image>();
        button.AddComponent<Button>().onClick.Subscribe(upgrade, [this] { upgrade->OpenUI(); });
        PlaceUpgradeBadge(*upgrade, button);

        // Relies on the three buff-time types standing next to each other in the order of
        // BuffType: the buff's index is added to that of DamageBuffTime.
        game->Battle().onBuffLevelUp.Subscribe(this, [this](BuffType b) {
            ++Data().dataInfo.upgradeLevel[static_cast<std::size_t>(ToIndex(UpgradeType::DamageBuffTime) + ToIndex(b))];
        });
        ASSERT_TRUE(game->Start());
        // Drops the sounds of the start-up, so that a test counts only what its own presses play.
        W().ClearAudioEvents();
    }

    GameDataManager& Data() { return game->Data(); }
    // Returns a reference into the live player data, so a call after a purchase sees the new
    // level.
    int32_t& Level(UpgradeType t) { return Data().dataInfo.upgradeLevel[At(t)]; }
    int32_t Quest(QuestType q) { return Data().dataInfo.questCount[static_cast<std::size_t>(ToIndex(q))]; }
    // SetGold takes a change, not a total. With 90 in hand, GoldTo(0) passes -90.
    void GoldTo(int64_t gold) { Data().SetGold(gold - Data().GetHaveGold()); }
    UpgradePanel& Row(UpgradeType t) { return *upgrade->upgradePanelList.at(At(t)); }

    void OpenMenu() { PressButton("UpgradeMenuButton"); }
    void Buy(UpgradeType t) { PressButton("UpgradeBuyButton" + N(t)); }
    std::string LevelLine(UpgradeType t) { return TextOf("UpgradeLevelText" + N(t)); }
    std::string Status(UpgradeType t) { return TextOf("UpgradeStatusText" + N(t)); }
    std::string Price(UpgradeType t) { return TextOf("UpgradeCostText" + N(t)); }
    // Reads the tint of the buy button: white for a row that can be bought, the row's grey
    // otherwise. A third colour fails the test here instead of passing as unlit.
    bool Lit(UpgradeType t) {
        const Color c = Obj("UpgradeBuyButton" + N(t)).GetComponent<Image>()->color;
        EXPECT_TRUE(c == Color::White() || c == Row(t).greyColor) << "tinted neither white nor grey";
        return c == Color::White();
    }
    // The badge is switched through its Image and not its object, so Enabled is what counts. Each
    // call also checks that the screen's mark points at this very image.
    bool BadgeShown() {
        const Image* badge = Obj("UpgradeBadge").GetComponent<Image>();
        EXPECT_EQ(upgrade->mark, badge);
        return badge && badge->Enabled();
    }
    // Visibility and touch blocking have to change together: alpha 1 without blocking, or blocking
    // at another alpha, is reported as a failure.
    bool BannerShown() {
        const CanvasGroup* group = Obj("UpgradeCasting").GetComponent<CanvasGroup>();
        EXPECT_EQ(group->alpha == 1, group->BlocksRaycasts()) << "the banner shows exactly while it blocks";
        return group->BlocksRaycasts();
    }
    // The red toast on screen and its text; empty while none shows.
    std::string RedToast() { return Shown("WarningRed") ? TextOf("WarningRedText") : std::string(); }
    // Counts from the last ClearAudioEvents, so clear before the press under test. Events without
    // a clip are skipped.
    int Played(std::string_view clip) {
        int n = 0;
        for (const AudioEvent& e : W().AudioEvents()) n += e.clip && e.clip->name == clip ? 1 : 0;
        return n;
    }
    // Lets the toast and the banner of the last press go and the next one-second refresh run.
    void Settle() {
        RunFor(1);
        W().ClearAudioEvents();
    }

    Upgrade* upgrade = nullptr;
    UpgradeCasting* banner = nullptr;
};

// --- the rows through the screen ---

struct RowCase {
    // Becomes the end of the test's name, so labels must be unique and made of letters, digits or
    // underscores.
    const char* label;
    UpgradeType type;
    int32_t level;
    const char* levelLine;
    std::string value;  // the value now
    std::string next;   // the value after the next level; empty at the limit
    std::string price;
};

// GoogleTest finds this by argument type and prints the label in place of the raw bytes of the
// struct.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.label; }

// The values follow straight lines: Power 10 x level, critical chance 5 + level, critical damage
// 100 + 5 x level, the buff times 10, 20 and 15 plus 0.25 x level, boost count 800 - 20 x level,
// boost time 3 + 0.1 x level. Critical damage at 49 thus gives 100 + 245 = 345 with 350 next.
const RowCase ROWS[] = {
    {"NewPlayersPower", UpgradeType::Power, 1, "Lv1 공격력", "10", "20", "1,007"},
    {"Power", UpgradeType::Power, 37, "Lv37 공격력", "370", "380", "37,007"},
    {"PowerAtItsLimit", UpgradeType::Power, 999, "Lv999 공격력", "9990", "", MAX_LEVEL},
    {"CriticalFirst", UpgradeType::Critical, 0, "Lv0 치명타 확률", "5 %", "6 %", "90"},
    {"CriticalBelowItsLimit", UpgradeType::Critical, 14, "Lv14 치명타 확률", "19 %", "20 %", "9,253,144,193"},
    {"CriticalAtItsLimit", UpgradeType::Critical, 15, "Lv15 치명타 확률", "20 %", "", MAX_LEVEL},
    {"CriticalDamageBelowItsLimit", UpgradeType::CriticalDamage, 49, "Lv49 치명타 공격력", "345 %", "350 %",
     "9,253,144,193"},
    {"CriticalDamageAtItsLimit", UpgradeType::CriticalDamage, 50, "Lv50 치명타 공격력", "350 %", "", MAX_LEVEL},
    {"DamageBuffTime", UpgradeType::DamageBuffTime, 3, "Lv3 공격력 버프", "10.75 초", "11 초", "153,537"},
    {"GoldBuffTimeFirst", UpgradeType::DoubleAttackBufftime, 0, "Lv0 골드 획득 버프", "20 초", "20.25 초", "90"},
    {"SpeedBuffTimeBelowItsLimit", UpgradeType::AttackSpeedTime, 19, "Lv19 공격 속도 버프", "19.75 초", "20 초",
     "9,253,144,193"},
    {"SpeedBuffTimeAtItsLimit", UpgradeType::AttackSpeedTime, 20, "Lv20 공격 속도 버프", "20 초", "", MAX_LEVEL},
    {"BoostCountFirst", UpgradeType::BoostCount, 0, "Lv0 광기 터치", "800 회", "780 회", "90"},
    {"BoostCountAtItsLimit", UpgradeType::BoostCount, 10, "Lv10 광기 터치", "600 회", "", MAX_LEVEL},
    {"BoostTime", UpgradeType::BoostTime, 3, "Lv3 광기 시간", "3.3 초", "3.4 초", "1,384,731"},
    {"BoostTimeBelowItsLimit", UpgradeType::BoostTime, 9, "Lv9 광기 시간", "3.9 초", "4 초", "5,738,905,289"},
    {"BoostTimeAtItsLimit", UpgradeType::BoostTime, 10, "Lv10 광기 시간", "4 초", "", MAX_LEVEL},
};

class UpgradeRowTest : public UpgradeTest, public ::testing::WithParamInterface<RowCase> {};

// Starts a game with one row at the wanted level, opens the screen and compares each text of that
// row with the case. An empty next value marks a case at the limit, where the row must also be
// closed and grey.
TEST_P(UpgradeRowTest, ShowsItsLevelValueNextValueAndPrice) {
    const RowCase& c = GetParam();
    StartGame([&c](DataInfo& info) {
        info.upgradeLevel[At(c.type)] = c.level;
        // The dearest price among the cases is 9,253,144,193, which this amount covers.
        info.gold = 10'000'000'000;  // enough for any price: only the limit closes a row
    });
    OpenMenu();
    EXPECT_EQ(Obj("UpgradePanel" + N(c.type)).GetComponent<UpgradePanel>(), &Row(c.type)) << "row i sells type i";
    EXPECT_EQ(Row(c.type).upgradeType, c.type);
    EXPECT_EQ(LevelLine(c.type), c.levelLine);
    EXPECT_EQ(TextOf("UpgradeInfoText" + N(c.type)), DefineText::UPGRADE_EXPLAIN[At(c.type)]);
    EXPECT_EQ(Status(c.type), c.next.empty() ? c.value : c.value + NEXT + c.next + END);
    EXPECT_EQ(Price(c.type), c.price);
    const bool atLimit = c.next.empty();
    EXPECT_EQ(Row(c.type).isMaxLevel, atLimit);
    EXPECT_EQ(Lit(c.type), !atLimit);
}

INSTANTIATE_TEST_SUITE_P(Rows, UpgradeRowTest, ::testing::ValuesIn(ROWS),
                         [](const auto& param) { return std::string(param.param.label); });

// --- buying ---

struct BuyCase {
    UpgradeType type;
    int32_t level;
    int64_t price;
    std::string priceAfter;  // the row's price text after the purchase
};

void PrintTo(const BuyCase& c, std::ostream* os) { *os << "type " << ToIndex(c.type) << " at level " << c.level; }

// One purchase for each type. Critical at 14 and BoostTime at 9 buy the last level, so their price
// gives way to the limit text; the others show the price of the following level, for Power 1,000 x
// 38 + 7.
const BuyCase PURCHASES[] = {
    {UpgradeType::Power, 37, 37'007, "38,007"},
    {UpgradeType::Critical, 14, 9'253'144'193, MAX_LEVEL},
    {UpgradeType::CriticalDamage, 10, 1'229'024, "1,560,165"},
    {UpgradeType::DamageBuffTime, 3, 153'537, "321,823"},
    {UpgradeType::DoubleAttackBufftime, 5, 677'515, "1,384,731"},
    {UpgradeType::AttackSpeedTime, 0, 90, "6,874"},
    {UpgradeType::BoostCount, 4, 7'056'641, "67,874,366"},
    {UpgradeType::BoostTime, 9, 5'738'905'289, MAX_LEVEL},
};

class UpgradeBuyTest : public UpgradeTest, public ::testing::WithParamInterface<BuyCase> {};

// Presses the same button twice, first with price - 1 gold and then with exactly the price, and
// compares the player data around both presses.
TEST_P(UpgradeBuyTest, OneGoldShortIsRefusedAndExactlyThePriceBuysOneLevel) {
    const BuyCase& c = GetParam();
    StartGame([&c](DataInfo& info) {
        info.upgradeLevel[At(c.type)] = c.level;
        info.gold = c.price - 1;
    });
    OpenMenu();
    EXPECT_EQ(Price(c.type), FormatGrouped(c.price));
    EXPECT_FALSE(Lit(c.type));
    // A full copy, not a reference: it is the yardstick for the refused press and, further down,
    // for the quest counts and the other levels.
    const DataInfo before = Data().dataInfo;
    const int32_t savesBefore = Data().SavesWritten();
    W().ClearAudioEvents();
    Buy(c.type);
    EXPECT_EQ(Played("CanNot"), 1);
    EXPECT_EQ(Played("SuccessUpgrade"), 0);
    EXPECT_EQ(RedToast(), "골드가 부족합니다");
    EXPECT_FALSE(BannerShown());
    EXPECT_EQ(Data().dataInfo, before) << "a refused purchase changes nothing";
    EXPECT_EQ(Data().SavesWritten(), savesBefore);

    // The red toast has to be gone before the second press, because an empty RedToast is expected
    // after it.
    Settle();
    Data().SetGold(1);  // gathered elsewhere; the next one-second refresh lights the row
    RunFor(1);
    EXPECT_TRUE(Lit(c.type));
    W().ClearAudioEvents();
    Buy(c.type);
    EXPECT_EQ(Played("SuccessUpgrade"), 1);
    EXPECT_EQ(Played("CanNot"), 0);
    EXPECT_EQ(RedToast(), "");
    EXPECT_EQ(Level(c.type), c.level + 1);
    EXPECT_EQ(Data().GetHaveGold(), 0);
    EXPECT_EQ(TextOf("GoldText"), "0");
    // The first counter rises with a purchase of whichever type, the second only when Power was
    // bought.
    EXPECT_EQ(Quest(QuestType::TargetUpgradeClear), before.questCount[static_cast<std::size_t>(ToIndex(QuestType::TargetUpgradeClear))] + 1);
    EXPECT_EQ(Quest(QuestType::TryUpgradeCount), before.questCount[static_cast<std::size_t>(ToIndex(QuestType::TryUpgradeCount))] + (c.type == UpgradeType::Power ? 1 : 0));
    EXPECT_GT(Data().SavesWritten(), savesBefore);
    // Catches a purchase that raises a neighbouring slot of the level array.
    for (UpgradeType other : {UpgradeType::Power, UpgradeType::Critical, UpgradeType::CriticalDamage,
                              UpgradeType::DamageBuffTime, UpgradeType::DoubleAttackBufftime,
                              UpgradeType::AttackSpeedTime, UpgradeType::BoostCount, UpgradeType::BoostTime})
        if (other != c.type) {
            EXPECT_EQ(Level(other), before.upgradeLevel[At(other)]) << "type " << ToIndex(other);
        }
    EXPECT_EQ(LevelLine(c.type), "Lv" + std::to_string(c.level + 1) + " " + std::string(DefineText::UPGRADE_NAME[At(c.type)]));
    EXPECT_EQ(Price(c.type), c.priceAfter);
    EXPECT_FALSE(Lit(c.type)) << "the gold is spent";
    EXPECT_TRUE(BannerShown());
}

INSTANTIATE_TEST_SUITE_P(EveryType, UpgradeBuyTest, ::testing::ValuesIn(PURCHASES));

TEST_F(UpgradeTest, PowerShowsTheDamageAfterThePurchaseAndThePriceOfTheNextLevel) {
    // 1,007 + 2,007 = 3,014 gold. The first purchase leaves 2,007, exactly the price shown at
    // level 2, so the row has to stay lit.
    StartGame([](DataInfo& info) { info.gold = PowerPrice(1) + PowerPrice(2); });
    OpenMenu();
    EXPECT_EQ(LevelLine(UpgradeType::Power), "Lv1 공격력");
    Buy(UpgradeType::Power);
    EXPECT_EQ(LevelLine(UpgradeType::Power), "Lv2 공격력");
    // At level 2 the value has moved on to 20, and the line now previews level 3 with 30.
    EXPECT_EQ(Status(UpgradeType::Power), std::string("20") + NEXT + "30" + END);
    EXPECT_EQ(Price(UpgradeType::Power), "2,007");
    EXPECT_TRUE(Lit(UpgradeType::Power)) << "what is left pays exactly for level 3";
    EXPECT_EQ(Data().LoadUpgradeDamage(), 20) << "the battle hits with the new level";
}

// Walks the row over its limit: at level 14 it still previews 20 %, at 15 it shows the bare value,
// and further taps get the max-level toast rather than the one about missing gold.
TEST_F(UpgradeTest, TheLastCriticalLevelClosesTheRowAndFurtherTapsAreRefusedAsMaxLevel) {
    StartGame([](DataInfo& info) {
        info.upgradeLevel[At(UpgradeType::Critical)] = 14;
        info.gold = 9'253'144'193;
    });
    OpenMenu();
    EXPECT_EQ(Status(UpgradeType::Critical), std::string("19 %") + NEXT + "20 %" + END);
    Buy(UpgradeType::Critical);
    EXPECT_EQ(Level(UpgradeType::Critical), 15);
    EXPECT_EQ(Data().GetHaveGold(), 0);
    EXPECT_TRUE(Row(UpgradeType::Critical).isMaxLevel);
    EXPECT_EQ(Price(UpgradeType::Critical), MAX_LEVEL);
    EXPECT_EQ(Status(UpgradeType::Critical), "20 %");
    EXPECT_EQ(LevelLine(UpgradeType::Critical), "Lv15 치명타 확률");

    Settle();
    GoldTo(9'000'000'000'000);  // no amount of gold reopens the row
    // A refresh has to run with the new gold, otherwise a grey button would only reflect the empty
    // purse of before.
    RunFor(1);
    EXPECT_FALSE(Lit(UpgradeType::Critical));
    W().ClearAudioEvents();
    // Settle at the end of each pass removes the toast and clears the sounds, so both passes can
    // expect exactly one refusal.
    for (int tap = 0; tap < 2; ++tap) {
        Buy(UpgradeType::Critical);
        EXPECT_EQ(Played("CanNot"), 1);
        EXPECT_EQ(RedToast(), "최고 레벨입니다");
        EXPECT_EQ(Level(UpgradeType::Critical), 15);
        EXPECT_EQ(Data().GetHaveGold(), 9'000'000'000'000);
        EXPECT_EQ(Price(UpgradeType::Critical), MAX_LEVEL);
        Settle();
    }
}

TEST_F(UpgradeTest, AFlagLeftFromTheLastRefreshBuysNothingOnceTheGoldIsGone) {
    StartGame([](DataInfo& info) { info.gold = PowerPrice(1); });
    OpenMenu();
    EXPECT_TRUE(Lit(UpgradeType::Power));
    // Leaves 1,006 of the 1,007 gold. No RunFor may stand between this and the press, or the
    // refresh would grey the row and the press would be an ordinary refusal.
    Data().SetGold(-1);  // spent between two refreshes
    W().ClearAudioEvents();
    Buy(UpgradeType::Power);
    EXPECT_EQ(Level(UpgradeType::Power), 1);
    EXPECT_EQ(Data().GetHaveGold(), PowerPrice(1) - 1);
    EXPECT_EQ(Played("CanNot"), 0) << "neither refused nor bought";
    EXPECT_EQ(Played("SuccessUpgrade"), 0);
    EXPECT_EQ(RedToast(), "");
    EXPECT_FALSE(Lit(UpgradeType::Power)) << "the click still refreshes the screen";
    W().ClearAudioEvents();
    // The previous click has refreshed the row, so this press takes the refusal path with its
    // sound and toast.
    Buy(UpgradeType::Power);
    EXPECT_EQ(Played("CanNot"), 1) << "now refused as not enough gold";
    EXPECT_EQ(RedToast(), "골드가 부족합니다");
}

// --- the badge ---

TEST_F(UpgradeTest, TheBadgeOnTheMenuButtonShowsWithinASecondOfAnythingBecomingAffordable) {
    StartGame();  // a new player's levels, no gold: the cheapest rows cost 90
    const GameObject& badge = Obj("UpgradeBadge");
    EXPECT_EQ(&badge.transform.Parent()->gameObject, &Obj("UpgradeMenuButton"));
    // The button is 200 x 68, so its corner lies at 100, 34 from the centre; 10 px in on both axes
    // gives 90, 24.
    EXPECT_EQ(badge.transform.LocalPosition().x, 90);  // top-right corner, 10 px in
    EXPECT_EQ(badge.transform.LocalPosition().y, 24);
    EXPECT_FALSE(upgrade->IsOpen());
    EXPECT_FALSE(BadgeShown());

    // 89 is one short of the cheapest price and 90 meets it exactly, so the pair pins down the
    // comparison.
    GoldTo(89);
    RunFor(1);
    EXPECT_FALSE(BadgeShown());
    GoldTo(90);
    RunFor(1);
    EXPECT_TRUE(BadgeShown()) << "the screen is closed; the one-second refresh still runs";
    // These six start at level 0 and cost 90 each, while Power starts at level 1. One affordable
    // row is enough for the badge.
    for (UpgradeType t : {UpgradeType::Critical, UpgradeType::DamageBuffTime, UpgradeType::DoubleAttackBufftime,
                          UpgradeType::AttackSpeedTime, UpgradeType::BoostCount, UpgradeType::BoostTime})
        EXPECT_TRUE(Lit(t)) << "type " << ToIndex(t);
    EXPECT_FALSE(Lit(UpgradeType::Power)) << "level 1 costs 1,007";
    EXPECT_FALSE(Lit(UpgradeType::CriticalDamage)) << "its first level costs 420";

    // The refresh has to take the badge away again, not only put it up.
    GoldTo(0);
    RunFor(1);
    EXPECT_FALSE(BadgeShown());
}

TEST_F(UpgradeTest, RowsAtTheirLimitNeverShowTheBadgeWhateverTheGold) {
    StartGame([](DataInfo& info) {
        // Indexed by upgrade type. The first eight entries are the limits of the eight rows, from
        // 999 for Power to 10 for BoostTime.
        info.upgradeLevel = {999, 15, 50, 20, 20, 20, 10, 10, 0, 0};
        info.gold = 9'000'000'000'000;
    });
    RunFor(1);
    EXPECT_FALSE(BadgeShown());
    for (const UpgradePanel* row : upgrade->upgradePanelList) EXPECT_TRUE(row->isMaxLevel);
}

// --- the banner ---

TEST_F(UpgradeTest, TheBannerShowsForAThirdOfASecondAndSwallowsTouchesMeanwhile) {
    // Enough for the first level of BoostCount and of BoostTime at 90 each, so the swallowed press
    // below cannot be explained by missing gold.
    StartGame([](DataInfo& info) { info.gold = 2 * 90; });
    OpenMenu();
    EXPECT_FALSE(BannerShown());
    Buy(UpgradeType::BoostCount);
    EXPECT_EQ(Level(UpgradeType::BoostCount), 1);
    EXPECT_TRUE(BannerShown());
    EXPECT_TRUE(banner->isCasting);
    EXPECT_EQ(TextOf("UpgradeCastingMessage"), "업그레이드 성공!!");
    EXPECT_EQ(Obj("UpgradeCastingMessage").GetComponent<Text>()->color, Color::Yellow());

    W().ClearAudioEvents();
    Buy(UpgradeType::BoostTime);  // lands on the banner, not on the row beneath
    EXPECT_EQ(Level(UpgradeType::BoostTime), 0);
    EXPECT_EQ(Played("CanNot") + Played("SuccessUpgrade"), 0);
    EXPECT_TRUE(BannerShown()) << "two frames after the purchase";

    // The two waits bracket the 0.3 s: together with the frames of the presses the first ends
    // before it and the second after it. A longer first wait would run past the end of the banner.
    RunFor(0.12);
    EXPECT_TRUE(BannerShown()) << "about 0.2 s after the purchase";
    RunFor(0.15);
    EXPECT_FALSE(BannerShown()) << "past 0.3 s after the purchase";
    EXPECT_FALSE(banner->isCasting);
    EXPECT_EQ(Obj("UpgradeCasting").GetComponent<CanvasGroup>()->alpha, 0);

    // The same tap as the swallowed one now reaches its row and spends the remaining 90 gold.
    Buy(UpgradeType::BoostTime);
    EXPECT_EQ(Level(UpgradeType::BoostTime), 1);
    EXPECT_EQ(Data().GetHaveGold(), 0);
}

// --- opening and closing ---

TEST_F(UpgradeTest, OpeningScrollsBackRefreshesAndClosingLetsTouchesThrough) {
    StartGame();
    Transform& content = Obj("UpgradeContent").transform;
    const float start = content.LocalPosition().x;
    EXPECT_EQ(upgrade->resetPosition, start);
    // Moves the content away from its start, so that finding it back there after opening proves
    // the reset.
    content.SetLocalPosition({start - 300, 0, 0});  // scrolled sideways last time
    GoldTo(PowerPrice(1));  // just now: no one-second refresh has seen it
    W().ClearAudioEvents();
    OpenMenu();
    EXPECT_TRUE(upgrade->IsOpen());
    EXPECT_EQ(Played("UIClick"), 1);
    EXPECT_EQ(content.LocalPosition().x, start);
    EXPECT_TRUE(Lit(UpgradeType::Power)) << "opening refreshes the rows";
    EXPECT_TRUE(BadgeShown());

    PressButton("UpgradeCloseButton");
    EXPECT_FALSE(upgrade->IsOpen());
    EXPECT_EQ(Obj("UpgradeMenu").GetComponent<CanvasGroup>()->alpha, 0);
    EXPECT_EQ(Played("CloseUI"), 1);
    Buy(UpgradeType::Power);  // where the button was: the closed screen takes no touch
    // The gold still covers the price, so an unchanged level means the touch itself was not taken.
    EXPECT_EQ(Level(UpgradeType::Power), 1);
    EXPECT_EQ(Data().GetHaveGold(), PowerPrice(1));
}

// --- the one-second refresh ---

TEST_F(UpgradeTest, TheOneSecondRefreshAllocatesNothingWithTheScreenOpenOrClosed) {
    StartGame([](DataInfo& info) {
        // In type order: Power 37, Critical 14, critical damage at its limit of 50, the buff times
        // 3, 0 and 19, boost count at its limit of 10 and boost time 3.
        info.upgradeLevel = {37, 14, 50, 3, 0, 19, 10, 3, 0, 0};  // rows below, at and one short of their limit
        info.gold = 100'000;
    });
    RunFor(1);  // the first refreshes have given every text its length
    // Only the plain running time is counted. Opening the screen and changing the gold stay
    // outside both stretches, as does the warm-up second before each.
    AllocationCounter::Start();
    RunFor(3);
    const long closed = AllocationCounter::Stop();
    OpenMenu();
    // Power at level 37 costs 37,007 and turns grey, while the gold buff time at level 0 costs 90
    // and stays lit.
    GoldTo(100);  // the tints change, the texts do not
    RunFor(1);
    AllocationCounter::Start();
    RunFor(3);
    const long open = AllocationCounter::Stop();
    // Compared only after both stretches have ended, so the assertions add nothing to the counts.
    EXPECT_EQ(closed, 0);
    EXPECT_EQ(open, 0);
    EXPECT_FALSE(Lit(UpgradeType::Power)) << "the stretch ran the refresh";
    EXPECT_TRUE(Lit(UpgradeType::DoubleAttackBufftime));
}

// --- the value texts ---

TEST(UpgradeValueTextTest, FloatsReadInTheirShortestFormWithAtMostSevenDigits) {
    struct Case {
        float value;
        const char* text;
    };
    // The last entry has eight digits: 12345678 is rounded to seven and moves to exponent form,
    // while the seven digits of 1234567 still read plainly.
    const Case cases[] = {
        {10.25f, "10.25"}, {10.75f, "10.75"}, {20.0f, "20"},          {11.0f, "11"},
        {0.0f, "0"},       {-2.5f, "-2.5"},   {1.0f / 3, "0.3333333"}, {1234567.0f, "1234567"},
        {1200.0f, "1200"}, {0.1f, "0.1"},     {123456.7f, "123456.7"}, {12345678.0f, "1.234568e+07"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatShortest(c.value), c.text) << c.value;
    // Boost time in single precision, level by level: 3, 3.1 ... 3.9, 4.
    for (int32_t level = 0; level <= 10; ++level) {
        // Whole numbers drop the decimal point, hence the special cases for both ends of the
        // range.
        const std::string expected = level == 10 ? "4" : level == 0 ? "3" : "3." + std::to_string(level);
        // The sum has to be formed in float, as its rounding error is what the seven-digit limit
        // must hide: level 3 gives a float slightly off 3.3 that still reads 3.3.
        EXPECT_EQ(FormatShortest(static_cast<float>(level) * 0.1f + 3), expected) << "level " << level;
    }
}

}  // namespace
}  // namespace bh::test
