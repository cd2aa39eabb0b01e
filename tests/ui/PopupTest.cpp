// The popups as a player meets them, pressed through real touches: the warning toast, the reward
// and boss-reward popups, the yes/no popup and the flows built on it (quit, review, offline gold).
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "UiFixture.h"
#include "ui/BossClearRewardPopup.h"
#include "ui/TwoButtonPopup.h"
#include "ui/WarningMessage.h"

namespace bh::test {
namespace {

// Base fixture of the suites below. The parameterised ones add a gtest value interface to it, and
// the review suite adds saving of an environment variable.
class PopupTest : public UiTest {
protected:
    // True only while the window and its dimming layer are both up. A false result means at least
    // one is hidden, which is why the test of the starting state checks the two separately.
    bool TwoButtonShown() { return Shown("TwoButtonWindow") && Shown("TwoButtonDim"); }
};

// --- warning toast ---

TEST_F(PopupTest, ToastShowsAboutHalfASecondAndDropsWarningsThatArriveMeanwhile) {
    // The flag picks both look and sound: false shows the red toast and plays FailUpgrade, true
    // shows the yellow one and plays SuccessUpgrade.
    ui->WarningMessage(WarningType::NotEnoughGold, false);
    EXPECT_TRUE(Shown("WarningRed"));
    EXPECT_EQ(TextOf("WarningRedText"), "골드가 부족합니다");
    EXPECT_EQ(Played("FailUpgrade"), 1);

    // The times add up from the first warning: 0.4 s here, 0.45 s at the next wait, 0.6 s at the
    // last. A dropped warning must leave no trace, so text, colour and both sound counts are
    // compared with their earlier values.
    RunFor(0.4);
    ui->WarningMessage(WarningType::MaxLevel, true);  // within half a second: not shown at all
    ui->WarningMessage(WarningType::NotEnoughDiamond, false);
    EXPECT_FALSE(Shown("WarningYellow"));
    EXPECT_EQ(TextOf("WarningRedText"), "골드가 부족합니다");
    EXPECT_EQ(Played("SuccessUpgrade"), 0);
    EXPECT_EQ(Played("FailUpgrade"), 1);

    RunFor(0.05);
    EXPECT_TRUE(Shown("WarningRed")) << "still up at 0.45 s";
    RunFor(0.15);
    EXPECT_FALSE(Shown("WarningRed")) << "gone by 0.6 s";

    ui->WarningMessage(WarningType::MaxLevel, true);  // after the first has ended: shown
    EXPECT_TRUE(Shown("WarningYellow"));
    EXPECT_FALSE(Shown("WarningRed"));
    EXPECT_EQ(TextOf("WarningYellowText"), "최고 레벨입니다");
    EXPECT_EQ(Played("SuccessUpgrade"), 1);
}

TEST_F(PopupTest, ToastStartsHiddenAndNeverCatchesTouches) {
    EXPECT_FALSE(Shown("WarningYellow"));
    EXPECT_FALSE(Shown("WarningRed"));
    ui->WarningMessage(WarningType::FullGoods, false);
    // The position is read while the toast is up. A null raycast there means the touch goes
    // through the toast and meets no other UI at that point either.
    const Vector2 centre = Obj("WarningRed").transform.Position().XY();
    EXPECT_EQ(world.RaycastUI(centre), nullptr);
}

// --- reward popup ---

TEST_F(PopupTest, RewardPopupPaysOnceWhenPressedAndReallyHides) {
    // Counts calls of the callback rather than gold, so a double payment shows up as 2.
    int paid = 0;
    ui->ShowRewardPopup("1,000", Icon(DropItemType::Gold), [&] { ++paid; });
    Step();
    EXPECT_TRUE(Shown("RewardPanel"));
    EXPECT_EQ(TextOf("RewardAmountText"), "1,000");
    EXPECT_EQ(Obj("RewardIcon").GetComponent<Image>()->sprite, Icon(DropItemType::Gold));
    RunFor(0.3);  // fully grown

    Tap("RewardButton");
    EXPECT_EQ(paid, 1);
    Tap("RewardButton");  // a second tap during the closing animation
    EXPECT_EQ(paid, 1);
    RunFor(0.25);
    EXPECT_FALSE(Shown("RewardPanel"));
    // Tapped by coordinates, since the button is hidden by now and what matters is that its old
    // place no longer pays.
    TapAt({640, 230});  // where the button was
    EXPECT_EQ(paid, 1);

    // The empty callback leaves the first lambda in place, so the press below raises the same
    // counter from 1 to 2.
    ui->ShowRewardPopup("보석 200개", Icon(DropItemType::Diamond), {});  // no callback: keeps the last
    RunFor(0.3);
    EXPECT_EQ(TextOf("RewardAmountText"), "보석 200개");
    Tap("RewardButton");
    EXPECT_EQ(paid, 2);
}

TEST_F(PopupTest, RewardPopupDimmingLayerCatchesTouchesBehindIt) {
    ui->ShowRewardPopup("10", Icon(DropItemType::Gold), [] {});
    RunFor(0.3);
    // The point lies near a corner, away from the window. Getting the dimming layer itself back
    // shows that it is hit ahead of whatever the screen has there.
    EXPECT_EQ(world.RaycastUI({60, 60}), &Obj("RewardDim"));
}

// --- boss-clear popup ---

struct BossCase {
    // Also becomes the last part of the test's name, so it may hold only characters gtest accepts
    // there: letters and digits, no spaces.
    const char* name;
    std::optional<double> pressAfter;  // seconds after showing; none: left alone
};
// gtest finds this by argument-dependent lookup and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const BossCase& c, std::ostream* os) {
    *os << c.name;
}

class BossRewardTest : public PopupTest, public ::testing::WithParamInterface<BossCase> {};

// Both routes, the press and the timer, must end in the same state: paid once, isComplete set,
// panel hidden. The closing 6 s wait carries the pressed cases past the 5 s mark as well.
TEST_P(BossRewardTest, PaysExactlyOnce) {
    const BossCase& c = GetParam();
    int paid = 0;
    ui->ShowBossRewardPopup("500000", "2", Icon(DropItemType::Gold), Icon(DropItemType::SpeedBuffItem),
                            [&] { ++paid; });
    Step();
    EXPECT_TRUE(Shown("BossClearRewardPanel"));
    EXPECT_EQ(TextOf("BossRewardAmountText1"), "500000");
    EXPECT_EQ(TextOf("BossRewardAmountText2"), "2");
    EXPECT_EQ(Obj("BossRewardIcon1").GetComponent<Image>()->sprite, Icon(DropItemType::Gold));
    EXPECT_EQ(Obj("BossRewardIcon2").GetComponent<Image>()->sprite, Icon(DropItemType::SpeedBuffItem));

    // With 4.8 the press lands about 0.2 s before the popup would pay by itself, so the timer runs
    // out during the waits that follow and must find the reward already taken.
    if (c.pressAfter) {
        RunFor(*c.pressAfter);
        Tap("BossRewardButton");
        EXPECT_EQ(paid, 1);
    } else {
        // The single frame stepped above counts too: 4.9 s plus that frame is still short of 5 s,
        // and 0.15 s more passes it.
        RunFor(4.9);
        EXPECT_EQ(paid, 0) << "not before 5 s";
        RunFor(0.15);
        EXPECT_EQ(paid, 1) << "taken by itself at 5 s";
    }
    EXPECT_TRUE(ui->bossClearRewardPopup->isComplete);
    RunFor(0.3);
    EXPECT_FALSE(Shown("BossClearRewardPanel"));
    RunFor(6);
    EXPECT_EQ(paid, 1) << "the timed check does nothing once the reward is taken";
}

// The last argument names each instance after its case, giving for example
// Boss/BossRewardTest.PaysExactlyOnce/LeftAlone instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Boss, BossRewardTest,
                         ::testing::Values(BossCase{"LeftAlone", std::nullopt},
                                           BossCase{"PressedAtOnce", 0.3},
                                           BossCase{"PressedJustBeforeTheTimer", 4.8}),
                         [](const auto& p) { return std::string(p.param.name); });

