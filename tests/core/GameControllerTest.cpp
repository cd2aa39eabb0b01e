// The start-up of the title and game scenes, offline gold, the repeating calls, the review prompt
// and the save at quit, driven through the world frame by frame.
#include <gtest/gtest.h>

#include <vector>

#include "core/TimeText.h"
#include "battle/BattleManager.h"
#include "ui/AudioManager.h"
#include "ui/Menu.h"
#include "ui/MonsterStatus.h"
#include "ui/Tutorial.h"
#include "ui/NumberFormat.h"
#include "ui/UIManager.h"
#include "GameFixture.h"
#include "ui/Shop.h"
#include "ui/RewardPopup.h"
#include "ui/TwoButtonPopup.h"

namespace bh::test {
namespace {

using std::chrono::hours;
using std::chrono::minutes;
using std::chrono::seconds;

// With no stored save the game comes up stopped, with the tutorial on, the main canvas hidden and
// no offline gold. It also writes a save during start-up, so the next start counts as a later run
// even if this one ends early.
TEST(GameStartTest, FirstRunStartsPausedForTheTutorialAndSavesAtOnce) {
    Installation inst;
    GameRun run(inst);
    run.world.LoadScene(GAME_SCENE_INDEX);
    // Stops just short of the loading wait, so the check below would catch loading that runs too
    // early.
    run.world.RunFor(0.45);
    EXPECT_FALSE(run.Data().isFinish) << "loading waits 0.5 s";
    run.StartGame();
    GameController& c = run.Controller();
    EXPECT_TRUE(c.isGameStop);
    EXPECT_TRUE(c.isPlayTutorial);
    EXPECT_TRUE(c.isAutoBox);
    EXPECT_FALSE(c.mainCanvas->Enabled());
    EXPECT_FALSE(c.OfflineGoldOffer().has_value());
    // Read from the store rather than from Data(), which proves that the value was written and not
    // just set in memory.
    EXPECT_EQ(inst.save->GetBool("isFirstConnect"), false) << "saved immediately";
    // The collecting quest starts at 1 on a new game, not at 0.
    EXPECT_EQ(run.Data().dataInfo.questCount[ToIndex(QuestType::CollectMonster)], 1);
    // The scene's pieces found each other while it was built.
    EXPECT_NE(BattleManager::Instance()->evolutionManager, nullptr);
    EXPECT_NE(BattleManager::Instance()->upgradeCasting, nullptr);
    EXPECT_NE(c.Tutorial, nullptr);
    // The shop shows the auto-skill toggle from start-up on.
    auto* shop = dynamic_cast<Shop*>(UIManager::Instance()->menuPanels[ToIndex(UIMenuType::Shop)]);
    // dynamic_cast gives null if the panel in this slot is not a Shop, so the pointer is checked
    // before it is used.
    ASSERT_NE(shop, nullptr);
    ASSERT_NE(shop->autoSkillCanvas, nullptr);
    EXPECT_EQ(shop->autoSkillCanvas->alpha, 1);
    EXPECT_TRUE(shop->autoSkillCanvas->BlocksRaycasts());
}

// An open menu lies over the battle screen's widgets (the buff bar, the auto-skill toggle, the
// online buttons): every claim button of the quest screen takes the touch at its centre.
TEST(GameStartTest, AnOpenMenuCoversTheBattleScreensWidgets) {
    // The unnamed run below plays the first start and is destroyed at the end of its statement.
    // What it saved stays in inst, so the second run is a later one without the tutorial.
    Installation inst;
    { GameRun(inst).StartGame(); }
    GameRun run(inst);
    run.StartGame();
    run.world.RunFor(2.5);
    // The offline gold offer and the reward that follows it could lie over the quest screen and
    // take the touches, so both are dismissed before the menu is opened.
    if (TwoButtonPopup* offer = UIManager::Instance()->twoButtonPopup) offer->No();  // the offline gold, plainly
    run.world.RunFor(0.5);
    if (GameObject* reward = run.world.Find("RewardButton")) reward->GetComponent<Button>()->Click();
    run.world.RunFor(1);
    Menu* quests = UIManager::Instance()->menuPanels[ToIndex(UIMenuType::Quest)];
    quests->OpenUI();
    run.world.Step(World::FIXED_FRAME_TIME);
    for (int i = 0; i < 10; ++i) {
        GameObject* claim = run.world.Find("QuestClaimButton" + std::to_string(i));
        ASSERT_NE(claim, nullptr) << i;
        // The ray may hit a child of the button, such as its label, so the next line climbs the
        // parents until it meets the button. If something else lies on top, the climb ends in null
        // and the comparison fails.
        const GameObject* hit = run.world.RaycastUI(claim->transform.Position().XY());
        while (hit && hit != claim) hit = hit->transform.Parent() ? &hit->transform.Parent()->gameObject : nullptr;
        EXPECT_EQ(hit, claim) << "claim button " << i << " is covered";
    }
}

TEST(GameStartTest, LaterRunOffersOfflineGoldAndRunsTheBattle) {
    Installation inst;
    { GameRun(inst).StartGame(); }
    GameRun run(inst);
    run.StartGame();
    GameController& c = run.Controller();
    EXPECT_FALSE(c.isGameStop);
    EXPECT_FALSE(c.isPlayTutorial);
    EXPECT_TRUE(c.mainCanvas->Enabled());
    // No automatic save ran in the first run, so saveTime is still "1": one times the stage gold.
    ASSERT_TRUE(c.OfflineGoldOffer().has_value());
    EXPECT_EQ(*c.OfflineGoldOffer(), run.Data().LoadMonsterHaveGold(0));
    // Start-up replaces the stored time with the present one, so the same time away is not counted
    // a second time.
    EXPECT_EQ(run.Data().dataInfo.saveTime, FormatLocalTime(run.world.Now()));
}

struct AwayCase {
    const char* name;
    std::chrono::seconds away;
    int64_t multiplier;
};
// GoogleTest finds this by argument-dependent lookup and prints the case's name; without it a
// failure would show the raw bytes of the struct.
void PrintTo(const AwayCase& c, std::ostream* os) { *os << c.name; }

class OfflineGoldTest : public ::testing::TestWithParam<AwayCase> {};

// The first run stores a known stage and save time and is destroyed at the closing brace; the
// second starts with its clock moved on by the time away.
TEST_P(OfflineGoldTest, MultiplierFollowsTheTimeAway) {
    const AwayCase& c = GetParam();
    Installation inst;
    {
        GameRun first(inst);
        first.StartGame();
        first.Data().dataInfo.wave = 11;  // stage gold 1001
        // The second run's clock counts from the same FixedStart(), so the difference between the
        // two times is exactly c.away.
        first.Data().dataInfo.saveTime = FormatLocalTime(FixedStart());
        first.Data().SaveData();
    }
    GameRun run(inst, FixedStart() + c.away);
    run.world.LoadScene(GAME_SCENE_INDEX);
    // Just past the 0.5 s loading wait, by which time the offer has been worked out.
    run.world.RunFor(0.5 + 0.1);
    ASSERT_TRUE(run.Controller().OfflineGoldOffer().has_value());
    EXPECT_EQ(*run.Controller().OfflineGoldOffer(), 1001 * c.multiplier);
}

// From one hour on, the multiplier is ten for each hour, cut to a whole number and capped at 80:
// 9180 s are 2.55 h, 25.5 becomes 25, and 30 h give the same 80 as 8 h. Below an hour it is 1, and
// so it is for a clock moved back.
INSTANTIATE_TEST_SUITE_P(Away, OfflineGoldTest,
                         ::testing::Values(AwayCase{"FiftyNineMinutes", minutes(59), 1},
                                           AwayCase{"ExactlyOneHour", hours(1), 10},
                                           AwayCase{"TwoPointFiftyFiveHours", seconds(9180), 25},
                                           AwayCase{"EightHours", hours(8), 80},
                                           AwayCase{"ThirtyHours", hours(30), 80},
                                           AwayCase{"ClockMovedBack", -hours(3), 1}),
                         [](const auto& p) { return std::string(p.param.name); });

// Six hours would normally give 60 times the stage gold. A time that cannot be read counts as no
// time away, so the offer falls to one times, and the text itself goes to the log.
TEST(OfflineGoldTest, UnreadableSaveTimeCountsAsNow) {
    Installation inst;
    {
        GameRun first(inst);
        first.StartGame();
        first.Data().dataInfo.saveTime = "yesterday-ish";
        first.Data().SaveData();
    }
    // Drops the first run's messages, so a match below can come from the second run alone.
    Log::ClearRecent();
    GameRun run(inst, FixedStart() + hours(6));
    run.StartGame();
    EXPECT_EQ(*run.Controller().OfflineGoldOffer(), run.Data().LoadMonsterHaveGold(0));
    EXPECT_TRUE(Log::Contains("yesterday-ish"));
}

// Dates the clock cannot hold (after 2262) once wrapped round in the time arithmetic and paid the
// full eight hours; they, and dates ahead of the clock, are no time away.
TEST(OfflineGoldTest, SaveTimeBeyondTheClockOrInTheFutureIsNoTimeAway) {
    const std::string tomorrow = FormatLocalTime(FixedStart() + hours(6) + hours(24));
    for (const std::string& stored : {std::string("2999-01-01 00:00:00"), std::string("3000-06-15 12:00:00"),
                                      std::string("5000-01-01 00:00:00"), std::string("9999-12-31 23:59:59"),
                                      std::string("2262-12-31 23:59:59"), tomorrow,
                                      std::string("2026-06-15\0 12:00:00", 20), std::string(900 * 1024, '9')}) {
        SCOPED_TRACE(stored.substr(0, 40));
        Installation inst;
        {
            GameRun first(inst);
            first.StartGame();
            first.Data().dataInfo.wave = 11;  // stage gold 1001
            first.Data().dataInfo.saveTime = stored;
            first.Data().SaveData();
        }
        GameRun run(inst, FixedStart() + hours(6));
        run.StartGame();
        ASSERT_TRUE(run.Controller().OfflineGoldOffer().has_value());
        EXPECT_EQ(*run.Controller().OfflineGoldOffer(), 1001);
    }
}

// --- offline gold on a return from the background ---

// A later run at stage 1 (wave 11) past its start-up offer, with the battle running; the application
// then goes to the background and comes back, the clock moved on by the time away (the world does
// not step meanwhile, as a window in the background does not).
class ResumeTest : public ::testing::Test {
protected:
    void SetUp() override {
        {
            GameRun first(inst);
            first.StartGame();
            first.Data().dataInfo.wave = 11;
            first.Data().SaveData();
        }
        run = std::make_unique<GameRun>(inst);
        run->StartGame();
        run->world.RunFor(2.5);
        // The start-up offer has to be answered here: an open one would grow by the next time away
        // and spoil the amounts the tests expect.
        ASSERT_TRUE(Asking()) << "the start-up's own offer";
        Take();
        run->world.RunFor(1);
    }

