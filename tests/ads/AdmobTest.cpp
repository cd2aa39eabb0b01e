// The Admob against the house-ad network, in a bare world: its first run, the 3-second wait for a
// video, one request at a time, the kept reward action, the half-second reward delay, reloading
// after failures, and surviving scene changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "AdFixture.h"

namespace bh::test {
namespace {

constexpr double FRAME = World::FIXED_FRAME_TIME;

// The fixture has already run the one frame in which the Admob does its setup, so the checks start
// from its result. Each subscription is looked up by the Admob's address, the key it subscribed
// with.
TEST(AdmobTest, FirstRunTakesTheVideoSubscribesLoadsAndRequestsAHiddenBanner) {
    Log::ClearRecent();
    AdSettings settings;
    settings.rewardedUnitId = "unit-video-7";
    settings.bannerUnitId = "unit-banner-7";
    AdWorld ads(settings);
    Admob& admob = *ads.admob;
    ASSERT_EQ(Admob::Instance(), &admob);
    EXPECT_EQ(admob.rewardBasedVideo, &ads.Video());
    EXPECT_TRUE(ads.Video().onAdLoaded.IsSubscribed(&admob));
    EXPECT_TRUE(ads.Video().onAdFailedToLoad.IsSubscribed(&admob));
    EXPECT_TRUE(ads.Video().onAdRewarded.IsSubscribed(&admob));
    EXPECT_TRUE(ads.Video().onAdClosed.IsSubscribed(&admob));
    EXPECT_EQ(ads.Video().LoadRequests(), 1);
    EXPECT_EQ(ads.Video().LastAdUnitId(), "unit-video-7");
    EXPECT_FALSE(ads.Video().IsLoaded()) << "a load completes later, never inside the request";

    ASSERT_NE(admob.banner, nullptr);
    EXPECT_EQ(admob.banner->AdUnitId(), "unit-banner-7");
    EXPECT_EQ(admob.banner->Size().width, 320);
    EXPECT_EQ(admob.banner->Size().height, 50);
    EXPECT_EQ(admob.banner->Position(), AdPosition::TopRight);
    EXPECT_FALSE(admob.banner->IsShown());

    // Half a second is enough for the default load, for the video and the banner alike.
    ads.RunFor(0.5);
    EXPECT_TRUE(ads.Video().IsLoaded());
    EXPECT_TRUE(admob.banner->IsLoaded());
    EXPECT_FALSE(admob.banner->Panel().ActiveInHierarchy()) << "loaded but hidden until ShowBanner";
    EXPECT_TRUE(Log::Contains("HandleRewardBasedVideoLoaded event received"));
}

// When a request is shown: readiness is tested at once and after 1 and 2 s, and at 3 s the show
// is asked for whether or not a video is ready.
struct ReadinessCase {
    const char* name;
    float loadSeconds;
    bool failLoads;
    double askAfter;       // time from the first load request to AdmobShow
    double expectedShowAt;  // from AdmobShow to the show request
    bool expectShown;
};

// GoogleTest finds this by argument type and prints the case name instead of the raw bytes of the
// struct.
void PrintTo(const ReadinessCase& c, std::ostream* os) { *os << c.name; }

class AdmobReadinessTest : public ::testing::TestWithParam<ReadinessCase> {};

// Steps one frame at a time from the request to the show and compares the elapsed time with the
// case. When a video is already loaded, AdmobShow asks for it before returning and the loop body
// does not run at all.
TEST_P(AdmobReadinessTest, ShowIsAskedForOnceReadyAtWholeSecondsOrAtThreeSeconds) {
    const ReadinessCase& c = GetParam();
    AdSettings settings;
    settings.loadSeconds = c.loadSeconds;
    settings.failLoads = c.failLoads;
    AdWorld ads(settings);
    ads.RunFor(c.askAfter);

    const double askedAt = ads.world.Time();
    int actions = 0;
    ads.admob->AdmobShow([&] { ++actions; });
    // The five-second limit ends the loop if no show is ever asked for; the assertion after it
    // then fails instead of the test hanging.
    while (ads.Video().ShowRequests() == 0 && ads.world.Time() < askedAt + 5) {
        ASSERT_TRUE(ads.admob->isLoading) << "set until the video is handed over";
        ads.world.Step(World::FIXED_FRAME_TIME);
    }
    ASSERT_EQ(ads.Video().ShowRequests(), 1);
    EXPECT_NEAR(ads.world.Time() - askedAt, c.expectedShowAt, 1.5 * FRAME);
    EXPECT_FALSE(ads.admob->isLoading);
    EXPECT_EQ(ads.Video().IsShowing(), c.expectShown);

    // Six seconds cover the five-second countdown and the half-second reward delay, so an action
    // that is due has run by then. In the 4-second load case the video also becomes ready in this
    // stretch, and must not be shown late.
    ads.RunFor(6);
    EXPECT_EQ(ads.Video().ShowRequests(), 1) << "a request is asked for once";
    EXPECT_EQ(actions, c.expectShown ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AdmobReadinessTest,
    ::testing::Values(ReadinessCase{"AlreadyLoaded", 0.5f, false, 1, 0, true},
                      ReadinessCase{"LoadedWithinTheFirstSecond", 0.7f, false, 0, 1, true},
                      ReadinessCase{"LoadedAfterOneAndAHalf", 1.5f, false, 0, 2, true},
                      ReadinessCase{"LoadedJustBeforeThree", 2.5f, false, 0, 3, true},
                      ReadinessCase{"LoadedTooLate", 4.0f, false, 0, 3, false},
                      ReadinessCase{"NeverLoads", 0.5f, true, 0, 3, false}),
    [](const ::testing::TestParamInfo<ReadinessCase>& param) { return std::string(param.param.name); });

// The video is ready at 1.5 s and noticed at 2 s, so the second request, made at 1 s, falls inside
// the wait. The look at 2.1 s finds the video playing, and 5.5 s more passes the reward at about 7
// s and its action at about 7.5 s.
TEST(AdmobTest, SecondRequestWhileWaitingIsIgnoredAndKeepsTheFirstAction) {
    AdSettings settings;
    settings.loadSeconds = 1.5f;
    AdWorld ads(settings);
    int first = 0, second = 0;
    ads.admob->AdmobShow([&] { ++first; });
    ads.RunFor(1);
    ads.admob->AdmobShow([&] { ++second; });
    ads.RunFor(1.1);
    ASSERT_TRUE(ads.Video().IsShowing());
    EXPECT_EQ(ads.Video().ShowRequests(), 1);

    ads.RunFor(5.5);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
}

TEST(AdmobTest, EmptyActionReusesThePreviousActionAndANewOneReplacesIt) {
    AdWorld ads;
    int a = 0, b = 0;
    // One full viewing: wait for a load, show, sit through the countdown, close, and leave time
    // for the delayed action. The assertions leave only this lambda, so the counts checked after
    // each call are what show that a viewing was completed.
    auto watch = [&](Admob::Action action) {
        ads.RunFor(1);  // a video is ready again
        ASSERT_TRUE(ads.Video().IsLoaded());
        ads.admob->AdmobShow(std::move(action));
        ASSERT_TRUE(ads.Video().IsShowing());
        ads.RunFor(5);
        ads.TapClose();
        ads.RunFor(0.5);
    };
    watch([&] { ++a; });
    EXPECT_EQ(a, 1);
    watch({});
    EXPECT_EQ(a, 2) << "an empty action reuses the previous one";
    EXPECT_EQ(b, 0);
    // From here the second action is the kept one, so `a` stays at 2 while the next empty request
    // raises `b`.
    watch([&] { ++b; });
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1);
    watch({});
    EXPECT_EQ(b, 2);
}

TEST(AdmobTest, RewardRunsHalfASecondAfterTheRewardedEventWhetherOrNotTheVideoWasClosed) {
    AdWorld ads;
    for (const bool closeAtOnce : {true, false}) {
        SCOPED_TRACE(closeAtOnce ? "closed right after the reward" : "left on screen");
        ads.RunFor(4);  // the previous video has closed itself and the next one is loaded
        ASSERT_TRUE(ads.Video().IsLoaded());
        double rewardedAt = -1, actionAt = -1;
        bool showingWhenRun = false;
        // The address of the local serves as the subscription key. It has to be unsubscribed
        // before the round ends, because the handler writes to a variable that lives only for this
        // round.
        ads.Video().onAdRewarded.Subscribe(&rewardedAt, [&] { rewardedAt = ads.world.Time(); });
        ads.admob->AdmobShow([&] {
            actionAt = ads.world.Time();
            showingWhenRun = ads.Video().IsShowing();
        });
        const double shownAt = ads.world.Time();
        while (rewardedAt < 0 && ads.world.Time() < shownAt + 6) ads.world.Step(World::FIXED_FRAME_TIME);
        ads.Video().onAdRewarded.Unsubscribe(&rewardedAt);
        ASSERT_GE(rewardedAt, 0);
        EXPECT_NEAR(rewardedAt - shownAt, 5, 1.5 * FRAME) << "the whole countdown is watched";
        EXPECT_LT(actionAt, 0) << "never inside the event";

        if (closeAtOnce) ads.TapClose();
        // The two looks at 0.45 s and 0.55 s bracket the half-second delay: not run at the first,
        // run by the second.
        StepUntil(ads.world, rewardedAt + 0.45);
        EXPECT_LT(actionAt, 0);
        StepUntil(ads.world, rewardedAt + 0.55);
        ASSERT_GE(actionAt, 0);
        EXPECT_NEAR(actionAt - rewardedAt, 0.5, 1.5 * FRAME);
        // Shows that the two rounds really differ: the action finds the video gone in the first
        // and still on screen in the second.
        EXPECT_EQ(showingWhenRun, !closeAtOnce);
    }
}

TEST(AdmobTest, VideoClosedBeforeItsEndEarnsNothingAndAFreshVideoIsLoaded) {
    AdWorld ads;
    ads.RunFor(1);
    int rewarded = 0, closed = 0, actions = 0;
    ads.Video().onAdRewarded.Subscribe(&rewarded, [&] { ++rewarded; });
    ads.Video().onAdClosed.Subscribe(&closed, [&] { ++closed; });
    // Stays -1 if the click never arrives. Otherwise it holds the number of closed events seen by
    // the time the button's handlers ran, which must still be 0.
    int closedWhenClicked = -1;
    Button* close = ads.admob->Object().FindChild("AdVideoCanvas/AdCloseButton")->GetComponent<Button>();
    close->onClick.Subscribe(&closedWhenClicked, [&] { closedWhenClicked = closed; });
    ads.admob->AdmobShow([&] { ++actions; });
    // Stops 0.2 s short of the five-second countdown, so the reward has not been earned when the
    // button is tapped.
    ads.RunFor(4.8);
    ads.TapClose();
    EXPECT_FALSE(ads.Video().IsShowing());
    EXPECT_EQ(closedWhenClicked, 0) << "the closed event comes from the network's tick, not inside the click";
    EXPECT_EQ(closed, 1);
    // Longer than a full countdown plus the reward delay, so a reward that was only postponed
    // would show up here. It also leaves time for the next video to load.
    ads.RunFor(8);
    EXPECT_EQ(rewarded, 0);
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(actions, 0);
    EXPECT_TRUE(ads.Video().IsLoaded()) << "the close asked for the next video";
}

// Two ways for a load to fail: the network has nothing to give, or the request itself is invalid
// because its unit id is empty. Both must lead to the same retrying.
struct FailureCase {
    const char* name;
    bool failLoads;
    const char* unitId;
    const char* message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class AdmobFailureTest : public ::testing::TestWithParam<FailureCase> {};

// The first load starts in the fixture's frame and each one takes half a second to fail. In 2.2 s
// that makes failures near 0.5, 1, 1.5 and 2 s; each is followed by a new request, so the fifth is
// still pending at the end.
TEST_P(AdmobFailureTest, EachDelayedFailureIsLoggedAndRetriedAtOnce) {
    const FailureCase& c = GetParam();
    Log::ClearRecent();
    AdSettings settings;
    settings.failLoads = c.failLoads;
    settings.rewardedUnitId = c.unitId;
    AdWorld ads(settings);
    std::vector<double> failedAt;
    std::vector<std::string> messages;
    ads.Video().onAdFailedToLoad.Subscribe(&failedAt, [&](const std::string& message) {
        failedAt.push_back(ads.world.Time());
        messages.push_back(message);
    });
    ads.RunFor(2.2);
    ASSERT_EQ(failedAt.size(), 4u) << "one failure every half second";
    for (std::size_t i = 1; i < failedAt.size(); ++i) EXPECT_NEAR(failedAt[i] - failedAt[i - 1], 0.5, 1.5 * FRAME);
    for (const std::string& m : messages) EXPECT_EQ(m, c.message);
    EXPECT_EQ(ads.Video().LoadRequests(), 5) << "the first load and one retry per failure";
    EXPECT_TRUE(Log::Contains(std::string("HandleRewardBasedVideoFailedToLoad event received with message: ") +
                              c.message));
    EXPECT_FALSE(ads.Video().IsLoaded());
}

// The second case leaves `failLoads` off, so its failure can come only from the empty unit id.
INSTANTIATE_TEST_SUITE_P(
    Cases, AdmobFailureTest,
    ::testing::Values(FailureCase{"NoFill", true, "house-rewarded-1", "no fill"},
                      FailureCase{"EmptyUnitId", false, "", "invalid request: the ad unit id is empty"}),
    [](const ::testing::TestParamInfo<FailureCase>& param) { return std::string(param.param.name); });

// With no load time a retry made inside the failure would fail again in the same frame, without
// end. Ten steps must therefore give exactly ten failures, each with a frame number one above the
// last.
TEST(AdmobTest, InstantFailuresAreRetriedOncePerFrameNeverInsideTheFailure) {
    AdSettings settings;
    settings.failLoads = true;
    settings.loadSeconds = 0;
    AdWorld ads(settings);
    std::vector<uint64_t> frames;
    int depth = 0, deepest = 0;
    ads.Video().onAdFailedToLoad.Subscribe(&frames, [&](const std::string&) {
        deepest = std::max(deepest, ++depth);
        frames.push_back(ads.world.FrameCount());
        --depth;
    });
    for (int i = 0; i < 10; ++i) ads.world.Step(World::FIXED_FRAME_TIME);
    ASSERT_EQ(frames.size(), 10u);
    for (std::size_t i = 1; i < frames.size(); ++i) EXPECT_EQ(frames[i], frames[i - 1] + 1);
    EXPECT_EQ(deepest, 1);
}

TEST(AdmobTest, ShowWithNothingLoadedShowsNothingAndAllowsAnotherRequest) {
    AdSettings settings;
    settings.failLoads = true;
    AdWorld ads(settings);
    ads.admob->AdmobShow([] {});
    // Just past the three-second limit, when the show is asked for even though nothing has loaded.
    ads.RunFor(3.1);
    EXPECT_EQ(ads.Video().ShowRequests(), 1);
    EXPECT_FALSE(ads.Video().IsShowing());
    EXPECT_FALSE(ads.admob->Object().FindChild("AdVideoCanvas")->ActiveSelf());
    // The failed show must have ended the first request: a request made during a wait is ignored,
    // while this one starts a wait of its own.
    ads.admob->AdmobShow({});
    EXPECT_TRUE(ads.admob->isLoading) << "the player can ask once more";
}

// Uses a world with two registered scenes instead of AdWorld, because the title's builder calls
// CreateAdmob on each load. The second visit to the title therefore checks that the call leaves
// the existing Admob as the only one.
TEST(AdmobTest, SurvivesSceneChangesWithItsBannerAndIsMadeOnlyOnce) {
    World world(7);
    world.RegisterScene(0, "Title", [](World& w) {
        w.CreateObject("TitleCanvas").AddComponent<Canvas>();
        CreateAdmob(w, AdSettings{});
    });
    world.RegisterScene(1, "Game", [](World& w) { w.CreateObject("GameCanvas").AddComponent<Canvas>(); });
    world.LoadScene(0);
    // Lets the video and the banner load in the title, so that what is shown in the game scene
    // must have come through the change.
    world.RunFor(1);
    Admob* admob = Admob::Instance();
    ASSERT_NE(admob, nullptr);
    world.LoadScene(1);
    world.RunFor(0.1);
    EXPECT_EQ(world.Find("TitleCanvas"), nullptr);
    ASSERT_EQ(Admob::Instance(), admob);
    admob->ShowBanner();
    EXPECT_TRUE(admob->banner->Panel().ActiveInHierarchy());
    admob->AdmobShow({});
    EXPECT_TRUE(admob->rewardBasedVideo->IsShowing()) << "the video loaded in the title plays in the game";

    world.LoadScene(0);
    world.RunFor(0.1);
    int admobs = 0;
    // Counts the objects themselves, since Instance alone would not reveal a second Admob in the
    // world.
    world.ForEachObject([&](const GameObject& o) { admobs += o.GetComponent<Admob>() ? 1 : 0; });
    EXPECT_EQ(admobs, 1);
    EXPECT_EQ(Admob::Instance(), admob);
}

}  // namespace
}  // namespace bh::test