// A countdown left over from the first showing would end at 5 s, which is 2 s after the second
// showing and inside the 4 s wait. The sum of both counters catches it whichever callback it ran.
// The new countdown ends 5 s after the second showing, just before the 5.1 s reached at the end.
TEST_F(PopupTest, BossPopupShownAgainStartsItsCountdownOver) {
    int first = 0, second = 0;
    ui->ShowBossRewardPopup("1", "2", nullptr, nullptr, [&] { ++first; });
    RunFor(3);
    ui->ShowBossRewardPopup("3", "10", nullptr, nullptr, [&] { ++second; });
    RunFor(4);
    EXPECT_EQ(first + second, 0) << "7 s after the first showing, 4 s after the second";
    RunFor(1.1);
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

// --- two-button popup ---

TEST_F(PopupTest, TwoButtonPopupStartsHiddenAndANewRequestReplacesTextsAndCallbacks) {
    EXPECT_FALSE(Shown("TwoButtonWindow"));
    EXPECT_FALSE(Shown("TwoButtonDim"));
    // Both callbacks of the first request share one counter, so a leftover of either would show in
    // it.
    int first = 0, second = 0;
    ui->twoButtonPopup->SetTwoButtonPopup(
        "첫째", "a", "b", [&] { ++first; }, [&] { ++first; });
    ui->twoButtonPopup->SetTwoButtonPopup("진화할래용?", "네", "나중에요", [&] { ++second; }, {});
    EXPECT_TRUE(TwoButtonShown());
    EXPECT_EQ(TextOf("MessageText"), "진화할래용?");
    EXPECT_EQ(TextOf("YesText"), "네");
    EXPECT_EQ(TextOf("NoText"), "나중에요");
    Tap("YesButton");
    EXPECT_FALSE(TwoButtonShown());
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);

    ui->twoButtonPopup->SetTwoButtonPopup("광고 후 다이아30개", "광고 보기", "안 보기", {}, {});
    WaitUntilArmed();  // asked right after the last tap
    Tap("NoButton");  // an empty callback only closes
    EXPECT_FALSE(TwoButtonShown());
}