    UIManager& Ui() { return *UIManager::Instance(); }
    // The gold for a multiplier of 1 at the current stage; the offers expected below are multiples
    // of it.
    int64_t Base() { return run->Data().LoadMonsterHaveGold(run->Data().CurrentStage()); }
    // Being shown is not enough, since the popup may carry another message; the opening words
    // identify the offline gold offer.
    bool Asking() {
        const TwoButtonPopup& popup = *Ui().twoButtonPopup;
        return popup.IsShown() && popup.messageText->text.starts_with("모인 골드");
    }
    // Cuts off the heading and its two line breaks and leaves the bare number. size() and substr
    // both count bytes, so the Korean heading is removed exactly. Call it while Asking() holds:
    // substr throws if the text is shorter than the heading.
    std::string Offered() { return Ui().twoButtonPopup->messageText->text.substr(std::string("모인 골드\n\n").size()); }
    // Takes the offer plainly (no ad) and returns the gold it paid.
    int64_t Take() {
        const int64_t before = run->Data().GetHaveGold();
        // No() turns down the ad and leads to the reward popup, whose button is clicked next. The
        // gold is compared after both steps have had time to run.
        Ui().twoButtonPopup->No();
        run->world.RunFor(0.3);
        Ui().rewardPopup->ClickButton();
        run->world.RunFor(0.3);
        return run->Data().GetHaveGold() - before;
    }
    // The order matters: pausing saves the present time, the clock then moves, and resuming
    // measures the difference. The step afterwards gives the popup a frame to appear.
    void Away(std::chrono::seconds away) {
        run->world.SetApplicationPaused(true);
        run->world.Clock().Shift(away);
        run->world.SetApplicationPaused(false);
        run->world.Step(World::FIXED_FRAME_TIME);
    }

