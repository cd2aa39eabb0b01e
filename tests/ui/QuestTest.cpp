// The quest screen in a small game scene: the ten quests' names, targets and rewards read through
// the screen, claims pressed with real touches on the claim buttons (payment, level, sounds,
// refusals), targets growing with the level, the badge following the counters each second while
// the screen is open or closed, and the screen opening and closing as a menu.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiFixture.h"
#include "scenes/QuestObjects.h"
#include "ui/Menu.h"
#include "ui/Quest.h"
#include "ui/QuestSlot.h"

namespace bh::test {
namespace {

// The game controller's one-second "RefreshCostAndReward", reduced to the quest menu.
class OneSecondRefresh : public Behaviour {
public:
    // Registering the method under its name is what lets StartUp schedule it through
    // InvokeRepeating, which takes the name as a string.
    OneSecondRefresh() {
        RegisterMethod("RefreshCostAndReward", [] {
            // The panel is looked up on each run rather than kept, so a test can clear the quest
            // entry while the refresh is running and the tick then does nothing.
            if (Menu* quest = UIManager::Instance()->menuPanels[ToIndex(UIMenuType::Quest)]) quest->RefreshUI();
        });
    }
};

// Adds nothing to Menu; it gives a test a second menu whose open state can be watched while the
// quest screen opens.
class OtherMenu : public Menu {};

// The constructor only builds the screen and registers it; nothing is initialised until a test
// calls StartUp. Tests therefore set counters and levels first, call StartUp, then open the screen
// and press buttons.
class QuestTest : public UiTest {
protected:
    QuestTest() {
        quest = dynamic_cast<Quest*>(&BuildQuestMenu(world, refs));
        // The pointer form of dynamic_cast gives null on a wrong type instead of throwing, so a
        // failed build leaves the entry alone and is reported in SetUp.
        if (quest) ui->menuPanels[ToIndex(UIMenuType::Quest)] = quest;
        refresh = &world.CreateObject("RefreshTicker").AddComponent<OneSecondRefresh>();
    }

    void SetUp() override {
        UiTest::SetUp();
        // A fatal assertion cannot be used in a constructor. Failing here makes the framework skip
        // the test body, so the bodies may use quest without checking it.
        ASSERT_NE(quest, nullptr);
    }

    // The game's start-up as far as the quest screen sees it: the UI manager's Init (which runs the
    // menus' Init) and its opening fade, which catches touches until it ends; then the refresh
    // every second. Counters and levels set before this are what the screen starts with.
    void StartUp() {
        ui->Init();
        RunFor(2.1);
        // The first run comes one second from now and then one each second, so a later RunFor(1)
        // is enough for a changed counter to be seen.
        refresh->InvokeRepeating("RefreshCostAndReward", 1, 1);
        // Drops whatever the start-up played, so sound counts in the tests begin at zero.
        world.ClearAudioEvents();
    }

    static std::string N(QuestType t) { return std::to_string(ToIndex(t)); }
    // A reference into the saved data, so tests can write through it. Writing changes nothing on
    // screen by itself; the slot shows it after a refresh, an opening or a claim.
    int32_t& Count(QuestType t) { return data->dataInfo.questCount[static_cast<std::size_t>(ToIndex(t))]; }
    int32_t& Level(QuestType t) { return data->dataInfo.questLv[static_cast<std::size_t>(ToIndex(t))]; }
    // at() throws on a missing slot, which fails the test instead of reading past the end.
    QuestSlot& Slot(QuestType t) { return *quest->questSlots.at(static_cast<std::size_t>(ToIndex(t))); }
    void Claim(QuestType t) { Tap("QuestClaimButton" + N(t)); }
    std::string Info(QuestType t) { return TextOf("QuestInfo" + N(t)); }
    float Fill(QuestType t) { return Obj("QuestFill" + N(t)).GetComponent<Image>()->fillAmount; }
    // Whether a claim is offered is read from the button's tint alone. The check inside also fails
    // the test on any third colour, which would otherwise pass as not lit.
    bool Lit(QuestType t) {
        const Color c = Obj("QuestClaimButton" + N(t)).GetComponent<Image>()->color;
        EXPECT_TRUE(c == Color::White() || c == Slot(t).greyColor) << "tinted neither white nor grey";
        return c == Color::White();
    }
    // Also checks that the quest menu's mark is this very image, so a badge that is drawn but no
    // longer driven by the menu is caught. Visibility is the image's enabled flag.
    bool BadgeShown() {
        const Image* badge = Obj("QuestBadge").GetComponent<Image>();
        EXPECT_EQ(quest->mark, badge);
        return badge && badge->Enabled();
    }

