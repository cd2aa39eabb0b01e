// The evolution menu, the evolution result screen and the monster status panel as the player meets
// them: the twelve rows with their monsters, prices and recommended levels, buying a challenge by
// touch (or being refused without the diamonds), the result screen's one-time confirmation, and the
// stat rows with the monster's share. The battle world with the evolution objects and the menu
// built into it as the game scene builds them, started through the game's own start-up.
#include <string>
#include <vector>

#include "core/DefineText.h"
#include "scenes/EvolutionObjects.h"
#include "tests/battle/BattleFixture.h"
#include "battle/EvolutionManager.h"
#include "ui/Evolution.h"
#include "ui/EvolutionEffect.h"
#include "ui/MonsterStatus.h"

namespace bh::test {
namespace {

// Plays the evolution menu, the result screen and the status panel in one battle world.
// StartWithMenu saves the player, builds the world and the menu over that save, registers the menu
// with the UI and then starts the game. OpenAt opens the menu and scrolls it by a simulated
// finger, PressGo touches a row's button, and the outcome is read from the battle mode, the
// diamonds, the tints and the sounds. A row's offer is decided when the menu opens and the balance
// is looked at again on payment, so added diamonds count only after reopening.
class EvolutionMenuTest : public BattleTest {
protected:
    static constexpr float ROW_STEP = 380;  // row width and spacing: the list moves this far per row

    void StartWithMenu(const std::function<void(DataInfo&)>& edit = {}) {
        SavePlayer(*save, assets, edit);
        game = std::make_unique<BattleWorld>(*save, assets);
        BuildEvolutionObjects(game->world, game->refs);
        menu = dynamic_cast<Evolution*>(&BuildEvolutionMenu(game->world, game->refs));
        ASSERT_NE(menu, nullptr);
        game->Ui().menuPanels[ToIndex(UIMenuType::Eveolution)] = menu;
        ASSERT_TRUE(game->Start());
    }

    // Opens the menu and drags the list with a finger until row `row` is the first one in view (or,
    // for the last rows, until the list ends).
    void OpenAt(int32_t row) {
        menu->OpenUI();
        Frame();
        // Row 4 is 4 x 380 = 1520 to the left. For row 11 the list stops at its end before the
        // whole way is gone, with that row in view.
        if (row > 0) Drag(-ROW_STEP * static_cast<float>(row));
        W().ClearAudioEvents();
    }
    // A finger drag across the list, begun on the middle row's go button.
    void Drag(float dx) {
        Vector2 at{640, Obj("EvolutionGoButton0").transform.Position().y};
        W().TouchInput().PointerDown(0, at);
        Frame();
        // Moves of about 40 units with a frame after each, so that the scrolling sees a moving
        // finger: 1520 gives 38 steps. At least one step is made, or a drag shorter than 40 would
        // not move at all.
        const int steps = std::max(1, static_cast<int>(std::abs(dx) / 40));
        for (int i = 0; i < steps; ++i) {
            at.x += dx / static_cast<float>(steps);
            W().TouchInput().PointerMove(0, at);
            Frame();
        }
        W().TouchInput().PointerUp(0, at);
        Frame();
    }
    bool Touchable(std::string_view name) {
        // The ray may hit a child of the button, so the walk goes up the parents until the name
        // fits. A clipped or covered button gives false: the ray hits nothing, or something
        // outside its family.
        GameObject* hit = W().RaycastUI(Obj(name).transform.Position().XY());
        for (GameObject* up = hit; up; up = up->transform.Parent() ? &up->transform.Parent()->gameObject : nullptr)
            if (up->name == name) return true;
        return false;
    }
    void PressGo(int32_t row) { PressButton("EvolutionGoButton" + std::to_string(row)); }

    int Played(std::string_view clip) const {
        int n = 0;
        for (const AudioEvent& e : game->world.AudioEvents()) n += e.clip && e.clip->name == clip ? 1 : 0;
        return n;
    }
    bool Refused() { return Shown("WarningRed") && TextOf("WarningRedText") == "보석이 부족합니다"; }

    // Gives the game's live record, so a bonus set through it is what the screens read next. An
    // unknown index throws.
    Monster& Record(int32_t index) { return game->Data().monsterDic.at(index); }
    EvolutionManager& Evo() { return *EvolutionManager::Instance(); }
    const Color& Tint(const std::string& name) { return Obj(name).GetComponent<Image>()->color; }

