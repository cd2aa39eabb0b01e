// The two rewarded flows as a player meets them, pressed through real touches on the game's UI and
// on the video's close button: the diamond ad of the ad button, and the offline-gold double.
#include <gtest/gtest.h>

#include <string>

#include "AdFixture.h"
#include "platform/SaveStore.h"

namespace bh::test {
namespace {

// Drives the rewarded-ad flows with named taps and simulated seconds, then compares the balance,
// the quest counter and the save count. AskForDiamondVideo leads from the ad button through the
// question to an open video, and WatchToTheEndAndClose goes on from there; tests that need another
// ending tap the close button themselves. The order of waits and taps decides whether a video
// counts as watched. Further tests cover the banner, the offline-gold popup and the same buttons
// without an ad network.
class DiamondAdTest : public AdTest {
protected:
    bool QuestionShown() { return Shown("TwoButtonWindow"); }

    // The question answered with "광고 보기" once a video is ready.
    void AskForDiamondVideo() {
        RunFor(1);
        Tap("DiamondAdButton");
        // A failed ASSERT leaves only this helper; the calling test runs on from its next
        // statement.
        ASSERT_TRUE(QuestionShown());
        WaitUntilArmed();
        Tap("YesButton");
        ASSERT_TRUE(VideoShown());
    }
    void WatchToTheEndAndClose() {
        // The countdown starts at 5, so five seconds reach the end even if the caller has let none
        // of it run.
        RunFor(5);
        Tap("AdCloseButton");
        RunFor(0.5);
    }
};

struct DiamondCase {
    int64_t held;
    int64_t expected;
};

TEST_F(DiamondAdTest, WatchedAndConfirmedPays30DiamondsCountsTheQuestPlaysGetBoxAndSaves) {
    // From 0 the 30 diamonds arrive whole; from 99'990 the sum would be 100'020, so the balance
    // stops at 99'999 and only 9 are gained.
    for (const DiamondCase c : {DiamondCase{0, 30}, DiamondCase{99'990, 99'999}}) {
        SCOPED_TRACE("held " + std::to_string(c.held));
        data->dataInfo.diamond = c.held;
        // Both rounds share one fixture, so the count of 1 left by the first must go back to 0 for
        // the later check of exactly 1 to hold.
        data->dataInfo.questCount[ToIndex(QuestType::ViewAd)] = 0;
        AskForDiamondVideo();
        EXPECT_FALSE(QuestionShown());
        EXPECT_EQ(TextOf("AdVideoCountdown"), "보상까지 5초");
        RunFor(2);
        EXPECT_EQ(TextOf("AdVideoCountdown"), "보상까지 3초");
        // Adds five seconds to the two already run, so the video is past its end before the close.
        WatchToTheEndAndClose();
        EXPECT_FALSE(VideoShown());

        // The reward popup is up, not yet confirmed: nothing paid, nothing counted.
        ASSERT_TRUE(Shown("RewardPanel"));
        EXPECT_EQ(TextOf("RewardAmountText"), "30");
        EXPECT_EQ(Obj("RewardIcon").GetComponent<Image>()->sprite, sprites->shopSprite[1]);
        EXPECT_EQ(manager->amount, 30);
        // Two idle seconds show that the popup does not pay by itself after a delay.
        RunFor(2);
        EXPECT_EQ(data->GetHaveDiamond(), c.held);
        EXPECT_EQ(ViewAdCount(), 0);

        // Taken just before the confirm, so that the +1 below means one save for the payment,
        // whatever was saved on the way here.
        const int32_t saves = data->SavesWritten();
        world.ClearAudioEvents();
        Tap("RewardButton");
        EXPECT_EQ(data->GetHaveDiamond(), c.expected);
        EXPECT_EQ(ViewAdCount(), 1);
        EXPECT_EQ(Played("GetBox"), 1);
        EXPECT_EQ(data->SavesWritten(), saves + 1);
        // Read back from the store and not from memory: the payment must have reached the save.
        EXPECT_EQ(installation.save->GetLong("diamond"), c.expected);
        const auto stored = installation.save->GetIntArray("questCount");
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ((*stored)[ToIndex(QuestType::ViewAd)], 1);
        RunFor(1);
    }
}

TEST_F(DiamondAdTest, QuestionAsksWithItsTextsAndNoDoesNothing) {
    RunFor(1);
    Tap("DiamondAdButton");
    ASSERT_TRUE(QuestionShown());
    EXPECT_EQ(TextOf("MessageText"), "광고 후 다이아30개");
    EXPECT_EQ(TextOf("YesText"), "광고 보기");
    EXPECT_EQ(TextOf("NoText"), "안 보기");
    WaitUntilArmed();
    Tap("NoButton");
    EXPECT_FALSE(QuestionShown());
    // Longer than the five-second video, so a request or reward that came late would still be
    // caught.
    RunFor(8);
    EXPECT_EQ(Video().ShowRequests(), 0);
    EXPECT_FALSE(VideoShown());
    EXPECT_FALSE(Shown("RewardPanel"));
    EXPECT_EQ(data->GetHaveDiamond(), 0);
    EXPECT_EQ(ViewAdCount(), 0);
}

TEST_F(DiamondAdTest, VideoClosedBeforeItsEndPaysNothing) {
    AskForDiamondVideo();
    // Three of the five seconds: the close comes two seconds short of the reward.
    RunFor(3);
    Tap("AdCloseButton");
    EXPECT_FALSE(VideoShown());
    RunFor(8);
    EXPECT_FALSE(Shown("RewardPanel"));
    EXPECT_EQ(data->GetHaveDiamond(), 0);
    EXPECT_EQ(ViewAdCount(), 0);
    EXPECT_EQ(data->SavesWritten(), 1) << "only the first-run save of the fixture";
}

TEST_F(DiamondAdTest, VideoCatchesEveryTouchUntilItCloses) {
    AskForDiamondVideo();
    const Vector2 adButton = Obj("DiamondAdButton").transform.Position().XY();
    // The covered ad button, two opposite corners and the centre of a 1280 by 720 screen.
    for (const Vector2 p : {adButton, Vector2{1, 1}, Vector2{640, 360}, Vector2{1279, 719}}) {
        const GameObject* hit = world.RaycastUI(p);
        ASSERT_NE(hit, nullptr);
        // The hit may be a child deep inside the video, so the climb follows the parents up to
        // AdVideoCanvas. A hit on another canvas ends at its topmost object and fails the name
        // check.
        const Transform* root = &hit->transform;
        while (root->Parent() && root->gameObject.name != "AdVideoCanvas") root = root->Parent();
        EXPECT_EQ(root->gameObject.name, "AdVideoCanvas") << "at " << p.x << ", " << p.y;
    }
    TapAt(adButton);
    EXPECT_FALSE(QuestionShown()) << "the game underneath gets no touch";

    Tap("AdCloseButton");
    // The same point works once the video is gone, so the earlier tap failed because of the video
    // and not because of a wrong position.
    TapAt(adButton);
    EXPECT_TRUE(QuestionShown());
}

TEST_F(DiamondAdTest, AdButtonIsTheGroupChildAndCanBeHidden) {
    GameObject* group = manager->AdButton();
    ASSERT_EQ(group, &Obj("Group"));
    EXPECT_EQ(group->transform.Parent(), &manager->GetTransform());
    EXPECT_EQ(manager->GetTransform().Parent(), &refs.mainCanvas->transform);

    const Vector2 adButton = Obj("DiamondAdButton").transform.Position().XY();
    manager->SetAdButtonVisible(false);
    EXPECT_FALSE(group->ActiveSelf());
    TapAt(adButton);
    EXPECT_FALSE(QuestionShown());
    manager->SetAdButtonVisible(true);
    EXPECT_TRUE(group->ActiveSelf());
    TapAt(adButton);
    EXPECT_TRUE(QuestionShown());
}

TEST_F(DiamondAdTest, BannerIsHiddenUntilShownThenSitsAtTheTopRightAboveTheAdButton) {
    ASSERT_NE(admob->banner, nullptr);
    admob->ShowBanner();  // before its load has completed: it appears once loaded
    EXPECT_FALSE(Shown("AdBanner"));
    RunFor(1);
    ASSERT_TRUE(Shown("AdBanner"));
    // With a size of 320 by 50 this centre puts the right edge at 1120 + 160 = 1280 and the top at
    // 695 + 25 = 720.
    EXPECT_EQ(Obj("AdBanner").transform.Position(), (Vector3{1120, 695, 0}));
    EXPECT_EQ(Obj("AdBanner").transform.RectSize(), (Vector2{320, 50}));
    EXPECT_EQ(world.RaycastUI({1120, 695}), &Obj("AdBanner"));

    // The ad button stays reachable at the right edge just below the banner.
    const Transform& button = Obj("DiamondAdButton").transform;
    EXPECT_LE(button.Position().x + button.RectSize().x / 2, 1280);
    EXPECT_GE(button.Position().x + button.RectSize().x / 2, 1280 - 20);
    // The banner's lower edge is at 720 - 50 = 670; the button's top must stay under it or the two
    // would overlap.
    EXPECT_LT(button.Position().y + button.RectSize().y / 2, 720 - 50);
    EXPECT_EQ(world.RaycastUI(button.Position().XY()), &Obj("DiamondAdButton"));
}

class BannerStaysHiddenTest : public AdTest {};

TEST_F(BannerStaysHiddenTest, BannerLoadedAtStartUpIsNotShownWithoutShowBanner) {
    RunFor(5);
    // Shows that the load has completed, so the banner is hidden by choice and not merely late.
    EXPECT_TRUE(admob->banner->IsLoaded());
    EXPECT_FALSE(Shown("AdBanner"));
}

// --- offline gold through the same video ---

class OfflineGoldAdTest : public AdTest {};

TEST_F(OfflineGoldAdTest, DoubleIsPaidOnlyWhenTheVideoIsWatchedToTheEnd) {
    for (const bool watched : {true, false}) {
        SCOPED_TRACE(watched ? "watched to the end" : "closed early");
        data->dataInfo.gold = 0;
        RunFor(1);
        ui->PopupRetentionGold(1500);
        Tap("YesButton");
        ASSERT_TRUE(VideoShown());
        RunFor(watched ? 5 : 2);
        Tap("AdCloseButton");
        RunFor(0.5);
        ASSERT_EQ(Shown("RewardPanel"), watched);
        if (watched) {
            EXPECT_EQ(TextOf("RewardAmountText"), "3,000");
            EXPECT_EQ(data->GetHaveGold(), 0) << "paid on confirm";
            WaitUntilArmed();
            Tap("RewardButton");
        }
        RunFor(1);
        // An early close pays nothing at all here, not even the 1500 that was offered before
        // doubling.
        EXPECT_EQ(data->GetHaveGold(), watched ? 3000 : 0);
        EXPECT_EQ(ViewAdCount(), 0) << "the offline-gold ad is no quest ad";
    }
}

// --- without an ad network ---

class NoAdNetworkTest : public UiTest {
protected:
    void SetUp() override {
        // Puts the ad objects in place but creates no Admob, so the buttons can be tapped with
        // nothing behind them to play a video.
        BuildAdObjects(world, refs);
        UiTest::SetUp();
    }
};

TEST_F(NoAdNetworkTest, DiamondAdAndOfflineGoldAdPayNothing) {
    ASSERT_EQ(Admob::Instance(), nullptr);
    Tap("DiamondAdButton");
    Tap("YesButton");
    ui->PopupRetentionGold(700);
    Tap("YesButton");
    RunFor(6);
    EXPECT_FALSE(Shown("RewardPanel"));
    EXPECT_EQ(data->GetHaveDiamond(), 0);
    EXPECT_EQ(data->GetHaveGold(), 0);
}

}  // namespace
}  // namespace bh::test