    // Declared before run, so it is destroyed after it: members go in reverse order, and a run
    // that is quitting still saves into the installation.
    Installation inst;
    // A pointer, so that a test can end the run halfway and start another on the same
    // installation.
    std::unique_ptr<GameRun> run;
};

struct ResumeCase {
    const char* name;
    std::chrono::seconds away;
    int64_t multiplier;  // 0: nothing offered
};
void PrintTo(const ResumeCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds the parameter to the existing fixture; TestWithParam would bring in a
// second ::testing::Test base.
class ResumeOfferTest : public ResumeTest, public ::testing::WithParamInterface<ResumeCase> {};

// Spells out the steps of Away() in order to check the save on either side of the clock's move.
TEST_P(ResumeOfferTest, TheTimeAwayIsOfferedOnceByTheStartUpsRules) {
    const ResumeCase& c = GetParam();
    const int64_t base = Base();
    const int32_t saves = run->Data().SavesWritten();
    run->world.SetApplicationPaused(true);
    EXPECT_EQ(run->Data().SavesWritten(), saves + 1) << "saved on going to the background";
    // The stored time marks the beginning of the time away, so it must be the moment of the pause.
    EXPECT_EQ(inst.save->GetText("saveTime"), FormatLocalTime(run->world.Now()));
    run->world.Clock().Shift(c.away);
    run->world.SetApplicationPaused(false);
    EXPECT_EQ(inst.save->GetText("saveTime"), FormatLocalTime(run->world.Now())) << "the time away is used up on return";
    run->world.Step(World::FIXED_FRAME_TIME);
    if (c.multiplier == 0) {
        EXPECT_FALSE(Asking());
        EXPECT_EQ(run->Controller().ResumeOffersShown(), 0);
    } else {
        ASSERT_TRUE(Asking());
        EXPECT_EQ(Offered(), std::to_string(base * c.multiplier));
        EXPECT_EQ(Take(), base * c.multiplier);
    }

    // Back again at once and once more briefly: nothing more for the same time.
    run->world.SetApplicationPaused(true);
    // The clock has not moved between these two calls, and the 30 s that follow stay under the
    // minute an offer needs.
    run->world.SetApplicationPaused(false);
    Away(seconds(30));
    EXPECT_FALSE(Asking());
    // The count stays at one offer, or at none if the long absence earned nothing.
    EXPECT_EQ(run->Controller().ResumeOffersShown(), c.multiplier == 0 ? 0 : 1);
}

// From two minutes on the multipliers match those of the start-up, but 59 seconds bring no offer.
// A clock moved back three hours earns the minimum of 1, while one moved back 30 seconds earns
// nothing.
INSTANTIATE_TEST_SUITE_P(Away, ResumeOfferTest,
                         ::testing::Values(ResumeCase{"FiftyNineSeconds", seconds(59), 0},
                                           ResumeCase{"TwoMinutes", minutes(2), 1},
                                           ResumeCase{"ExactlyOneHour", hours(1), 10},
                                           ResumeCase{"TwoPointFiftyFiveHours", seconds(9180), 25},
                                           ResumeCase{"ThirtyHours", hours(30), 80},
                                           ResumeCase{"ClockMovedBackThreeHours", -hours(3), 1},
                                           ResumeCase{"ClockMovedBackThirtySeconds", -seconds(30), 0}),
                         [](const auto& p) { return std::string(p.param.name); });

// A restart after a return counts from the return, not from the time already paid.
TEST_F(ResumeTest, ARestartAfterAReturnDoesNotPayTheSameTimeAgain) {
    // Three hours pay 30 times the base. Had the restart ten minutes later counted from before the
    // pause, 3 h 10 min would have offered 31 times instead of 1.
    const int64_t base = Base();
    Away(hours(3));
    ASSERT_TRUE(Asking());
    EXPECT_EQ(Take(), base * 30);
    // Taken before reset(), because the world and its clock end with the run.
    const auto restartAt = run->world.Now() + minutes(10);
    run.reset();  // quits, saving
    GameRun again(inst, restartAt);
    again.StartGame();
    ASSERT_TRUE(again.Controller().OfflineGoldOffer().has_value());
    EXPECT_EQ(*again.Controller().OfflineGoldOffer(), base) << "ten minutes: one times the stage gold";
}

// A second return while the first offer still waits for its answer adds to it.
TEST_F(ResumeTest, AnOfferNotYetAnsweredGrowsByTheNextTimeAway) {
    const int64_t base = Base();
    Away(hours(2));
    ASSERT_TRUE(Asking());
    EXPECT_EQ(Offered(), std::to_string(base * 20));
    // Two hours gave 20 times the base; one more adds 10 to the same popup. A single answer then
    // settles the 30, with no second offer behind it.
    Away(hours(1));
    ASSERT_TRUE(Asking());
    EXPECT_EQ(Offered(), std::to_string(base * 30));
    EXPECT_EQ(Take(), base * 30);
    EXPECT_FALSE(Asking());
}

// Offers met one over another: a return while the reward popup of an offer taken before is still
// up opens the new offer under it. Whatever order the popups are answered in, each offer pays its
// own amount (twice it for a watched video) exactly once, and each reward popup shows what it pays.
enum class OfferStep {
    AwayThreeHours,  // the first offer: 30 x the stage gold
    AwayTwoHours,    // the second offer: 20 x
    Plain,           // "그냥 받기" on the offer on screen
    Ad,              // "광고 2배 받기" on the offer on screen
    VideoEnds,       // the rewarded video of the offer answered with an ad pays its reward
    Press,           // the reward popup's button
};
struct OverlapCase {
    const char* name;
    std::vector<OfferStep> steps;
    std::vector<int64_t> shownAtPress;  // the amount each pressed reward popup shows, in stage gold
    int64_t paid;                       // in stage gold
};
void PrintTo(const OverlapCase& c, std::ostream* os) { *os << c.name; }

class OverlappingOfferTest : public ResumeTest, public ::testing::WithParamInterface<OverlapCase> {};

TEST_P(OverlappingOfferTest, EachOfferPaysItsOwnAmountOnce) {
    const OverlapCase& c = GetParam();
    const int64_t base = Base();
    const int64_t before = run->Data().GetHaveGold();
    std::size_t presses = 0;
    for (const OfferStep step : c.steps) {
        switch (step) {
            case OfferStep::AwayThreeHours: Away(hours(3)); break;
            case OfferStep::AwayTwoHours: Away(hours(2)); break;
            case OfferStep::Plain: ASSERT_TRUE(Asking()); Ui().twoButtonPopup->No(); break;
            case OfferStep::Ad: ASSERT_TRUE(Asking()); Ui().twoButtonPopup->Yes(); break;
            case OfferStep::VideoEnds: Ui().GetRewardAD(); break;
            case OfferStep::Press:
                ASSERT_LT(presses, c.shownAtPress.size());
                EXPECT_EQ(Ui().rewardPopup->amountText->text,
                          FormatAmount(c.shownAtPress[presses] * base, NumberStyle::Grouped))
                    << "press " << presses + 1;
                ++presses;
                Ui().rewardPopup->ClickButton();
                break;
        }
        run->world.RunFor(0.3);
    }
    EXPECT_EQ(presses, c.shownAtPress.size());
    EXPECT_FALSE(Asking());
    EXPECT_EQ(run->Data().GetHaveGold() - before, c.paid * base);
    // Pressing again afterwards, or a late second reward from the ad layer, pays nothing more.
    Ui().rewardPopup->ClickButton();
    Ui().GetRewardAD();
    Ui().rewardPopup->ClickButton();
    EXPECT_EQ(run->Data().GetHaveGold() - before, c.paid * base);
}

using S = OfferStep;
INSTANTIATE_TEST_SUITE_P(
    Orders, OverlappingOfferTest,
    ::testing::Values(
        // Taken, then a return under its reward popup; the old reward first, then the new offer.
        OverlapCase{"OldRewardFirst", {S::AwayThreeHours, S::Plain, S::AwayTwoHours, S::Press, S::Plain, S::Press},
                    {30, 20}, 50},
        // The new offer answered while the old reward popup still waits: the old reward is paid as
        // the new one takes its popup's place.
        OverlapCase{"NewOfferFirst", {S::AwayThreeHours, S::Plain, S::AwayTwoHours, S::Plain, S::Press},
                    {20}, 50},
        // A video watched for the first offer ends after the second was offered.
        OverlapCase{"VideoEndsAfterTheNextOffer",
                    {S::AwayThreeHours, S::Ad, S::AwayTwoHours, S::VideoEnds, S::Press, S::Plain, S::Press},
                    {60, 20}, 80},
        OverlapCase{"VideoRewardOverAPlainReward",
                    {S::AwayThreeHours, S::Plain, S::AwayTwoHours, S::Ad, S::VideoEnds, S::Press},
                    {40}, 70},
        OverlapCase{"TwoVideos",
                    {S::AwayThreeHours, S::Ad, S::VideoEnds, S::AwayTwoHours, S::Press, S::Ad, S::VideoEnds, S::Press},
                    {60, 40}, 100}),
    [](const auto& p) { return std::string(p.param.name); });

// Two hours away would otherwise bring an offer; during the tutorial the popup stays hidden and
// the offer is not counted as shown.
TEST(ResumeDuringTheTutorialTest, TheFirstRunsTutorialIsNotInterrupted) {
    Installation inst;
    GameRun run(inst);
    run.StartGame();
    ASSERT_TRUE(run.Controller().isPlayTutorial);
    run.world.RunFor(1);
    run.world.SetApplicationPaused(true);
    run.world.Clock().Shift(hours(2));
    run.world.SetApplicationPaused(false);
    run.world.Step(World::FIXED_FRAME_TIME);
    EXPECT_FALSE(UIManager::Instance()->twoButtonPopup->IsShown());
    EXPECT_EQ(run.Controller().ResumeOffersShown(), 0);
}

TEST(RepeatingCallTest, AutoSaveEveryMinuteRefreshEverySecondAndSaveAtQuit) {
    Installation inst;
    { GameRun(inst).StartGame(); }
    GameRun run(inst);
    run.StartGame();
    GameController& c = run.Controller();
    EXPECT_TRUE(c.IsInvoking("RefreshCostAndReward"));
    EXPECT_TRUE(c.IsInvoking("AutoSaveGameData"));
    // Saves are counted from here, so those made during start-up do not matter.
    const int32_t before = run.Data().SavesWritten();
    // 59.5 s stay short of the first automatic save, one more second passes it, and a further 60 s
    // pass the second. The half second either way leaves room for frame steps.
    run.world.RunFor(59.5);
    EXPECT_EQ(run.Data().SavesWritten(), before);
    run.world.RunFor(1.0);
    EXPECT_EQ(run.Data().SavesWritten(), before + 1);
    // The store and the memory must agree, so the time is stamped before the save is written. The
    // next check rules out the initial "1".
    EXPECT_EQ(inst.save->GetText("saveTime"), run.Data().dataInfo.saveTime);
    EXPECT_NE(run.Data().dataInfo.saveTime, "1");
    run.world.RunFor(60);
    EXPECT_EQ(run.Data().SavesWritten(), before + 2);

    // The auto-skill call comes and goes on its own, leaving the other two running. (With items to
    // use, the buff bar keeps the auto skill switched on.)
    DataInfo& info = run.Data().dataInfo;
    info.itemDamage = info.itemGold = info.itemSpeed = 10;
    int ticks = 0;
    c.onAutoSkillTick.Subscribe(&ticks, [&ticks] { ++ticks; });
    c.StartAutoSkill(true);
    run.world.RunFor(3.0);
    EXPECT_EQ(ticks, 3);  // at 0.1, 1.1 and 2.1 s
    // The next tick would have been due at 3.1 s, so a count still at 3 after another three
    // seconds shows that the repeating call has ended.
    c.StartAutoSkill(false);
    run.world.RunFor(3.0);
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(c.IsInvoking("RefreshCostAndReward"));
    EXPECT_TRUE(c.IsInvoking("AutoSaveGameData"));

    // Changed in memory with no call to SaveData(), so the value can reach the store through the
    // save at quit.
    run.Data().dataInfo.gold = 4242;
    run.world.NotifyApplicationQuit();
    EXPECT_EQ(inst.save->GetLong("gold"), 4242);
}

TEST(GameStartTest, MainMusicFadesInAndEffectClipsComeFromTheAudioFolder) {
    Installation inst;
    GameRun run(inst);
    run.StartGame();
    const auto& played = run.world.AudioEvents();
    ASSERT_FALSE(played.empty());
    EXPECT_EQ(played.front().clip->name, "Audio/BGM/ManiBGM");
    // Long enough for the fade to end at its full volume of 0.7.
    run.world.RunFor(1.5);
    EXPECT_FLOAT_EQ(AudioManager::Instance()->mainBgmSource->volume, 0.7f);
    const auto& clips = AudioManager::EffectClipNames();
    for (const char* name : {"Attack", "Destroy", "Gold", "GetBox", "SuccessUpgrade", "Scream"})
        EXPECT_NE(std::find(clips.begin(), clips.end(), name), clips.end()) << name;
    // Empties the record of start-up sounds, so the one event expected below must come from
    // PlayEffect. Its clip carries a bare name, unlike the music, whose name includes the folder.
    run.world.ClearAudioEvents();
    PlayEffect(EffectSoundType::Destroy);
    ASSERT_EQ(run.world.AudioEvents().size(), 1u);
    EXPECT_EQ(run.world.AudioEvents()[0].clip->name, "Destroy");
}

TEST(GameStartTest, UpgradeScreenShowsTheMonsterStatusOnItsTab) {
    Installation inst;
    GameRun run(inst);
    run.StartGame();
    GameObject* tab = nullptr;
    GameObject* panel = nullptr;
    // This walk also reaches inactive objects: it finds the panel while it is still hidden.
    run.world.ForEachObject([&](GameObject& o) {
        if (o.name == "UpgradeStatusButton") tab = &o;
        if (o.name == "MonsterStatusPanel") panel = &o;
    });
    ASSERT_TRUE(tab && panel);
    EXPECT_FALSE(panel->ActiveInHierarchy());
    UIManager::Instance()->menuPanels[ToIndex(UIMenuType::Upgrade)]->OpenUI();
    // The tab button works as a toggle: the first click shows the panel with its texts filled in,
    // the second hides it again.
    tab->GetComponent<Button>()->Click();
    EXPECT_TRUE(panel->ActiveInHierarchy());
    const MonsterStatus& status = *panel->GetComponent<MonsterStatus>();
    ASSERT_FALSE(status.status.empty());
    EXPECT_FALSE(status.status[0]->text.empty());
    tab->GetComponent<Button>()->Click();
    EXPECT_FALSE(panel->ActiveInHierarchy());
}

TEST(RepeatingCallTest, AutomaticBoxCollectionEventCarriesTheFlag) {
    Installation inst;
    GameRun run(inst);
    run.StartGame();
    std::vector<bool> seen;
    run.Controller().onAutoCollectBoxes.Subscribe(&seen, [&seen](bool active) { seen.push_back(active); });
    run.Controller().CheckAutoDrop();
    // Comparing the whole vector checks the count as well as the value: exactly one event,
    // carrying true.
    EXPECT_EQ(seen, std::vector<bool>{true});
}

// Two requests in one run show one prompt, and a later run on the same installation shows none,
// because the mark is kept in the preferences.
TEST(ReviewTest, PromptShownOncePerInstallation) {
    Installation inst;
    {
        GameRun run(inst);
        run.StartGame();
        run.Controller().Review();
        run.Controller().Review();
        EXPECT_EQ(run.Controller().ReviewPromptsShown(), 1);
    }
    GameRun again(inst);
    again.StartGame();
    again.Controller().Review();
    EXPECT_EQ(again.Controller().ReviewPromptsShown(), 0);
    EXPECT_EQ(inst.prefs, nullptr);  // held by the running world
    // The preferences have moved from inst into the world, so they are read through the world
    // while it runs.
    EXPECT_EQ(again.world.Prefs().GetString("Review"), "true");
}

// --- the title scene ---

struct TitleMoment {
    // Seconds on the world's clock. The rows must be in rising order, because the test runs
    // forward from one to the next.
    double at;
    bool title, button;
};

// The title appears at 1 s and the button at 3 s; the moments lie 0.05 s on either side of both.
// The loop repeats this with a failing sign-in, which must not hold up the title or the start of
// the game.
TEST(TitleSceneTest, ShowsTitleThenButtonAndStartsTheGame) {
    for (bool signInFails : {false, true}) {
        SCOPED_TRACE(signInFails ? "sign-in fails" : "sign-in succeeds");
        Installation inst;
        inst.games = GamesService(GamesService::Config{signInFails, "local-player", "Player"});
        GameRun run(inst);
        run.world.LoadScene(TITLE_SCENE_INDEX);
        GameObject* title = nullptr;
        GameObject* button = nullptr;
        run.world.ForEachObject([&](GameObject& o) {
            if (o.name == "Title") title = &o;
            if (o.name == "StartButton") button = &o;
        });
        ASSERT_TRUE(title && button);
        const TitleMoment moments[] = {{0.0, false, false}, {0.95, false, false}, {1.05, true, false},
                                       {2.95, true, false}, {3.05, true, true}};
        for (const TitleMoment& m : moments) {
            // RunFor takes a duration, so it is given the time still missing. Working from the
            // world's clock keeps small overshoots of the frame steps from adding up.
            run.world.RunFor(m.at - run.world.Time());
            EXPECT_EQ(title->ActiveSelf(), m.title) << "at " << m.at;
            EXPECT_EQ(button->ActiveSelf(), m.button) << "at " << m.at;
        }
        EXPECT_EQ(inst.games.IsSignedIn(), !signInFails);
        run.world.RunFor(1.0);
        // A second after the last moment the button's image has reached plain white.
        EXPECT_EQ(button->GetComponent<Image>()->color, Color::White());

        const Vector2 at = button->transform.Position().XY();
        // Press and release fall in separate frames at the same point, so the input is seen as a
        // click on the button.
        run.world.TouchInput().PointerDown(0, at);
        run.world.Step(World::FIXED_FRAME_TIME);
        run.world.TouchInput().PointerUp(0, at);
        run.world.Step(World::FIXED_FRAME_TIME);
        EXPECT_EQ(run.world.ActiveScene(), GAME_SCENE_INDEX);
        EXPECT_NE(GameDataManager::Instance(), nullptr);
        // Longer than the 0.5 s loading wait of the game scene, so start-up has had time to
        // finish.
        run.world.RunFor(1.0);
        EXPECT_TRUE(GameController::Instance()->StartupFinished());
    }
}

}  // namespace
}  // namespace bh::test
