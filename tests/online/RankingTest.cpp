// The ranking against the embedded service, through the ranking popup pressed open by touch: the
// first showing writes what is cached (nothing yet) and fetches, the next shows the fetch; rows,
// "Top N", the colours of ranks 1-3 and 4 on, "-" for a row without a nickname, rows beyond the
// fetched ones left as they were; the update slots and when a later showing fetches again; the
// score written from the stages the player clears.
#include <gtest/gtest.h>

#include <ctime>

#include "online/Color32.h"
#include "online/OnlineFixture.h"
#include "online/RankPop.h"
#include "battle/ArmyManager.h"
#include "battle/BattleManager.h"

namespace bh::test {
namespace {

constexpr Color TOP = Color32(179, 88, 249, 255);
constexpr Color NORMAL = Color32(100, 108, 224, 255);

std::chrono::system_clock::time_point LocalAt(int hour) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 5;
    local.tm_mday = 15;
    local.tm_hour = hour;
    local.tm_isdst = -1;
    return std::chrono::system_clock::from_time_t(std::mktime(&local));
}

void InsertScore(Backend& device, int32_t score) {
    Param values;
    values.Add("Score", score);
    bool done = false;
    device.Insert("Score", values, [&](BackendReturnObject r) {
        EXPECT_TRUE(r.IsSuccess()) << r.ToString();
        done = true;
    });
    device.WaitForPending();
    device.DispatchCompletions();
    EXPECT_TRUE(done);
}

class RankingTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        Log::ClearRecent();
        PlayFirstRun(inst);
        // This device's player, named, logged in once by federation (so a token is stored).
        ASSERT_TRUE(inst.SignInThisDevice("선장").IsSuccess());
        // Five other players; the third has no nickname.
        const std::pair<const char*, const char*> players[] = {
            {"whale", "고래"}, {"shark", "상어"}, {"nameless", ""}, {"octopus", "문어"}, {"jelly", "해파리"}};
        int32_t score = 500;
        for (const auto& [account, nick] : players) {
            others.push_back(inst.OtherDevice(account, nick));
            InsertScore(*others.back(), score);
            score -= 100;
        }
    }
    void TearDown() override { Log::SetQuiet(false); }

    void ShowRanking(OnlineRun& run) {
        if (run.Shown("RankPop")) run.Tap("RankPopWindowCloseButton");
        run.Tap("RankButton");
        ASSERT_TRUE(run.Shown("RankPop"));
    }

    struct Row {
        std::string rank, nick, score;
    };
    Row RowTexts(OnlineRun& run, const std::string& prefix) {
        return {run.TextOf(prefix + "RankText"), run.TextOf(prefix + "NickText"), run.TextOf(prefix + "ScoreText")};
    }
    Color BadgeColor(OnlineRun& run, int k) {
        return run.Obj("RankRow" + std::to_string(k) + "Badge").GetComponent<Image>()->color;
    }

    OnlineInstallation inst;
    std::vector<std::unique_ptr<Backend>> others;
};

TEST_F(RankingTest, TheFirstShowingFetchesAndTheNextShowsTheFetchedRows) {
    OnlineRun run(inst);
    run.StartAndSettle();  // logged in, the score row inserted with 0
    ASSERT_TRUE(run.Backend().userInDateScore.has_value());

    ShowRanking(run);  // the cache is empty: it says it is loading instead of showing empty rows
    EXPECT_TRUE(run.Shown("RankLoadingText"));
    EXPECT_FALSE(run.Shown("RankList"));
    EXPECT_FALSE(run.Shown("MyRankRow"));
    EXPECT_EQ(RowTexts(run, "MyRank").nick, "");
    EXPECT_EQ(RowTexts(run, "RankRow1").rank, "");
    EXPECT_EQ(run.TextOf("RankTopN"), "");
    run.Step(5);
    ASSERT_EQ(run.Backend().rankTop10DataList.size(), 6u);
    EXPECT_FALSE(run.Shown("RankLoadingText")) << "the rows arrived";
    EXPECT_TRUE(run.Shown("RankList"));
    EXPECT_EQ(RowTexts(run, "RankRow1").rank, "1") << "fetched entries are written as they arrive";

    ShowRanking(run);  // the next showing shows the cache at once
    EXPECT_FALSE(run.Shown("RankLoadingText"));
    const Row expected[] = {{"1", "고래", "500"}, {"2", "상어", "400"}, {"3", "-", "300"},
                            {"4", "문어", "200"}, {"5", "해파리", "100"}, {"6", "선장", "0"}};
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE("row " + std::to_string(k));
        const Row row = RowTexts(run, "RankRow" + std::to_string(k));
        EXPECT_EQ(row.rank, expected[k - 1].rank);
        EXPECT_EQ(row.nick, expected[k - 1].nick);
        EXPECT_EQ(row.score, expected[k - 1].score);
        EXPECT_EQ(BadgeColor(run, k), k < 4 ? TOP : NORMAL);
    }
    for (int k = 7; k <= 10; ++k) {
        EXPECT_EQ(RowTexts(run, "RankRow" + std::to_string(k)).nick, "");
        EXPECT_FALSE(run.Shown("RankRow" + std::to_string(k))) << "a row without an entry is hidden";
    }
    EXPECT_EQ(run.TextOf("RankTopN"), "Top 6");
    const Row mine = RowTexts(run, "MyRank");
    EXPECT_EQ(mine.rank, "6");
    EXPECT_EQ(mine.nick, "선장");
    EXPECT_EQ(mine.score, "0");
}