TEST_F(PopupTest, CallbackMayOpenThePopupAgain) {
    int asked = 0;
    // Held in a std::function because the lambda has to name itself. It captures that variable by
    // reference, so the variable must outlive every press that can call it.
    std::function<void()> ask = [&] {
        ++asked;
        ui->twoButtonPopup->SetTwoButtonPopup("다시?", "네", "아니요", ask, {});
    };
    ask();
    // The popup has to hide before it runs the callback. In the opposite order the hiding would
    // close the question the callback has just reopened. The count is 1 from the direct call and 2
    // from this tap.
    Tap("YesButton");
    EXPECT_EQ(asked, 2);
    EXPECT_TRUE(TwoButtonShown()) << "the callback reopened it after the press hid it";
}

TEST_F(PopupTest, EndGameYesQuitsAndNoOnlyCloses) {
    ui->EndGamePopup();
    EXPECT_EQ(TextOf("MessageText"), "그만 가실건가요?");
    EXPECT_EQ(TextOf("YesText"), "네");
    EXPECT_EQ(TextOf("NoText"), "아니요");
    Tap("NoButton");
    EXPECT_FALSE(TwoButtonShown());
    EXPECT_FALSE(world.QuitRequested());

    ui->EndGamePopup();
    // This question opens right behind the tap on No, unlike the first one, so the press has to
    // wait until the popup accepts it.
    WaitUntilArmed();
    Tap("YesButton");
    EXPECT_TRUE(world.QuitRequested());
}

// --- a busy finger ---

// The popups that open by themselves while the player keeps tapping. The finger taps ten times a
// second at the spot where the popup's button comes up (the worst place), and the popup opens at
// each moment of a tap: while the finger is down, just after it lifts, between taps. No tap that
// begins before the popup has opened and armed answers it; a tap after that does.
struct BusyFingerCase {
    // One popup under test: its name in the test list, the button the finger rests on, and a
    // function that opens it with callbacks that count into `answered`.
    const char* name;
    const char* button;
    std::function<void(UIManager&, int& answered)> open;
};
void PrintTo(const BusyFingerCase& c, std::ostream* os) { *os << c.name; }

