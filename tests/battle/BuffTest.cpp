// The buff bar as the player uses it: panels started by touch with their length, label and fill,
// time that stands still while the battle is paused, the battle flags and the speed buff's attack
// interval, buying items in the item shop, the auto-skill toggle and the bought buff-time upgrades.
#include <sstream>
#include <vector>

#include "BattleFixture.h"
#include "battle/AutoSkillManager.h"
#include "battle/Buff.h"
#include "battle/BuffPanel.h"
#include "core/DefineText.h"
#include "scenes/BuffObjects.h"
#include "scenes/MenuObjects.h"
#include "ui/ItemShop.h"

namespace bh::test {
namespace {

// One step of play, 0.025 s. It is also the usual tolerance for measured lengths, since a buff can
// only be seen to end on a frame.
constexpr double FRAME = World::FIXED_FRAME_TIME;

// Runs a battle with the buff bar and shop menu attached, presses their buttons and compares the
// panels, battle flags, item counts, quests and save. A test prepares the save and monster table
// first, then calls StartWithBuffs; the helpers that reach panels or player data need the battle
// it creates.
class BuffTest : public BattleTest {
protected:
    // A running battle with the shop menu (which shows the auto-skill toggle) and the buff objects,
    // built into the game scene as the scene builder does.
    void StartWithBuffs(const std::function<void(DataInfo&)>& edit = {}) {
        // The edited player is written to the save before the world is built on it, so the battle
        // starts with those items, levels and monster.
        SavePlayer(*save, assets, edit);
        game = std::make_unique<BattleWorld>(*save, assets);
        UIManager& ui = game->Ui();
        // The menu, the buff objects and the bar must be in place before Start, which brings up
        // the panels' names and counts and the auto-skill toggle.
        ui.menuPanels[ToIndex(UIMenuType::Shop)] = &BuildShopMenu(W(), game->refs);
        BuildBuffObjects(W(), game->refs);
        ui.buffPanel = W().Find("BuffBar");
        ASSERT_TRUE(game->Start());
        // Drops the sounds made during start-up, so that Played counts from the first action of
        // the test.
        W().ClearAudioEvents();
    }

    // Monster `index` gets a buff bonus of `percent` in the monster table the game reads.
    void GiveBuffBonus(int32_t index, int32_t percent) {
        // Counted from 0, so this is the thirteenth cell of a row. The row must have at least that
        // many cells, as the write below is not bounds-checked.
        constexpr int BUFF_BONUS_COLUMN = 12;
        // A reference, so the assignment at the end changes the table inside assets. That has to
        // happen before StartWithBuffs builds the world from assets.
        std::string& table = assets.textResources.at("MonsterInfo");
        std::istringstream in(table);
        std::string out, line;
        // The comma makes the match exact: "2," finds row 2 but not row 20.
        const std::string prefix = std::to_string(index) + ",";
        while (std::getline(in, line)) {
            if (line.starts_with(prefix)) {
                std::vector<std::string> cells;
                std::stringstream cellsIn(line);
                // Splits at plain commas, with no regard for quotes. An empty cell at the very end
                // of a row would be lost, because getline reports nothing after the last comma.
                for (std::string cell; std::getline(cellsIn, cell, ',');) cells.push_back(cell);
                cells[BUFF_BONUS_COLUMN] = std::to_string(percent);
                line.clear();
                for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? "," : "") + cells[i];
            }
            // getline strips the newline, so it is put back here; the last row gets one even if it
            // had none.
            out += line + "\n";
        }
        table = out;
    }