    Evolution* menu = nullptr;
};

TEST_F(EvolutionMenuTest, TwelveRowsShowTheirMonstersPricesAndRecommendedLevels) {
    StartWithMenu();
    ASSERT_EQ(menu->evolutionPanels.size(), 12u);
    const int32_t prices[12] = {0, 10, 10, 10, 20, 20, 20, 30, 30, 30, 30, 30};
    const SpriteManager& sprites = *SpriteManager::Instance();
    for (int32_t r = 0; r < 12; ++r) {
        SCOPED_TRACE("row " + std::to_string(r));
        const std::string n = std::to_string(r);
        EXPECT_EQ(EvolutionPanel::CostOf(r), prices[r]);
        EXPECT_EQ(menu->evolutionPanels[static_cast<std::size_t>(r)]->costDiamond, prices[r]);
        EXPECT_EQ(TextOf("EvolutionCostText" + n), std::to_string(prices[r]));
        EXPECT_EQ(TextOf("EvolutionRecommendText" + n), DefineText::RECOMMEND_LEVEL[static_cast<std::size_t>(r)]);
        for (int32_t k = 0; k < 3; ++k) {
            // Three monsters to a row, starting from 1: row 0 has 1 to 3, row 11 would have 34 to
            // 36. 36 is past the last index, so that image must be hidden.
            const int32_t monster = 3 * r + k + 1;
            GameObject& image = Obj("EvolutionMonster" + n + "_" + std::to_string(k));
            if (monster > DefineConst::MAX_MONSTER_INDEX) {
                EXPECT_FALSE(image.ActiveSelf()) << "row 11 shows monsters 34 and 35 only";
                continue;
            }
            EXPECT_TRUE(image.ActiveSelf());
            EXPECT_EQ(image.GetComponent<Image>()->sprite, sprites.monsterHitSprites[static_cast<std::size_t>(monster)]);
        }
    }
    EXPECT_EQ(TextOf("EvolutionRecommendText0"), "권장 레벨 5-30");
    EXPECT_FALSE(menu->IsOpen()) << "built closed";
}

// Three rows fit the window; a finger drags the others in. The list stops at both ends, a row
// outside the window cannot be touched, and a drag that began on a go button does not press it.
TEST_F(EvolutionMenuTest, AFingerDragsTheLaterRowsIntoTheWindowAndNoFurther) {
    // Enough diamonds for every row, so that a press by mistake would show as a battle or a
    // smaller balance.
    StartWithMenu([](DataInfo& info) { info.diamond = 1000; });
    menu->OpenUI();
    Frame();
    const float start = menu->rect->LocalPosition().x;
    EXPECT_TRUE(Touchable("EvolutionGoButton2"));
    EXPECT_FALSE(Touchable("EvolutionGoButton3")) << "past the window's edge";
    EXPECT_FALSE(Touchable("EvolutionGoButton11"));

    Drag(200);
    EXPECT_EQ(menu->rect->LocalPosition().x, start) << "nothing before the first row";
    Drag(-ROW_STEP * 4);
    EXPECT_NEAR(menu->rect->LocalPosition().x, start - ROW_STEP * 4, 1);
    EXPECT_FALSE(Touchable("EvolutionGoButton0"));
    EXPECT_TRUE(Touchable("EvolutionGoButton4"));
    EXPECT_EQ(game->Battle().battleMode, BattleMode::Comman) << "the drag pressed nothing";
    EXPECT_EQ(game->Data().GetHaveDiamond(), 1000);
    Drag(-ROW_STEP * 20);
    // The list has 12 rows and 3 in view, so it can move by 9 rows, 9 x 380 = 3420, although the
    // finger went 7600.
    EXPECT_NEAR(menu->rect->LocalPosition().x, start - ROW_STEP * 9, 1) << "the last row ends at the window's end";
    EXPECT_TRUE(Touchable("EvolutionGoButton11"));
    EXPECT_TRUE(Touchable("EvolutionGoButton9"));

    menu->CloseUI();
    menu->OpenUI();
    EXPECT_EQ(menu->rect->LocalPosition().x, start) << "opening again shows the first rows";
}

TEST_F(EvolutionMenuTest, OwnedMonstersAreLitWhenTheMenuOpens) {
    StartWithMenu([](DataInfo& info) { info.haveMonsterDic[2] = 0; });
    menu->OpenUI();
    EXPECT_EQ(Tint("EvolutionMonster0_1"), Color::White()) << "monster 2 is owned";
    EXPECT_NE(Tint("EvolutionMonster0_0"), Color::White());
    EXPECT_NE(Tint("EvolutionMonster0_2"), Color::White());
}

TEST_F(EvolutionMenuTest, TheFirstRowIsFreeAndStartsTheBattleOfItsMonsters) {
    StartWithMenu();
    ASSERT_EQ(game->Data().GetHaveDiamond(), 0);
    OpenAt(0);
    EXPECT_EQ(Tint("EvolutionGoButton0"), Color::White()) << "affordable";
    PressGo(0);
    EXPECT_FALSE(menu->IsOpen()) << "the menu closes at once";
    EXPECT_FALSE(game->Controller().IsGamePlaying) << "fading to black";
    EXPECT_EQ(game->Battle().battleMode, BattleMode::Comman);
    // The fade takes about 1.5 s each way. The battle changes while the screen is black, after the
    // first half; the timer waits for the second half, so the fade is not counted against the
    // player.
    RunFor(1.55);
    EXPECT_EQ(game->Battle().battleMode, BattleMode::Evolution);
    EXPECT_EQ(Obj("Alarm").GetComponentInChildren<Text>(true)->text, "진화 도전!!");
    ASSERT_NE(Evo().evolutionMonster, nullptr);
    EXPECT_EQ(Evo().evolutionMonster->index, 1);
    EXPECT_FALSE(Evo().IsTimerRunning()) << "the timer starts when the fade ends";
    RunFor(1.55);
    EXPECT_TRUE(Evo().IsTimerRunning());
    EXPECT_EQ(game->Data().GetHaveDiamond(), 0);
}

TEST_F(EvolutionMenuTest, APricedRowRefusesWithoutItsDiamondsAndTakesThemWhenPaid) {
    struct Case {
        int32_t row;
        int64_t price;
    };
    // Rows at both ends of each price step: 1 to 3 cost 10, 4 to 6 cost 20, 7 to 11 cost 30.
    for (const Case& c : {Case{1, 10}, Case{3, 10}, Case{4, 20}, Case{6, 20}, Case{7, 30}, Case{11, 30}}) {
        SCOPED_TRACE("row " + std::to_string(c.row));
        save = SaveStore::OpenInMemory();
        StartWithMenu([&](DataInfo& info) { info.diamond = c.price - 1; });
        const std::string go = "EvolutionGoButton" + std::to_string(c.row);
        OpenAt(c.row);
        EXPECT_EQ(Tint(go), menu->evolutionPanels[static_cast<std::size_t>(c.row)]->greyColor);
        PressGo(c.row);
        EXPECT_TRUE(Refused());
        EXPECT_EQ(Played("FailUpgrade"), 1);
        EXPECT_EQ(game->Data().GetHaveDiamond(), c.price - 1) << "nothing is taken";
        EXPECT_TRUE(menu->IsOpen());
        // Longer than the 1.55 s after which a paid battle has begun, so a battle started in spite
        // of the refusal would be seen.
        RunFor(2.0);
        EXPECT_EQ(game->Battle().battleMode, BattleMode::Comman);

        // SetDiamond adds to the balance: price - 1 + 1 is exactly the price. The menu is reopened
        // because the button's state dates from the last opening.
        game->Data().SetDiamond(1);
        menu->CloseUI();
        OpenAt(c.row);
        EXPECT_EQ(Tint(go), Color::White());
        PressGo(c.row);
        EXPECT_EQ(game->Data().GetHaveDiamond(), 0) << "the price is taken";
        RunFor(1.55);
        EXPECT_EQ(game->Battle().grade, c.row);
        EXPECT_EQ(Evo().evolutionMonster->index, 3 * c.row + 1);
    }
}

TEST_F(EvolutionMenuTest, DiamondsGainedWhileTheMenuIsOpenCountOnlyAfterItOpensAgain) {
    StartWithMenu();
    OpenAt(0);
    game->Data().SetDiamond(10);
    PressGo(1);
    EXPECT_TRUE(Refused());
    EXPECT_EQ(game->Data().GetHaveDiamond(), 10);
    RunFor(1.0);  // the toast goes
    EXPECT_EQ(game->Battle().battleMode, BattleMode::Comman);

    menu->CloseUI();
    OpenAt(0);
    PressGo(1);
    EXPECT_EQ(game->Data().GetHaveDiamond(), 0);
    RunFor(1.55);
    EXPECT_EQ(game->Battle().battleMode, BattleMode::Evolution);
    EXPECT_EQ(Evo().evolutionMonster->index, 4);
}

TEST_F(EvolutionMenuTest, DiamondsLostWhileTheMenuIsOpenAreCheckedWhenPaid) {
    StartWithMenu([](DataInfo& info) { info.diamond = 10; });
    OpenAt(0);
    // Leaves 5 of the 10 that the menu saw when it opened; the payment must look at the current
    // balance, and take nothing when it falls short.
    game->Data().SetDiamond(-5);
    PressGo(1);
    EXPECT_TRUE(Refused());
    EXPECT_EQ(game->Data().GetHaveDiamond(), 5);
    RunFor(2.0);
    EXPECT_EQ(game->Battle().battleMode, BattleMode::Comman);
}

TEST_F(EvolutionMenuTest, TheResultScreenRunsItsCallbackOnceAndPausesPlayMeanwhile) {
    StartWithMenu();
    EvolutionEffect& effect = *EvolutionEffect::Instance();
    int registered = 0;
    effect.SetEvolutionEffect(Record(0), Record(1), [&] { ++registered; });
    EXPECT_FALSE(game->Controller().IsGamePlaying);
    ASSERT_TRUE(FramesUntil([&] { return EvolutionEffect::Instance() && EvolutionEffect::Instance()->TakesPresses(); }, 40));
    EXPECT_EQ(effect.beforeImage->sprite, Record(0).IdleSprite);
    EXPECT_EQ(effect.afterImage->sprite, Record(1).IdleSprite);
    W().ClearAudioEvents();
    RunFor(2.0);
    EXPECT_EQ(Played("EvolutionSuccess"), 1) << "at the animation's climax";

    PressButton("EvolutionConfirmButton");
    EXPECT_EQ(registered, 1);
    EXPECT_TRUE(game->Controller().IsGamePlaying);
    PressButton("EvolutionConfirmButton");  // still on screen while it closes
    EXPECT_EQ(registered, 1) << "a second press does nothing more";
    RunFor(0.3);
    EXPECT_FALSE(Shown("EvolutionConfirmButton"));
}

TEST_F(EvolutionMenuTest, TheResultScreenListsTheNewMonstersBonusesOnOneLine) {
    StartWithMenu();
    EvolutionEffect& effect = *EvolutionEffect::Instance();
    // Monster 0 has no bonuses, so the text must come out empty. The empty callback is enough
    // here, as nothing is confirmed.
    effect.SetEvolutionEffect(Record(1), Record(0), {});
    EXPECT_EQ(effect.infoText->text, "") << "a monster without bonuses";
    Record(2).BuffBonusTime = 20;
    Record(2).ItemBonus = 2.5f;
    effect.SetEvolutionEffect(Record(0), Record(2), {});
    // Bonuses that are zero are left out, and the others follow on one line with two spaces
    // between them.
    EXPECT_EQ(effect.infoText->text, "아이템드랍 확률 : 2.5 %  버프 시간 증가 : 20 %");
}

TEST_F(EvolutionMenuTest, TheStatusPanelShowsEachUpgradeValueWithTheMonstersShare) {
    StartWithMenu([](DataInfo& info) {
        // The positions match the first eight rows expected below: power 5, critical 2, critical
        // damage 3, damage buff 4, gold buff 2, speed buff 0, then 5 for the taps and 7 for the
        // seconds.
        info.upgradeLevel = {5, 2, 3, 4, 2, 0, 5, 7, 0, 0};
        info.haveMonsterDic[1] = 0;
    });
    game->Battle().ChangeMonster(Record(1));
    // Set before the update, which writes the texts from the values it finds at that moment. The
    // 20 % shows in each of the three buff rows: 11 s gives 2.2, 20.5 s gives 4.1 and 15 s gives
    // 3.
    Record(1).BuffBonusTime = 20;
    MonsterStatus& panel = *Obj("MonsterStatusPanel").GetComponent<MonsterStatus>();
    panel.UpdateMonsterStatus();
    auto bonus = [](std::string base, std::string_view sign, std::string share) {
        return base + std::string(sign) + "<color=#FA5858>(" + share + ")</color>";
    };
    // The share is added except in the tap row, where the monster lowers the number. The last row
    // is a plain count of owned monsters without a share.
    const std::vector<std::string> expected = {
        bonus("50", " + ", "25"),    // Power 5: 50 damage, the monster's 50 % of it
        bonus("7", " + ", "10"),     // Critical 2 + 5
        bonus("115", " + ", "20"),   // 5 x 3 + 100
        bonus("11", " + ", "2.2"),   // damage buff: 4 x 0.25 + 10 seconds, 20 % more
        bonus("20.5", " + ", "4.1"), // gold buff: 2 x 0.25 + 20
        bonus("15", " + ", "3"),     // speed buff: level 0
        bonus("700", " - ", "100"),  // 800 - 20 x 5 taps, 100 fewer for the monster
        bonus("3.7", " + ", "1.5"),  // 7 x 0.1 + 3 seconds
        std::to_string(game->Data().dataInfo.haveMonsterDic.size()),
    };
    ASSERT_EQ(panel.status.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(panel.status[i]->text, expected[i]) << "row " << i;
    ASSERT_EQ(panel.statusName.size(), DefineText::STATUS_NAME.size());
    for (std::size_t i = 0; i < panel.statusName.size(); ++i)
        EXPECT_EQ(panel.statusName[i]->text, DefineText::STATUS_NAME[i]);
}

}  // namespace
}  // namespace bh::test