class BusyFingerTest : public PopupTest, public ::testing::WithParamInterface<BusyFingerCase> {
protected:
    static constexpr int TAP_FRAMES = 4;  // down, up, two frames apart: ten taps a second
    static constexpr double BUSY_SECONDS = 0.28;  // tapping on after the popup opened: under the arming time
    // One frame of the tapping finger: `frame` counts from the first tap.
    void TapFrame(int frame, Vector2 at) {
        // In each group of four frames the finger goes down on the first, lifts on the second and
        // stays up for two. The event is queued before Step so that the same frame handles it.
        if (frame % TAP_FRAMES == 0) world.TouchInput().PointerDown(0, at);
        if (frame % TAP_FRAMES == 1) world.TouchInput().PointerUp(0, at);
        Step();
    }
};

TEST_P(BusyFingerTest, NothingIsAnsweredBeforeThePopupHasOpenedAndArmedAndADeliberateTapStillIs) {
    const BusyFingerCase& c = GetParam();
    // Four passes, one for each phase of a tap, so the popup opens at each point of the cycle.
    for (int openAt = 0; openAt < TAP_FRAMES; ++openAt) {
        SCOPED_TRACE("opened " + std::to_string(openAt) + " frames into a tap");
        // Looked up while the popup is still closed, so the finger is already on the spot before
        // the button appears there.
        const Vector2 at = Obj(c.button).transform.Position().XY();
        int answered = 0;
        int frame = 0;
        // Runs two whole taps and then openAt frames of a third. With openAt 0 the popup opens
        // just before a press, with 1 the finger is down (frame 8 pressed it), with 2 it has just
        // lifted (frame 9), and with 3 it is between taps.
        for (; frame < 2 * TAP_FRAMES + openAt; ++frame) TapFrame(frame, at);  // tapping the field
        c.open(*ui, answered);
        const double openedAt = world.Time();
        while (world.Time() < openedAt + BUSY_SECONDS) TapFrame(frame++, at);
        // The tapping may stop in mid-press. Lifting here ends that touch, and the frame after it
        // lets a late answer show before the count is checked.
        world.TouchInput().ReleaseAll();
        Step();
        EXPECT_EQ(answered, 0) << "answered unseen";

        // Together with the busy tapping this makes nearly 0.8 s since opening, past the arming
        // time yet far from the boss popup's own 5 s.
        RunFor(0.5);  // the player reads it
        Tap(c.button);
        EXPECT_EQ(answered, 1) << "a deliberate tap answers it";
        RunFor(6);  // closed, and the boss popup's own timer long past
        EXPECT_EQ(answered, 1);
    }
}

// Where the popup has two buttons, the finger rests on No.
INSTANTIATE_TEST_SUITE_P(
    Popups, BusyFingerTest,
    ::testing::Values(
        BusyFingerCase{"EvolutionReward", "RewardButton",
                       [](UIManager& ui, int& answered) {
                           ui.ShowRewardPopup("12,345", nullptr, [&answered] { ++answered; });
                       }},
        BusyFingerCase{"EvolveOffer", "NoButton",
                       [](UIManager& ui, int& answered) {
                           // Both answers count, so a stray tap is noticed whichever button takes
                           // it.
                           ui.twoButtonPopup->SetTwoButtonPopup(
                               "진화할래용?", "네", "나중에요", [&answered] { ++answered; }, [&answered] { ++answered; });
                       }},
        BusyFingerCase{"BossReward", "BossRewardButton",
                       [](UIManager& ui, int& answered) {
                           ui.ShowBossRewardPopup("500000", "2", nullptr, nullptr, [&answered] { ++answered; });
                       }},
        BusyFingerCase{"OfflineGold", "NoButton",
                       [](UIManager& ui, int& answered) {
                           // Opened first and changed afterwards, because opening sets the popup's
                           // callbacks itself and would replace one set earlier.
                           ui.PopupRetentionGold(777);
                           ui.twoButtonPopup->noAction = [&answered] { ++answered; };  // in place of the reward popup
                       }}),
    [](const auto& p) { return std::string(p.param.name); });

// --- review ---

using StoreReviewTest = PopupTest;