    // Panels are looked up by the number of the buff type through the Buff singleton, so this is
    // valid only once the battle has been started.
    BuffPanel& Panel(BuffType type) { return *Buff::Instance()->panels[static_cast<std::size_t>(ToIndex(type))]; }
    static std::string PanelName(BuffType type) {
        // The order must follow BuffType. The type called DoubleBuff is the gold buff, hence the
        // differing name in the middle.
        constexpr const char* NAMES[] = {"DamageBuffPanel", "GoldBuffPanel", "SpeedBuffPanel"};
        return NAMES[ToIndex(type)];
    }
    void PressPanel(BuffType type) { PressButton(PanelName(type)); }
    const std::string& NameLabel(BuffType type) { return Panel(type).nameText->text; }
    const std::string& CountLabel(BuffType type) { return Panel(type).costText->text; }
    DataInfo& Info() { return game->Data().dataInfo; }
    static const char* ItemKey(BuffType type) {
        constexpr const char* KEYS[] = {"itemDamage", "itemGold", "itemSpeed"};
        return KEYS[ToIndex(type)];
    }
    int Count(BuffType type) { return game->Data().CheckItemCount(type); }
    int Quest(QuestType type) { return Info().questCount[ToIndex(type)]; }

    int Played(std::string_view clip) const {
        int n = 0;
        // Events without a clip are passed over. The && binds tighter than the ?:, so the null
        // check guards the name comparison.
        for (const AudioEvent& e : game->world.AudioEvents()) n += e.clip && e.clip->name == clip ? 1 : 0;
        return n;
    }

    // Seconds of play until the buff of `type` has ended.
    double SecondsUntilIdle(BuffType type, double limit = 40) {
        const double start = W().Time();
        // The default limit of 40 s is about 1600 frames, well above the longest buff tested here
        // (23.625 s). If it runs out the test fails, and the returned time is merely the limit.
        EXPECT_TRUE(FramesUntil([&] { return !Panel(type).isBuff; }, static_cast<int>(limit / FRAME)));
        return W().Time() - start;
    }