TEST_F(RankingTest, UpdateSlotsFollowTheHourOfTheDay) {
    const BackEndManager probe(*inst.client, inst.games);  // a bare manager: the slots are its own rule
    const std::pair<int, int> slots[] = {{0, 0}, {5, 0}, {6, 6}, {11, 6}, {12, 12}, {17, 12}, {18, 18}, {20, 18}, {23, 18}};
    for (const auto& [hour, slot] : slots) EXPECT_EQ(probe.RankSlotForHour(hour), slot) << "hour " << hour;
}

TEST_F(RankingTest, FetchedAtTwentyALaterShowingFetchesOnlyWhenTheServerHourIsBelowEighteen) {
    OnlineRun run(inst);
    run.world.Clock().Shift(std::chrono::hours(8));  // 20:00 on the device
    run.StartAndSettle();
    ShowRanking(run);
    run.Step(5);
    EXPECT_EQ(run.Backend().lastUpdatedRankTime, 18);
    ASSERT_EQ(run.Backend().rankTop10DataList.size(), 6u);

    auto newcomer = inst.OtherDevice("squid", "오징어");
    InsertScore(*newcomer, 1000);

    inst.serviceNow = LocalAt(19);
    ShowRanking(run);
    run.Step(5);
    EXPECT_TRUE(Logged("GetServerTime show ui"));
    EXPECT_EQ(run.Backend().rankTop10DataList.size(), 6u) << "the cached entries stay";

    inst.serviceNow = LocalAt(17);
    ShowRanking(run);
    run.Step(5);
    EXPECT_TRUE(Logged("GetServerTime get rank"));
    ASSERT_EQ(run.Backend().rankTop10DataList.size(), 7u);
    EXPECT_EQ(run.Backend().rankTop10DataList[0].nickname, "오징어");
}

TEST_F(RankingTest, BossVictoriesWriteTheHighestClearedStageAtMostOnceAMinute) {
    OnlineRun run(inst);
    run.StartAndSettle();
    ASSERT_TRUE(run.Backend().userInDateScore.has_value());
    auto myScore = [&] {
        return inst.Query("SELECT s.score FROM score_rows s JOIN users u ON u.id = s.user_id WHERE u.nickname = '선장'");
    };
    auto beatBossOf = [&](int32_t stageIndex) {
        BattleManager& battle = *BattleManager::Instance();
        battle.WaveIndex(stageIndex * BattleManager::WAVES_PER_STAGE + BattleManager::WAVES_PER_STAGE - 1);
        ArmyManager& army = *ArmyManager::Instance();
        army.SetArmy(battle.SetEnemyHp());
        ASSERT_TRUE(battle.isBoss);
        army.CurrentHp(0);
        run.Step(5);
    };
    ASSERT_EQ(myScore(), std::vector<std::string>{"0"});
    beatBossOf(2);  // stage 3 cleared
    EXPECT_EQ(myScore(), std::vector<std::string>{"3"});
    EXPECT_EQ(GameController::Instance()->HighestClearedStage(), 3);
    // Within the minute the rise waits; the first auto-save after the minute writes it.
    run.world.RunFor(0.5);
    run.Tap("BossRewardButton");
    run.Step(5);
    beatBossOf(4);
    EXPECT_EQ(myScore(), std::vector<std::string>{"3"});
    run.world.RunFor(2 * GameController::HIGH_SCORE_INTERVAL + 1);
    EXPECT_EQ(myScore(), std::vector<std::string>{"5"});
    // A lower stage beaten later writes nothing lower, and the login's 0 lowers nothing either.
    beatBossOf(1);
    run.world.RunFor(GameController::HIGH_SCORE_INTERVAL + 1);
    run.Backend().UpdateScore2(0);
    run.Step(5);
    EXPECT_EQ(myScore(), std::vector<std::string>{"5"});
    EXPECT_EQ(inst.Query("SELECT COUNT(*) FROM game_logs WHERE json_extract(content, '$.content') = 'Success : 5'"),
              std::vector<std::string>{"1"});
}

