// The games service's screens as overlays of the game scene: the options screen's achievement
// control signs in first when this manager never did, then opens the achievements with what the
// service keeps; the leaderboard shows the board's scores; a close control hides either.
#include <gtest/gtest.h>

#include "online/GamesOverlay.h"
#include "online/GoogleManager.h"
#include "online/OnlineFixture.h"

namespace bh::test {
namespace {

class GamesOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        PlayFirstRun(inst);
        run = std::make_unique<OnlineRun>(inst);
        run->StartAndSettle();
        run->Tap("OptionButton");
    }
    void TearDown() override {
        run.reset();
        Log::SetQuiet(false);
    }

    OnlineInstallation inst;
    std::unique_ptr<OnlineRun> run;
};

TEST_F(GamesOverlayTest, AchievementsOpenOnceSignedInWithWhatTheServiceKeeps) {
    run->Tap("OptionAchievementButton");  // not signed in by this manager: a sign-in, no screen
    run->Step(2);
    EXPECT_FALSE(run->Shown("AchievementOverlay"));
    ASSERT_TRUE(GoogleManager::Instance()->isLogin);

    run->Tap("OptionAchievementButton");
    ASSERT_TRUE(run->Shown("AchievementOverlay"));
    EXPECT_EQ(run->TextOf("AchievementOverlayText"), GamesOverlay::NO_ACHIEVEMENTS_TEXT);
    run->Tap("AchievementOverlayWindowCloseButton");
    EXPECT_FALSE(run->Shown("AchievementOverlay"));

    GoogleManager::Instance()->SendAchivement("first_boss");
    inst.games.ReportProgress("deep_dive", 40.0);
    run->Tap("OptionAchievementButton");
    EXPECT_EQ(run->TextOf("AchievementOverlayText"), "deep_dive  40%\nfirst_boss  달성");
}

TEST_F(GamesOverlayTest, TheLeaderboardShowsTheBoardsScores) {
    GoogleManager& google = *GoogleManager::Instance();
    google.LoginGPGS();
    run->Step(2);
    inst.games.SubmitScore(std::string(GamesOverlay::LEADERBOARD_ID), 1234);
    google.ShowLeaderBoard();
    run->Step();
    ASSERT_TRUE(run->Shown("LeaderboardOverlay"));
    EXPECT_EQ(run->TextOf("LeaderboardOverlayText"), "1. Player One  1234");
    EXPECT_FALSE(run->Shown("AchievementOverlay"));
}

}  // namespace
}  // namespace bh::test
