// The house-ad network on its own: settings from the environment, where banners sit, and a banner
// on a network whose loads fail.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "AdFixture.h"

namespace bh::test {
namespace {

// Sets or clears one environment variable for the life of the guard.
class EnvGuard {
public:
    // The old value is copied into a string because the pointer from getenv may not survive the
    // setenv below. A null `value` means the variable is to be absent. Only the pointer to the
    // name is kept, so the name must outlive the guard; the tests pass literals.
    EnvGuard(const char* variable, const char* value) : name(variable) {
        if (const char* old = std::getenv(variable)) previous = old;
        if (value)
            setenv(variable, value, 1);
        else
            unsetenv(variable);
    }
    // A copy would restore the variable a second time, possibly over a newer value.
    EnvGuard(const EnvGuard&) = delete;
    EnvGuard& operator=(const EnvGuard&) = delete;
    // A variable that was set but empty comes back empty, while one that was absent is removed
    // again.
    ~EnvGuard() {
        if (previous)
            setenv(name, previous->c_str(), 1);
        else
            unsetenv(name);
    }

private:
    const char* name;
    std::optional<std::string> previous;
};

// A null `value` stands for an unset variable, which must act like an empty one.
struct FlagCase {
    const char* value;
    bool failLoads;
    bool reported;
};

TEST(AdSettingsTest, FailFlagIsOneOrZeroAndAnythingElseIsReportedByName) {
    Log::SetQuiet(true);
    for (const FlagCase c : {FlagCase{nullptr, false, false}, FlagCase{"", false, false}, FlagCase{"0", false, false},
                             FlagCase{"1", true, false}, FlagCase{"yes", false, true}}) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        // Cleared for each case, so a report left by an earlier one cannot satisfy the check.
        Log::ClearRecent();
        EnvGuard fail("BRINEHULK_ADS_FAIL", c.value);
        EXPECT_EQ(AdSettings::FromEnvironment().failLoads, c.failLoads);
        EXPECT_EQ(Log::Contains("BRINEHULK_ADS_FAIL"), c.reported);
    }
    Log::SetQuiet(false);
}

// The two halves swap roles: first the rewarded id is set and the banner's is empty, then the
// rewarded id is unset and the banner's is set. Empty and unset both fall back to the house id.
// The inner block ends the first pair of guards before the second pair begins.
TEST(AdSettingsTest, UnitIdsComeFromTheEnvironmentWhenSetAndNotEmpty) {
    {
        EnvGuard rewarded("BRINEHULK_AD_REWARDED_UNIT", "video-42");
        EnvGuard banner("BRINEHULK_AD_BANNER_UNIT", "");
        const AdSettings settings = AdSettings::FromEnvironment();
        EXPECT_EQ(settings.rewardedUnitId, "video-42");
        EXPECT_EQ(settings.bannerUnitId, "house-banner-1");
    }
    EnvGuard rewarded("BRINEHULK_AD_REWARDED_UNIT", nullptr);
    EnvGuard banner("BRINEHULK_AD_BANNER_UNIT", "banner-9");
    const AdSettings settings = AdSettings::FromEnvironment();
    EXPECT_EQ(settings.rewardedUnitId, "house-rewarded-1");
    EXPECT_EQ(settings.bannerUnitId, "banner-9");
}

struct PlacementCase {
    AdPosition position;
    Vector2 centre;
};

// Centres follow from a 320x50 banner on a 1280x720 screen with y pointing up: top right is 1280 -
// 160 = 1120 and 720 - 25 = 695, and the bottom centre is half the height, 25, above the edge.
TEST(BannerViewTest, PlacementKeepsTheBannerInsideTheScreenAtItsCorner) {
    for (const PlacementCase c : {PlacementCase{AdPosition::TopRight, {1120, 695}},
                                  PlacementCase{AdPosition::TopLeft, {160, 695}},
                                  PlacementCase{AdPosition::Bottom, {640, 25}},
                                  PlacementCase{AdPosition::Center, {640, 360}}}) {
        SCOPED_TRACE(static_cast<int>(c.position));
        EXPECT_EQ(BannerView::Placement(AdSize::Banner(), c.position), c.centre);
    }
}

TEST(BannerViewTest, BannerOfAFailingNetworkReportsTheFailureAndShowsNothing) {
    AdSettings settings;
    settings.failLoads = true;
    AdWorld ads(settings);
    std::string failure;
    ads.admob->banner->onAdFailedToLoad.Subscribe(&failure, [&](const std::string& m) { failure = m; });
    ads.admob->ShowBanner();
    ads.RunFor(1);
    EXPECT_EQ(failure, "no fill");
    // Being shown records the request, not what is visible: with no ad loaded the panel stays
    // inactive.
    EXPECT_TRUE(ads.admob->banner->IsShown());
    EXPECT_FALSE(ads.admob->banner->IsLoaded());
    EXPECT_FALSE(ads.admob->banner->Panel().ActiveInHierarchy());
}

TEST(RewardBasedVideoAdTest, OverlayIsATopCanvasWithTheHouseAdAndACloseButtonInTheCorner) {
    AdWorld ads;
    const GameObject* canvas = ads.admob->Object().FindChild("AdVideoCanvas");
    ASSERT_NE(canvas, nullptr);
    EXPECT_EQ(canvas->GetComponent<Canvas>()->SortingOrder(), 100);
    EXPECT_FALSE(canvas->ActiveSelf());
    // Gives the first load time to finish, so that AdmobShow opens the overlay at once instead of
    // waiting.
    ads.RunFor(1);
    ads.admob->AdmobShow({});
    EXPECT_TRUE(canvas->ActiveInHierarchy());
    EXPECT_EQ(canvas->FindChild("AdVideoPanel/AdVideoTitle")->GetComponent<Text>()->text, "Brinehulk");
    EXPECT_FALSE(canvas->FindChild("AdVideoPanel/AdVideoLine")->GetComponent<Text>()->text.empty());
    EXPECT_EQ(canvas->FindChild("AdCloseButton/AdCloseText")->GetComponent<Text>()->text, "X");
    const Vector2 close = CloseButtonCentre(*ads.admob);
    EXPECT_GT(close.x, 1280 - 100);
    EXPECT_GT(close.y, 720 - 100);

    // Five seconds is the whole countdown, after which its text changes to the reward message.
    // Left alone, the overlay closes within the next 3.1 s.
    ads.RunFor(5);
    EXPECT_EQ(canvas->FindChild("AdVideoPanel/AdVideoCountdown")->GetComponent<Text>()->text, "보상 획득!");
    EXPECT_TRUE(canvas->ActiveSelf()) << "a finished video waits for its close button";
    ads.RunFor(3.1);
    EXPECT_FALSE(canvas->ActiveSelf()) << "then closes by itself";
}

}  // namespace
}  // namespace bh::test