    Quest* quest = nullptr;
    OneSecondRefresh* refresh = nullptr;
};

// --- the ten quests through the screen ---

struct QuestRow {
    QuestType type;
    const char* name;
    // Target at level 0. At level L the target is baseTarget * (L + 1), so 300 becomes 600 and
    // then 900.
    int32_t baseTarget;
    // Diamonds paid per claim; the amount stays the same at higher levels.
    int32_t reward;
};

const QuestRow QUESTS[] = {
    {QuestType::KillArmyCount, "적 침몰", 300, 5},
    {QuestType::KillEvolutionCount, "진화 괴수 격파", 20, 10},
    {QuestType::UpgradeBuffCount, "버프 강화", 5, 30},
    {QuestType::TargetUpgradeClear, "전체 강화 횟수", 20, 10},
    {QuestType::CollectMonster, "괴수 수집가", 5, 100},
    {QuestType::ViewAd, "광고 시청", 10, 30},
    {QuestType::GetNewMonster, "신규 괴수 진화", 1, 50},
    {QuestType::UseBuffCount, "버프 사용", 30, 5},
    {QuestType::GetItemBoxCount, "골드 획득", 500, 5},
    {QuestType::TryUpgradeCount, "공격력 강화", 10, 10},
};

class QuestEveryTypeTest : public QuestTest, public ::testing::WithParamInterface<QuestRow> {};

TEST_P(QuestEveryTypeTest, RefusedOneShortOfTheTargetThenPaysItsRewardAndDoublesTheTarget) {
    const QuestRow& q = GetParam();
    const int32_t base = q.baseTarget;
    // One short is the closest refused value. For the quest with a target of 1 this means a count
    // of 0 and the text "0 / 1".
    Count(q.type) = base - 1;
    StartUp();
    quest->OpenUI();
    EXPECT_EQ(Obj("QuestSlot" + N(q.type)).GetComponent<QuestSlot>(), &Slot(q.type)) << "slot i is quest type i";
    EXPECT_EQ(TextOf("QuestName" + N(q.type)), q.name);
    EXPECT_EQ(TextOf("QuestReward" + N(q.type)), std::to_string(q.reward));
    EXPECT_EQ(Info(q.type), std::to_string(base - 1) + " / " + std::to_string(base));
    EXPECT_FALSE(Lit(q.type));
    EXPECT_FALSE(BadgeShown());

    world.ClearAudioEvents();
    Claim(q.type);
    EXPECT_EQ(Played("CanNot"), 1);
    EXPECT_EQ(Played("QuestComplete"), 0);
    EXPECT_EQ(data->GetHaveDiamond(), 0);
    EXPECT_EQ(Level(q.type), 0);

    Count(q.type) = base;  // counted elsewhere; the next one-second refresh sees it
    RunFor(1);
    EXPECT_TRUE(Lit(q.type));
    EXPECT_TRUE(BadgeShown());
    // Taken after the refresh second has run, so a save made during that time is not blamed on the
    // claim.
    const int32_t savesBefore = data->SavesWritten();
    world.ClearAudioEvents();
    Claim(q.type);
    EXPECT_EQ(Played("QuestComplete"), 1);
    EXPECT_EQ(Played("CanNot"), 0);
    EXPECT_EQ(data->GetHaveDiamond(), q.reward);
    EXPECT_EQ(TextOf("DiamondText"), std::to_string(q.reward));
    EXPECT_EQ(Level(q.type), 1);
    // The level lives both in the saved data and in the slot's own copy; a claim must advance both
    // or the next target would be wrong.
    EXPECT_EQ(Slot(q.type).questLevel, 1);
    EXPECT_EQ(Count(q.type), base) << "a claim never lowers the counter";
    EXPECT_EQ(Info(q.type), std::to_string(base) + " / " + std::to_string(2 * base));
    // The count equals the old target and the new one is twice that, so the bar is half full in
    // every row.
    EXPECT_FLOAT_EQ(Fill(q.type), 0.5f);
    EXPECT_FALSE(Lit(q.type));
    EXPECT_FALSE(BadgeShown());
    EXPECT_EQ(data->SavesWritten(), savesBefore) << "the claim is written by the next save";
    // Guards against a claim raising the level of a neighbouring slot.
    for (const QuestRow& other : QUESTS)
        if (other.type != q.type) {
            EXPECT_EQ(Level(other.type), 0) << other.name;
        }
}

INSTANTIATE_TEST_SUITE_P(Quests, QuestEveryTypeTest, ::testing::ValuesIn(QUESTS),
                         [](const ::testing::TestParamInfo<QuestRow>& row) {
                             // Test names may hold only ASCII letters, digits and underscores, so
                             // the Korean quest names cannot serve; the type index is also unique
                             // per row.
                             return "Type" + std::to_string(ToIndex(row.param.type));
                         });

// --- targets growing with the level ---

struct KillRow {
    int32_t level;
    const char* before;
    bool claimable;
    // The bar stops at 1: 650 of 300 is more than double the target and still shows as just full.
    float fillBefore;
    // The balance is set to 0 before each row, so this is exactly what the one press paid.
    int64_t diamondsAfter;
    int32_t levelAfter;
    const char* after;
    bool claimableAfter;
};

TEST_F(QuestTest, KillQuestAt650KillsAtEachLevel) {
    const KillRow rows[] = {
        {0, "650 / 300", true, 1, 5, 1, "650 / 600", true},
        {1, "650 / 600", true, 1, 5, 2, "650 / 900", false},
        {2, "650 / 900", false, 650.0f / 900.0f, 0, 2, "650 / 900", false},
    };
    for (const KillRow& row : rows) {
        SCOPED_TRACE("level " + std::to_string(row.level));
        data->dataInfo.diamond = 0;
        Count(QuestType::KillArmyCount) = 650;
        Level(QuestType::KillArmyCount) = row.level;
        // StartUp is not used here, so no one-second refresh runs and everything checked below
        // comes from Init, OpenUI and the claim itself.
        quest->Init();  // the level is copied into the slot when it is set up
        quest->OpenUI();
        EXPECT_EQ(Info(QuestType::KillArmyCount), row.before);
        EXPECT_FLOAT_EQ(Fill(QuestType::KillArmyCount), row.fillBefore);
        EXPECT_EQ(BadgeShown(), row.claimable);
        world.ClearAudioEvents();
        Claim(QuestType::KillArmyCount);
        EXPECT_EQ(Played(row.claimable ? "QuestComplete" : "CanNot"), 1);
        EXPECT_EQ(data->GetHaveDiamond(), row.diamondsAfter);
        EXPECT_EQ(Level(QuestType::KillArmyCount), row.levelAfter);
        EXPECT_EQ(Info(QuestType::KillArmyCount), row.after);
        // From level 0 the new target is 600, still within 650, so the button stays lit; from
        // level 1 it is 900 and the button goes grey.
        EXPECT_EQ(Lit(QuestType::KillArmyCount), row.claimableAfter) << "claimable again at once";
    }
}

TEST_F(QuestTest, CounterFarAboveTheTargetPaysOneLevelPerPress) {
    Count(QuestType::KillArmyCount) = 3000;
    StartUp();
    quest->OpenUI();
    // Press n meets a target of 300 * n, so 3000 kills cover exactly ten presses. The eleventh
    // would need 3300 and is refused below.
    for (int press = 1; press <= 10; ++press) {
        SCOPED_TRACE("press " + std::to_string(press));
        EXPECT_FLOAT_EQ(Fill(QuestType::KillArmyCount), 1) << "full at or above the target";
        EXPECT_GE(Slot(QuestType::KillArmyCount).percent, 1.0f);
        Claim(QuestType::KillArmyCount);
        EXPECT_EQ(Level(QuestType::KillArmyCount), press);
        EXPECT_EQ(data->GetHaveDiamond(), 5 * press);
    }
    EXPECT_EQ(Info(QuestType::KillArmyCount), "3000 / 3300");
    EXPECT_FALSE(BadgeShown());
    world.ClearAudioEvents();
    Claim(QuestType::KillArmyCount);
    EXPECT_EQ(Played("CanNot"), 1);
    EXPECT_EQ(Level(QuestType::KillArmyCount), 10);
    EXPECT_EQ(data->GetHaveDiamond(), 50);
}

TEST_F(QuestTest, NewMonsterQuestNeedsOneMoreMonsterForEachLevel) {
    Count(QuestType::GetNewMonster) = 1;
    StartUp();
    quest->OpenUI();
    EXPECT_EQ(Info(QuestType::GetNewMonster), "1 / 1");
    Claim(QuestType::GetNewMonster);
    EXPECT_EQ(Info(QuestType::GetNewMonster), "1 / 2");
    world.ClearAudioEvents();
    // No time passes between the two presses, so the refusal shows that the claim itself moved the
    // target to 2 without waiting for a refresh.
    Claim(QuestType::GetNewMonster);
    EXPECT_EQ(Played("CanNot"), 1);

    Count(QuestType::GetNewMonster) = 2;
    RunFor(1);
    Claim(QuestType::GetNewMonster);
    EXPECT_EQ(Info(QuestType::GetNewMonster), "2 / 3");
    EXPECT_EQ(Level(QuestType::GetNewMonster), 2);
    EXPECT_EQ(data->GetHaveDiamond(), 100);
}

TEST_F(QuestTest, CollectorQuestStartsAtTheStartingMonsterAndFirstPaysAtFive) {
    // The size is 1 here, which gives the "1 / 5" expected below.
    Count(QuestType::CollectMonster) = static_cast<int32_t>(data->dataInfo.haveMonsterDic.size());  // as the start-up sets it
    StartUp();
    quest->OpenUI();
    EXPECT_EQ(Info(QuestType::CollectMonster), "1 / 5");
    for (int32_t owned = 2; owned <= 4; ++owned) {
        Count(QuestType::CollectMonster) = owned;
        RunFor(1);
        EXPECT_FALSE(Lit(QuestType::CollectMonster)) << owned << " owned";
    }
    Count(QuestType::CollectMonster) = 5;
    RunFor(1);
    EXPECT_TRUE(Lit(QuestType::CollectMonster));
    Claim(QuestType::CollectMonster);
    EXPECT_EQ(data->GetHaveDiamond(), 100);
    EXPECT_EQ(Info(QuestType::CollectMonster), "5 / 10");
}

// --- the badge and the one-second refresh ---

TEST_F(QuestTest, BadgeShowsWhileAnyQuestCanBeClaimedAndFollowsTheCountersWhileClosed) {
    // Two quests are ready before start-up, so the badge has to outlive the first claim and go out
    // only with the second.
    Count(QuestType::ViewAd) = 10;
    Count(QuestType::GetNewMonster) = 1;
    StartUp();
    EXPECT_TRUE(BadgeShown()) << "set up by Init, before the screen is ever opened";
    EXPECT_TRUE(Lit(QuestType::ViewAd));
    EXPECT_TRUE(Lit(QuestType::GetNewMonster)) << "every slot is tested, not only up to the first claimable";
    quest->OpenUI();
    Claim(QuestType::GetNewMonster);
    EXPECT_TRUE(BadgeShown()) << "the ad quest is still waiting";
    Claim(QuestType::ViewAd);
    EXPECT_FALSE(BadgeShown()) << "off after claiming the last";
    EXPECT_EQ(data->GetHaveDiamond(), 30 + 50);

    quest->CloseUI();
    Count(QuestType::UseBuffCount) = 30;
    // No time has passed since the counter was written, so the badge still shows the state left by
    // the last claim.
    EXPECT_FALSE(BadgeShown()) << "until the next refresh";
    RunFor(1);
    EXPECT_TRUE(BadgeShown());
    EXPECT_TRUE(Lit(QuestType::UseBuffCount));
}

TEST_F(QuestTest, RefreshRelightsButtonsWhileProgressTextsWaitForTheNextOpening) {
    Count(QuestType::KillArmyCount) = 299;
    StartUp();
    quest->OpenUI();
    EXPECT_EQ(Info(QuestType::KillArmyCount), "299 / 300");
    EXPECT_FALSE(Lit(QuestType::KillArmyCount));

    Count(QuestType::KillArmyCount) = 300;
    RunFor(1);
    EXPECT_TRUE(Lit(QuestType::KillArmyCount));
    EXPECT_TRUE(BadgeShown());
    EXPECT_EQ(Info(QuestType::KillArmyCount), "299 / 300") << "texts are redrawn on opening and after a claim";
    // Opening the screen while it is already open is enough to redraw the texts.
    quest->OpenUI();
    EXPECT_EQ(Info(QuestType::KillArmyCount), "300 / 300");
    EXPECT_FLOAT_EQ(Fill(QuestType::KillArmyCount), 1);
    Claim(QuestType::KillArmyCount);
    EXPECT_EQ(data->GetHaveDiamond(), 5);
}

// --- the screen as a menu ---

TEST_F(QuestTest, BuiltClosedAndOpeningClosesTheOtherMenus) {
    GameObject& other = world.CreateObject("UpgradeMenu", refs.mainCanvas);
    other.AddComponent<CanvasGroup>();  // open: alpha 1, blocking
    OtherMenu& upgrade = other.AddComponent<OtherMenu>();
    ui->menuPanels[ToIndex(UIMenuType::Upgrade)] = &upgrade;
    Count(QuestType::ViewAd) = 10;
    StartUp();

    EXPECT_FALSE(quest->IsOpen());
    EXPECT_EQ(quest->canvasGroup->alpha, 0);
    // The ad quest is claimable at this point, so a touch that reached the button would pay 30
    // diamonds and play a sound; the two checks below rule out both.
    Claim(QuestType::ViewAd);  // a closed panel lets touches through
    EXPECT_EQ(data->GetHaveDiamond(), 0);
    EXPECT_TRUE(world.AudioEvents().empty());

    quest->OpenUI();
    EXPECT_TRUE(quest->IsOpen());
    EXPECT_EQ(quest->canvasGroup->alpha, 1);
    EXPECT_FALSE(upgrade.IsOpen()) << "closed through the UI manager's CloseAllMenuPanel";
    // The log was empty just before OpenUI, so both sounds belong to this one opening with another
    // menu open.
    EXPECT_EQ(Played("UIClick"), 1);
    EXPECT_EQ(Played("CloseUI"), 1);

    world.ClearAudioEvents();
    Tap("QuestCloseButton");
    EXPECT_FALSE(quest->IsOpen());
    EXPECT_EQ(quest->canvasGroup->alpha, 0);
    EXPECT_EQ(Played("CloseUI"), 1);
    EXPECT_TRUE(BadgeShown()) << "closing the screen leaves the badge to the counters";
}

TEST_F(QuestTest, BadgeMovesOntoTheMenuButtonAndStillFollowsTheRefresh) {
    GameObject& button = world.CreateObject("QuestMenuButton", refs.mainCanvas);
    button.transform.SetLocalPosition({1000, 60, 0});
    button.transform.SetRectSize({120, 100});
    button.AddComponent<Image>();
    button.AddComponent<Button>();
    PlaceQuestBadge(*quest, button);
    GameObject& badge = Obj("QuestBadge");
    EXPECT_EQ(badge.transform.Parent(), &button.transform);
    // The button reaches 60 to the right of its centre and 50 above it, so the badge centre lies
    // 10 inside both edges: 1000 + 60 - 10 and 60 + 50 - 10.
    EXPECT_EQ(badge.transform.Position(), (Vector3{1050, 100, 0}));
    EXPECT_EQ(world.RaycastUI({1050, 100}), &button) << "the badge never takes the button's tap";
    Count(QuestType::ViewAd) = 10;
    StartUp();
    EXPECT_TRUE(BadgeShown());
}

TEST_F(QuestTest, ClaimWithoutTheMenuInTheUIManagerStillRetestsItsSlot) {
    Log::SetQuiet(true);
    Count(QuestType::ViewAd) = 10;
    StartUp();
    quest->OpenUI();
    // Cleared only after opening, so the screen stays up and pressable while lookups through the
    // UI manager find nothing.
    ui->menuPanels[ToIndex(UIMenuType::Quest)] = nullptr;
    Claim(QuestType::ViewAd);
    // The first claim raised the target from 10 to 20, so this press must be refused even though
    // no menu was there to refresh the slots.
    Claim(QuestType::ViewAd);
    EXPECT_EQ(data->GetHaveDiamond(), 30) << "one payment, not one per press";
    EXPECT_TRUE(Log::Contains("no quest menu"));
    // The quiet setting belongs to the log, not to the fixture, so it is put back for the tests
    // that follow.
    Log::SetQuiet(false);
}

// Uses no fixture, because the fixture would supply a main canvas; the default refs have none. The
// builder must still return a usable Quest, only without a parent.
TEST(QuestBuildTest, MissingMainCanvasIsReportedAndThePanelIsDetached) {
    Log::SetQuiet(true);
    World world;
    GameSceneRefs refs;
    Menu& menu = BuildQuestMenu(world, refs);
    EXPECT_TRUE(Log::Contains("no main canvas"));
    EXPECT_EQ(menu.Object().transform.Parent(), nullptr);
    EXPECT_NE(dynamic_cast<Quest*>(&menu), nullptr);
    Log::SetQuiet(false);
}

}  // namespace
}  // namespace bh::test