    AutoSkillManager& AutoSkill() { return *AutoSkillManager::Instance(); }
    // The repeating check is scheduled on the controller under this name, not on the auto-skill
    // object, so the controller is the one to ask.
    bool CheckRepeating() { return game->Controller().IsInvoking("CheckAutoSkill"); }
};

// What sets one kind of buff apart, so that a test can run the same steps for all three. The flag
// is a pointer to member, read as game->Battle().*k.flag.
struct Kind {
    BuffType type;
    const char* name;
    const char* sound;
    UpgradeType upgrade;
    float baseSeconds;
    bool BattleManager::*flag;
};
// Rows must stay in BuffType order, because one test picks its row with KINDS[ToIndex(type)]. The
// base seconds are the lengths at upgrade level 0 without a monster bonus.
const Kind KINDS[] = {
    {BuffType::DamageBuff, "공격", "DamageBuff", UpgradeType::DamageBuffTime, 10, &BattleManager::isBuffDamage},
    {BuffType::DoubleBuff, "골드", "DoubleBuff", UpgradeType::DoubleAttackBufftime, 20, &BattleManager::isBuffGold},
    {BuffType::SpeedBuff, "속도", "SpeedBuff", UpgradeType::AttackSpeedTime, 15, &BattleManager::isBuffSpeed},
};

void GiveEachItem(DataInfo& info, int32_t count) { info.itemDamage = info.itemGold = info.itemSpeed = count; }

// --- the panels ---

TEST_F(BuffTest, PanelsShowTheirNamesAndCountsFromStartUp) {
    StartWithBuffs([](DataInfo& info) {
        info.itemDamage = 3;
        info.itemGold = 0;
        info.itemSpeed = 12;
    });
    EXPECT_EQ(NameLabel(BuffType::DamageBuff), "공격");
    EXPECT_EQ(NameLabel(BuffType::DoubleBuff), "골드");
    EXPECT_EQ(NameLabel(BuffType::SpeedBuff), "속도");
    EXPECT_EQ(CountLabel(BuffType::DamageBuff), "3");
    EXPECT_EQ(CountLabel(BuffType::DoubleBuff), "0");
    EXPECT_EQ(CountLabel(BuffType::SpeedBuff), "12");
    // An idle panel shows a full bar, just as one whose buff has ended does.
    for (const Kind& k : KINDS) EXPECT_EQ(Panel(k.type).fillImage->fillAmount, 1) << k.name;
    EXPECT_TRUE(Shown("BuffBar"));
    game->Ui().ActiveBuffPanel(false);
    EXPECT_FALSE(Shown("BuffBar"));
}

TEST_F(BuffTest, APressUsesOneItemForTheBuffsLengthWithItsSoundFlagAndSave) {
    struct Case {
        BuffType type;
        int32_t level;
        int32_t buffBonus;  // percent, of the monster in play
        float seconds;
    };
    // Length is (base + 0.25 s x level) x (1 + bonus / 100). Level 20 of the damage buff gives 10
    // + 5 = 15 s; level 3 of the speed buff with a 50 % bonus gives 15.75 x 1.5 = 23.625 s.
    const Case cases[] = {
        {BuffType::DamageBuff, 0, 0, 10},
        {BuffType::DoubleBuff, 0, 0, 20},
        {BuffType::SpeedBuff, 0, 0, 15},
        {BuffType::DamageBuff, 20, 0, 15},              // the highest level adds 5 s
        {BuffType::SpeedBuff, 3, 50, (15 + 0.75f) * 1.5f},  // the bonus scales the upgrade too
    };
    for (const Case& c : cases) {
        const Kind& k = KINDS[ToIndex(c.type)];
        SCOPED_TRACE(std::string(k.name) + " level " + std::to_string(c.level) + " bonus " + std::to_string(c.buffBonus));
        save = SaveStore::OpenInMemory();
        // GiveBuffBonus edits the table in place, so the assets are loaded afresh as well as the
        // save; otherwise the last case's bonus would still be in them.
        assets = BattleAssets();
        GiveBuffBonus(2, c.buffBonus);
        StartWithBuffs([&](DataInfo& info) {
            GiveEachItem(info, 2);
            info.upgradeLevel[ToIndex(k.upgrade)] = c.level;
            info.monsterIndex = 2;
            info.haveMonsterDic[2] = 0;
        });
        PressPanel(c.type);
        EXPECT_TRUE(Panel(c.type).isBuff);
        EXPECT_FLOAT_EQ(Panel(c.type).maxTime, c.seconds);
        EXPECT_EQ(Played(k.sound), 1);
        EXPECT_EQ(Count(c.type), 1);
        EXPECT_EQ(CountLabel(c.type), "1");
        for (const Kind& other : KINDS)
            if (other.type != c.type) {
                EXPECT_EQ(Count(other.type), 2) << "only this kind's item is used";
            }
        EXPECT_EQ(Quest(QuestType::UseBuffCount), 1);
        EXPECT_EQ(save->GetInt(ItemKey(c.type)), 1) << "saved at once";
        EXPECT_TRUE(game->Battle().*k.flag);

        // The click frame already counted; the buff ends within a frame of its length.
        EXPECT_NEAR(SecondsUntilIdle(c.type) + FRAME, c.seconds, FRAME + 1e-3);
        // Flag, name and fill go back together when the buff ends; a flag left set would keep the
        // effect going with an idle panel.
        EXPECT_FALSE(game->Battle().*k.flag);
        EXPECT_EQ(NameLabel(c.type), k.name);
        EXPECT_EQ(Panel(c.type).fillImage->fillAmount, 1);
        game.reset();
    }
}

TEST_F(BuffTest, AFifteenSecondDamageBuffCountsDownItsLabelAndFill) {
    // Monster 2 with a 50 % buff bonus: (10 + 0) x 1.5 = 15 s.
    GiveBuffBonus(2, 50);
    StartWithBuffs([](DataInfo& info) {
        info.itemDamage = 1;
        info.monsterIndex = 2;
        info.haveMonsterDic[2] = 0;
    });
    BuffPanel& panel = Panel(BuffType::DamageBuff);
    PressPanel(BuffType::DamageBuff);
    EXPECT_FLOAT_EQ(panel.maxTime, 15);
    // The frame of the press has already counted, so 14.975 s are left, which one decimal place
    // shows as 15.0.
    EXPECT_EQ(NameLabel(BuffType::DamageBuff), "15.0 초");
    // That first frame is taken off here: 15 - 0.025 - 7.475 leaves exactly 7.5 s and half the
    // bar.
    RunFor(7.5 - FRAME);
    EXPECT_EQ(NameLabel(BuffType::DamageBuff), "7.5 초");
    EXPECT_NEAR(panel.fillImage->fillAmount, 0.5f, 1e-4);
    std::string lastLabel;
    // The label is read before the step, so lastLabel ends up as the last one shown while the buff
    // was still on. The 60 s bound stops the loop if the buff does not end.
    while (panel.isBuff && W().Time() < 60) {
        lastLabel = NameLabel(BuffType::DamageBuff);
        Frame();
    }
    EXPECT_EQ(lastLabel, "0.0 초");
    EXPECT_EQ(NameLabel(BuffType::DamageBuff), "공격");
    EXPECT_EQ(panel.fillImage->fillAmount, 1);
}

TEST_F(BuffTest, WithoutAnItemOrWhileItRunsAPressDoesNothing) {
    // Gold items only: the damage press is refused for want of an item, the second gold press
    // because the buff is already running, although an item is left.
    StartWithBuffs([](DataInfo& info) { info.itemGold = 2; });
    PressPanel(BuffType::DamageBuff);
    EXPECT_FALSE(Panel(BuffType::DamageBuff).isBuff);
    EXPECT_FALSE(game->Battle().isBuffDamage);
    EXPECT_EQ(Count(BuffType::DamageBuff), 0);
    EXPECT_EQ(Quest(QuestType::UseBuffCount), 0);
    EXPECT_EQ(Played("DamageBuff"), 0);
    EXPECT_FALSE(Shown("WarningRed")) << "refused silently";
    EXPECT_FALSE(Shown("WarningYellow"));

    PressPanel(BuffType::DoubleBuff);
    RunFor(1);
    const float left = Panel(BuffType::DoubleBuff).time;
    PressPanel(BuffType::DoubleBuff);
    EXPECT_EQ(Count(BuffType::DoubleBuff), 1) << "a running buff uses no second item";
    EXPECT_EQ(Quest(QuestType::UseBuffCount), 1);
    // A restart would have put the time back to about 20 s, above the value taken before the
    // press.
    EXPECT_LT(Panel(BuffType::DoubleBuff).time, left) << "and does not start over";
    EXPECT_EQ(Played("DoubleBuff"), 1);
}

TEST_F(BuffTest, BuffTimeStandsStillWhileTheBattleIsPaused) {
    struct Case {
        const char* name;
        std::function<void()> pause;
        std::function<void()> resume;
    };
    // The lambdas capture this and look up game when they are called, so they act on the battle of
    // the current pass even though the list is built before any battle exists.
    const Case cases[] = {
        {"a fade to black", [this] { game->Ui().FadeIn(0.5f); }, [this] { game->Ui().FadeOut(0.5f); }},
        {"the boss reward popup",
         [this] {
             game->Battle().WaveIndex(9);
             game->Army().SetArmy(game->Battle().SetEnemyHp());
             game->Army().CurrentHp(0);
         },
         [this] { PressButton("BossRewardButton"); }},
        {"the battle not playing", [this] { game->Controller().IsGamePlaying = false; },
         [this] { game->Controller().IsGamePlaying = true; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        save = SaveStore::OpenInMemory();
        StartWithBuffs([](DataInfo& info) { info.itemDamage = 1; });
        BuffPanel& panel = Panel(BuffType::DamageBuff);
        PressPanel(BuffType::DamageBuff);
        RunFor(1);
        c.pause();
        // Gives the pause one frame to take hold, so that the value kept below is already the
        // frozen one.
        Frame();
        ASSERT_FALSE(game->Controller().IsBattleRunning());
        const float before = panel.time;
        const std::string label = NameLabel(BuffType::DamageBuff);
        RunFor(3);
        EXPECT_EQ(panel.time, before);
        EXPECT_EQ(NameLabel(BuffType::DamageBuff), label);
        EXPECT_TRUE(panel.isBuff);
        EXPECT_TRUE(game->Battle().isBuffDamage);

        c.resume();
        ASSERT_TRUE(game->Controller().IsBattleRunning());
        // Read again after resuming, because pressing the reward button can itself take play time;
        // the second measured next then starts from the right value.
        const float resumed = panel.time;
        RunFor(1);
        EXPECT_NEAR(resumed - panel.time, 1.0f, 1e-3) << "and runs on where it stopped";
        game.reset();
    }
}

TEST_F(BuffTest, TheBossRewardsItemsShowOnThePanelsOnceTheRewardIsTaken) {
    StartWithBuffs();
    game->Battle().basicDropDiamond = 100;  // the reward is always items
    game->Battle().WaveIndex(9);
    game->Army().SetArmy(game->Battle().SetEnemyHp());
    game->Army().CurrentHp(0);
    RunFor(0.5);
    // The death has already credited the items, but the labels are not refreshed until the reward
    // is taken.
    for (const Kind& k : KINDS) EXPECT_EQ(CountLabel(k.type), "0") << k.name;
    PressButton("BossRewardButton");
    int shown = 0;
    for (const Kind& k : KINDS) {
        EXPECT_EQ(CountLabel(k.type), std::to_string(Count(k.type))) << k.name;
        shown += Count(k.type);
    }
    // Which kind drops is random, so the test checks the sum over the three panels: a boss pays
    // two items of one kind.
    EXPECT_EQ(shown, 2);
}

// --- the speed buff and the automatic attack ---

TEST_F(BuffTest, TheSpeedBuffSetsTheAutomaticAttackIntervalAndRestoresIt) {
    // The buff halves the 0.25 s interval when the automatic attack is on. When it is off, the
    // buff itself brings automatic attacks at 0.25 s and takes them away again at its end.
    struct Case {
        bool autoAttack;
        int framesDuring;  // between two attacks while the buff runs
        int framesAfter;   // 0: no automatic attacks after it
    };
    // 0.125 s is 5 frames, 0.25 s is 10.
    for (const Case& c : {Case{true, 5, 10}, Case{false, 10, 0}}) {
        SCOPED_TRACE(c.autoAttack ? "automatic attack on" : "automatic attack off");
        save = SaveStore::OpenInMemory();
        StartWithBuffs([](DataInfo& info) { info.itemSpeed = 1; });
        // An army that cannot be killed within the test keeps the attacks coming without a break
        // between waves.
        game->Army().maxHp = game->Army().currentHp = 1'000'000'000;
        if (c.autoAttack) PressButton("AutoAttackButton");
        ASSERT_EQ(game->Battle().IsAutoAttack(), c.autoAttack);

        // The frames between successive attacks over `seconds`.
        auto gaps = [&](double seconds) {
            std::vector<int> out;
            int last = Attacks(), since = 0;
            bool seenOne = false;
            for (int i = 0; i < static_cast<int>(seconds / FRAME); ++i) {
                Frame();
                ++since;
                // On a frame without an attack only the frame counter grows; it is reset when an
                // attack is seen, so it holds the distance to the previous one.
                if (Attacks() == last) continue;
                EXPECT_EQ(Attacks(), last + 1);
                // The first attack seen only starts the measuring. The frames before it are a
                // cut-off interval and would spoil the comparison.
                if (seenOne) out.push_back(since);
                seenOne = true;
                since = 0;
                last = Attacks();
            }
            return out;
        };

        PressPanel(BuffType::SpeedBuff);
        EXPECT_FLOAT_EQ(game->Battle().commonSpeed, c.autoAttack ? 0.125f : 0.25f);
        const std::vector<int> during = gaps(3);
        // Compares every gap with the expected one by building a list of equal length. An empty
        // list would pass, which is why the next line also demands a minimum number.
        EXPECT_EQ(during, std::vector<int>(during.size(), c.framesDuring));
        // 3 s hold 24 intervals of 5 frames or 12 of 10 frames; two are allowed to go missing at
        // the edges, so about 22 or 10 gaps are required.
        EXPECT_GE(during.size(), static_cast<std::size_t>(3 / (c.framesDuring * FRAME)) - 2);

        SecondsUntilIdle(BuffType::SpeedBuff);
        EXPECT_FALSE(game->Battle().IsBuffSpeed());
        // Counted only after the buff has run out, so the attacks made during it do not enter the
        // difference.
        const int before = Attacks();
        const std::vector<int> after = gaps(3);
        if (c.framesAfter == 0) {
            // One attack is tolerated, as it may still be under way when the buff ends.
            EXPECT_LE(Attacks() - before, 1) << "automatic attacks stop with the buff";
        } else {
            EXPECT_FLOAT_EQ(game->Battle().commonSpeed, 0.25f);
            EXPECT_EQ(after, std::vector<int>(after.size(), c.framesAfter));
            EXPECT_GE(after.size(), 9u);
        }
        game.reset();
    }
}

// --- the item shop ---

TEST_F(BuffTest, TheItemShopSellsOneItemForTenDiamonds) {
    struct Case {
        BuffType type;
        const char* button;
        int64_t diamonds;
        bool sold;
    };
    // The price is 10 diamonds: exactly 10 is enough, 9 is not, and 25 leaves 15 because one press
    // buys one item.
    const Case cases[] = {
        {BuffType::DamageBuff, "DamageBuffBuyButton", 10, true},
        {BuffType::DoubleBuff, "GoldBuffBuyButton", 10, true},
        {BuffType::SpeedBuff, "SpeedBuffBuyButton", 25, true},
        {BuffType::DamageBuff, "DamageBuffBuyButton", 9, false},
        {BuffType::SpeedBuff, "SpeedBuffBuyButton", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.button) + " with " + std::to_string(c.diamonds));
        save = SaveStore::OpenInMemory();
        StartWithBuffs([&](DataInfo& info) { info.diamond = c.diamonds; });
        PressButton("ItemShopButton");
        ASSERT_TRUE(Obj("ItemShopMenu").GetComponent<ItemShop>()->IsOpen());
        // Taken after the shop has been opened, so that the refused purchase alone is judged by
        // whether it wrote a save.
        const int savesBefore = game->Data().SavesWritten();
        PressButton(c.button);

        const int64_t left = c.sold ? c.diamonds - 10 : c.diamonds;
        EXPECT_EQ(game->Data().GetHaveDiamond(), left);
        EXPECT_EQ(Count(c.type), c.sold ? 1 : 0);
        EXPECT_EQ(CountLabel(c.type), c.sold ? "1" : "0");
        // The Buy trigger goes to the bar panel of the bought kind, so a sale is visible there as
        // well as in the count.
        EXPECT_EQ(Panel(c.type).anim->TriggerCount("Buy"), c.sold ? 1 : 0);
        EXPECT_EQ(Played("BuyPotion"), c.sold ? 1 : 0);
        EXPECT_EQ(Shown("WarningRed"), !c.sold);
        if (c.sold) {
            EXPECT_EQ(save->GetLong("diamond"), left) << "saved at once";
            EXPECT_EQ(save->GetInt(ItemKey(c.type)), 1);
            EXPECT_EQ(Obj("DiamondText").GetComponent<Text>()->text, std::to_string(left));
        } else {
            EXPECT_EQ(TextOf("WarningRedText"), DefineText::WARNING_TEXT[ToIndex(WarningType::NotEnoughDiamond)]);
            EXPECT_EQ(game->Data().SavesWritten(), savesBefore);
        }
        for (const Kind& k : KINDS)
            if (k.type != c.type) {
                EXPECT_EQ(Count(k.type), 0);
            }

        PressButton("ItemShopMenuCloseButton");
        EXPECT_FALSE(Obj("ItemShopMenu").GetComponent<ItemShop>()->IsOpen());
        game.reset();
    }
}

// --- the auto skill ---

TEST_F(BuffTest, TheShopShowsTheAutoSkillToggleAtStartUpAndItStartsOff) {
    StartWithBuffs();
    const CanvasGroup& group = *Obj("AutoSkillButton").GetComponent<CanvasGroup>();
    EXPECT_EQ(group.alpha, 1);
    EXPECT_TRUE(group.BlocksRaycasts());
    EXPECT_EQ(TextOf("AutoSkillText"), "OFF");
    EXPECT_FALSE(AutoSkill().isAutoSkill);

    PressButton("AutoSkillButton");
    EXPECT_TRUE(AutoSkill().isAutoSkill);
    EXPECT_EQ(TextOf("AutoSkillText"), "ON");
    EXPECT_EQ(AutoSkill().onOffColor->sprite, W().GetSprite("Toggle_On"));
    // The toggle and the repeating check have to change together: a check left running after
    // switching off would go on using items.
    EXPECT_TRUE(CheckRepeating());

    PressButton("AutoSkillButton");
    EXPECT_FALSE(AutoSkill().isAutoSkill);
    EXPECT_EQ(TextOf("AutoSkillText"), "OFF");
    EXPECT_EQ(AutoSkill().onOffColor->sprite, W().GetSprite("Toggle_Off"));
    EXPECT_FALSE(CheckRepeating());
}

TEST_F(BuffTest, TheAutoSkillUsesTheLastItemThenSwitchesItselfOff) {
    StartWithBuffs([](DataInfo& info) { info.itemDamage = 1; });
    PressButton("AutoSkillButton");
    RunFor(0.1);  // the first check comes 0.1 s after the toggle
    EXPECT_TRUE(Panel(BuffType::DamageBuff).isBuff);
    EXPECT_EQ(Count(BuffType::DamageBuff), 0);
    EXPECT_EQ(Quest(QuestType::UseBuffCount), 1);
    // Two flips cancel each other out, so the toggle still reads on although no item is left.
    EXPECT_TRUE(AutoSkill().isAutoSkill) << "the other two panels flipped it off and on again";

    // That double flip restarted the repeating check; the next one finds nothing and stops it.
    RunFor(0.1);
    EXPECT_FALSE(AutoSkill().isAutoSkill);
    EXPECT_EQ(TextOf("AutoSkillText"), "OFF");
    EXPECT_FALSE(CheckRepeating());
    EXPECT_TRUE(Panel(BuffType::DamageBuff).isBuff) << "the running buff goes on";
}

TEST_F(BuffTest, TheAutoSkillChecksEverySecondAndRestartsABuffThatEnded) {
    StartWithBuffs([](DataInfo& info) {
        info.itemDamage = 2;
        info.itemGold = 1;
    });
    PressButton("AutoSkillButton");
    const double toggled = W().Time();
    RunFor(0.1);
    EXPECT_TRUE(Panel(BuffType::DamageBuff).isBuff);
    EXPECT_TRUE(Panel(BuffType::DoubleBuff).isBuff);
    EXPECT_FALSE(Panel(BuffType::SpeedBuff).isBuff) << "no speed item";
    EXPECT_EQ(Count(BuffType::DamageBuff), 1);
    EXPECT_EQ(Count(BuffType::DoubleBuff), 0);

    // The checks while both run use nothing; the damage buff ends about 10 s in, and the next
    // whole-second check (at 11.1 s) starts it again with the last item.
    RunFor(9.5);
    // This is 9.6 s after the toggle. The checks at 1.1 s, 2.1 s and so on met running buffs, so
    // one damage item is still there.
    EXPECT_EQ(Count(BuffType::DamageBuff), 1);
    EXPECT_TRUE(FramesUntil([&] { return !Panel(BuffType::DamageBuff).isBuff; }, 100));
    // 100 frames are 2.5 s, enough for the wait of up to one second until the next check.
    EXPECT_TRUE(FramesUntil([&] { return Panel(BuffType::DamageBuff).isBuff; }, 100));
    // Half a frame of tolerance pins the restart to one particular frame: checks fall at 0.1 s
    // plus whole seconds, so 11.1 s is the eleventh repeat.
    EXPECT_NEAR(W().Time() - toggled, 11.1, FRAME / 2);
    EXPECT_EQ(Count(BuffType::DamageBuff), 0);
    // Two uses of the damage buff and one of the gold buff.
    EXPECT_EQ(Quest(QuestType::UseBuffCount), 3);
    EXPECT_TRUE(AutoSkill().isAutoSkill);
    // Using the last item restarts the repeating check, so the next one comes 0.1 s later and not
    // after a full second.
    RunFor(0.1);
    EXPECT_FALSE(AutoSkill().isAutoSkill) << "no item of any kind is left";
    EXPECT_FALSE(CheckRepeating());
    // The gold buff started at 0.1 s and lasts 20 s, so at about 11.2 s it is still running;
    // switching off does not cut it short.
    EXPECT_TRUE(Panel(BuffType::DoubleBuff).isBuff);
}

TEST_F(BuffTest, SwitchedOffTheAutoSkillUsesNothing) {
    StartWithBuffs([](DataInfo& info) { GiveEachItem(info, 1); });
    PressButton("AutoSkillButton");
    PressButton("AutoSkillButton");
    // Long enough for the checks at 0.1 s, 1.1 s and 2.1 s, had the second press not cancelled
    // them.
    RunFor(3);
    for (const Kind& k : KINDS) {
        EXPECT_FALSE(Panel(k.type).isBuff) << k.name;
        EXPECT_EQ(Count(k.type), 1) << k.name;
    }
}

// --- bought buff-time upgrades ---

TEST_F(BuffTest, ABoughtBuffTimeRaisesTheLevelForTheNextStartOnly) {
    for (const Kind& k : KINDS) {
        SCOPED_TRACE(k.name);
        save = SaveStore::OpenInMemory();
        // Two items are needed: one for the buff that is running during the upgrade, one for the
        // start after it.
        StartWithBuffs([](DataInfo& info) { GiveEachItem(info, 2); });
        PressPanel(k.type);
        const int32_t level = Info().upgradeLevel[ToIndex(k.upgrade)];
        // The quest count is read beforehand because only its increase by one matters, whatever it
        // starts from.
        const int32_t targetClear = Quest(QuestType::TargetUpgradeClear);

        game->Battle().Upgrade(k.upgrade);  // what the upgrade menu calls once the price is paid
        EXPECT_EQ(Info().upgradeLevel[ToIndex(k.upgrade)], level + 1);
        EXPECT_EQ(Quest(QuestType::UpgradeBuffCount), 1);
        EXPECT_EQ(Quest(QuestType::TargetUpgradeClear), targetClear + 1);
        EXPECT_EQ(save->GetIntArray("upgradeLevel")->at(static_cast<std::size_t>(ToIndex(k.upgrade))), level + 1);
        for (const Kind& other : KINDS)
            if (other.type != k.type) {
                EXPECT_EQ(Info().upgradeLevel[ToIndex(other.upgrade)], 0) << other.name;
            }

        // maxTime is fixed when a buff starts. A damage buff started before the purchase stays at
        // 10 s, and the next one gets 10.25 s.
        EXPECT_FLOAT_EQ(Panel(k.type).maxTime, k.baseSeconds) << "the running buff keeps its length";
        EXPECT_NEAR(SecondsUntilIdle(k.type) + FRAME, k.baseSeconds, FRAME + 1e-3);
        PressPanel(k.type);
        EXPECT_FLOAT_EQ(Panel(k.type).maxTime, k.baseSeconds + 0.25f);
        game.reset();
    }
}

}  // namespace
}  // namespace bh::test