// A player who beat bosses before signing in, then named itself: the sign-in writes the stages
// cleared, and the new name enters the ranking with them (not with 0).
TEST(RankingSignInTest, TheBestStageIsWrittenAtSignInAndANewNameShowsIt) {
    Log::SetQuiet(true);
    OnlineInstallation inst;
    PlayFirstRun(inst);
    OnlineRun run(inst);
    run.StartAndSettle();
    ASSERT_FALSE(inst.client->IsLoggedIn()) << "no device token yet";
    for (int32_t stageIndex = 0; stageIndex < 6; ++stageIndex) {  // stages 1 to 6 cleared, logged out
        BattleManager& battle = *BattleManager::Instance();
        battle.WaveIndex(stageIndex * BattleManager::WAVES_PER_STAGE + BattleManager::WAVES_PER_STAGE - 1);
        ArmyManager& army = *ArmyManager::Instance();
        army.SetArmy(battle.SetEnemyHp());
        ASSERT_TRUE(battle.isBoss);
        army.CurrentHp(0);
        run.world.RunFor(0.5);
        run.Tap("BossRewardButton");
        run.Step(5);
    }
    ASSERT_EQ(GameController::Instance()->HighestClearedStage(), 6);
    auto stored = [&] { return inst.Query("SELECT score FROM score_rows"); };
    EXPECT_TRUE(stored().empty());

    run.world.RunFor(6);  // the field settles after the last boss
    run.Tap("LoginButton");
    ASSERT_TRUE(run.Shown("LoginPanel"));
    run.Tap("GPGSLoginButton");
    run.Step(10);
    ASSERT_TRUE(inst.client->IsLoggedIn());
    EXPECT_EQ(stored(), std::vector<std::string>{"6"}) << "the sign-in writes the stages cleared before it";

    ASSERT_TRUE(run.Shown("NickNamePop"));
    run.TypeInto("NickNameInput", "선장");
    run.Tap("NickNameCheckButton");
    run.Step(3);
    run.Tap("NickNameConfirmButton");
    run.Step(5);
    ASSERT_EQ(run.Backend().GetNickName(), "선장");
    run.Tap("RankButton");
    run.Step(5);
    run.Tap("RankPopWindowCloseButton");
    run.Tap("RankButton");
    EXPECT_EQ(run.TextOf("MyRankNickText"), "선장");
    EXPECT_EQ(run.TextOf("MyRankScoreText"), "6");
    EXPECT_EQ(run.TextOf("RankRow1ScoreText"), "6");

    // A second sign-in in the same run writes the best stage again, never the login's 0 over it.
    run.Backend().GPGSLogin();
    run.Step(10);
    EXPECT_EQ(stored(), std::vector<std::string>{"6"});
    EXPECT_EQ(inst.Query("SELECT COUNT(*) FROM game_logs WHERE json_extract(content, '$.content') = 'Success : 0'"),
              std::vector<std::string>{"0"});
    Log::SetQuiet(false);
}

// A player whose row already exists signs in by the stored token after clearing stages offline:
// the sign-in raises the row to them (the read of the row alone wrote nothing).
TEST_F(RankingTest, TheTokenSignInRaisesAnExistingRowToTheStagesClearedOffline) {
    auto myScore = [&] {
        return inst.Query("SELECT s.score FROM score_rows s JOIN users u ON u.id = s.user_id WHERE u.nickname = '선장'");
    };
    {
        OnlineRun online(inst);
        online.StartAndSettle();
        ASSERT_TRUE(online.Backend().userInDateScore.has_value());
    }
    ASSERT_EQ(myScore(), std::vector<std::string>{"0"});
    {
        OnlineRun offline(inst, /*withBackend=*/false);
        offline.StartAndSettle();
        BattleManager& battle = *BattleManager::Instance();
        battle.WaveIndex(8 * BattleManager::WAVES_PER_STAGE + BattleManager::WAVES_PER_STAGE - 1);
        ArmyManager& army = *ArmyManager::Instance();
        army.SetArmy(battle.SetEnemyHp());
        ASSERT_TRUE(battle.isBoss);
        army.CurrentHp(0);
        offline.world.RunFor(6);  // the boss reward pays itself
        ASSERT_EQ(GameController::Instance()->HighestClearedStage(), 9);
    }
    OnlineRun run(inst);
    run.StartAndSettle();
    run.Step(5);
    const int32_t best = GameController::Instance()->HighestClearedStage();
    EXPECT_GE(best, 9) << "the save keeps the stage reached";
    EXPECT_EQ(myScore(), std::vector<std::string>{std::to_string(best)});
}

}  // namespace
}  // namespace bh::test