TEST_F(StoreReviewTest, YesOpensTheStorePageAndTheRewardPopupPays200Diamonds) {
    ui->PopupReview();
    EXPECT_EQ(TextOf("MessageText"), "재미있게 즐기고 계신가요?\n 리뷰 남겨 주실거죠~?");
    EXPECT_EQ(TextOf("YesText"), "네!");
    EXPECT_EQ(TextOf("NoText"), "핵노잼!");
    Tap("YesButton");
    ASSERT_EQ(world.OpenedUrls().size(), 1u);
    EXPECT_EQ(world.OpenedUrls()[0], DEFAULT_STORE_URL);

    RunFor(0.3);
    EXPECT_TRUE(Shown("RewardPanel"));
    EXPECT_EQ(TextOf("RewardAmountText"), "보석 200개");
    EXPECT_EQ(Obj("RewardIcon").GetComponent<Image>()->sprite, Icon(DropItemType::Diamond));
    EXPECT_EQ(data->GetHaveDiamond(), 0) << "paid when the reward popup is pressed";
    Tap("RewardButton");
    EXPECT_EQ(data->GetHaveDiamond(), 200);
    EXPECT_EQ(TextOf("DiamondText"), "200");
}

TEST_F(StoreReviewTest, StoreAddressIsASetting) {
    ui->storeUrl = "https://store.example/brinehulk";  // as the game scene's builder sets it from the settings
    ui->PopupReview();
    Tap("YesButton");
    ASSERT_EQ(world.OpenedUrls().size(), 1u);
    EXPECT_EQ(world.OpenedUrls()[0], "https://store.example/brinehulk");
}

TEST_F(StoreReviewTest, NoOnlyCloses) {
    ui->PopupReview();
    Tap("NoButton");
    RunFor(0.3);
    EXPECT_FALSE(TwoButtonShown());
    EXPECT_TRUE(world.OpenedUrls().empty());
    EXPECT_FALSE(Shown("RewardPanel"));
    EXPECT_EQ(data->GetHaveDiamond(), 0);
}

// --- offline gold ---

TEST_F(PopupTest, OfflineGoldTakenPlainlyShowsDigitsThenGroupedAndPaysOnConfirm) {
    // The same amount appears in two forms: plain digits in the question (1234567) and grouped
    // digits in the reward popup (1,234,567).
    ui->PopupRetentionGold(1234567);
    EXPECT_EQ(ui->goldAmount, 1234567);
    EXPECT_EQ(TextOf("MessageText"), "모인 골드\n\n1234567");
    EXPECT_EQ(TextOf("YesText"), "광고 2배 받기");
    EXPECT_EQ(TextOf("NoText"), "그냥 받기");
    Tap("NoButton");
    EXPECT_FALSE(TwoButtonShown());
    EXPECT_EQ(data->GetHaveGold(), 0) << "paid only when the reward is confirmed";

    RunFor(0.3);
    EXPECT_TRUE(Shown("RewardPanel"));
    EXPECT_EQ(TextOf("RewardAmountText"), "1,234,567");
    EXPECT_EQ(Obj("RewardIcon").GetComponent<Image>()->sprite, Icon(DropItemType::Gold));
    Tap("RewardButton");
    EXPECT_EQ(data->GetHaveGold(), 1234567);
    EXPECT_EQ(TextOf("GoldText"), "1,234,567");
}

TEST_F(PopupTest, OfflineGoldForAnAdGivesNothingWithoutTheAdLayer) {
    ui->PopupRetentionGold(500);
    Tap("YesButton");
    EXPECT_FALSE(TwoButtonShown());
    // Much longer than the 0.3 s after which the other tests find the reward popup open, so a late
    // one would be seen too.
    RunFor(2);
    EXPECT_FALSE(Shown("RewardPanel")) << "no video played, so no reward is offered";
    EXPECT_EQ(data->GetHaveGold(), 0);
}

TEST_F(PopupTest, OfflineGoldAdRewardDoublesTheAmount) {
    ui->PopupRetentionGold(1500);
    // Called directly instead of through a tap, then followed by the call for a finished video.
    // The amount comes from the question opened above, so that must come first: 1500 is doubled to
    // 3000, shown as 3,000 and paid on the press.
    ui->twoButtonPopup->Yes();
    ui->GetRewardAD();  // what a finished video calls
    RunFor(0.3);
    EXPECT_EQ(TextOf("RewardAmountText"), "3,000");
    Tap("RewardButton");
    EXPECT_EQ(data->GetHaveGold(), 3000);
}

}  // namespace
}  // namespace bh::test
