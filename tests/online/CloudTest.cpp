// The cloud copy: its text form read back field for field, keys missing or unknown, and every kind
// of bad copy refused with the key named and the record untouched; then through the options
// screen's controls: a load while signed out only signs in, a copy written by the save control is
// restored and saved locally at once with the restart offered, and a broken copy changes nothing.
#include <gtest/gtest.h>

#include "online/CloudData.h"
#include "online/CloudManager.h"
#include "online/OnlineFixture.h"
#include "platform/Restart.h"
#include "ui/Option.h"
#include "ui/PopupArming.h"

namespace bh::test {
namespace {

bool AnyMonster(int32_t index) { return index >= 0 && index <= 35; }

DataInfo Played() {
    DataInfo info;
    info.monsterIndex = 7;
    info.wave = 42;
    info.monsterSpiritStoneDic = {{3, 12}, {7, 0}};
    info.haveMonsterDic = {{0, 0}, {7, 0}, {35, 0}};
    info.upgradeLevel = {5, 4, 3, 2, 1, 0, 9, 8, 0, 0};
    info.questCount[2] = 99;
    info.questLv[2] = 3;
    info.gold = 8'999'999'999'999;
    info.diamond = 99'999;
    info.isFirstConnect = false;
    info.isBgmOn = false;
    info.saveTime = "2026-06-15 12:00:00";
    info.itemDamage = 1;
    info.itemGold = 2;
    info.itemSpeed = 3;
    return info;
}

TEST(CloudDataTest, ARecordReadsBackAsItWasWritten) {
    const DataInfo played = Played();
    DataInfo read;
    EXPECT_EQ(DataInfoFromJson(DataInfoToJson(played), AnyMonster, read), "");
    EXPECT_EQ(read, played);
}

TEST(CloudDataTest, MissingKeysTakeTheNewRecordsValuesAndUnknownKeysAreIgnored) {
    DataInfo read = Played();
    EXPECT_EQ(DataInfoFromJson(R"({"gold": 12, "someday": [1, 2], "haveMonsterDic": {"0": 0}})", AnyMonster, read), "");
    DataInfo expected;
    expected.gold = 12;
    expected.haveMonsterDic = {{0, 0}};
    EXPECT_EQ(read, expected);
}

TEST(CloudDataTest, ABadCopyIsRefusedNamingTheKeyAndChangesNothing) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"gold": 1)", "not JSON"},
        {R"([1, 2, 3])", "not a JSON object"},
        {R"({"monsterIndex": 36})", "\"monsterIndex\""},
        {R"({"monsterIndex": 1.5})", "\"monsterIndex\""},
        {R"({"haveMonsterDic": {"99": 0}})", "\"haveMonsterDic\""},
        {R"({"haveMonsterDic": {"one": 0}})", "\"haveMonsterDic\""},
        {R"({"monsterSpiritStoneDic": {"3": -2}})", "\"monsterSpiritStoneDic\""},
        {R"({"upgradeLevel": [1, 0, 0, 0, 0, 0, 0, 0, 0]})", "\"upgradeLevel\""},
        {R"({"questLv": [0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0]})", "\"questLv\""},
        {R"({"questCount": [0, 0, 0, 0, -1, 0, 0, 0, 0, 0]})", "\"questCount\" element 4"},
        {R"({"gold": -1})", "\"gold\""},
        {R"({"gold": 9000000000001})", "\"gold\""},
        {R"({"diamond": -5})", "\"diamond\""},
        {R"({"itemSpeed": -1})", "\"itemSpeed\""},
        {R"({"wave": 500})", "\"wave\""},
        {R"({"isBgmOn": "yes"})", "\"isBgmOn\""},
        {R"({"saveTime": 20260615})", "\"saveTime\""},
        {R"({"gold": 18446744073709551615})", "\"gold\""},
    };
    for (const auto& [text, named] : cases) {
        SCOPED_TRACE(text);
        DataInfo record = Played();
        const std::string error = DataInfoFromJson(text, AnyMonster, record);
        EXPECT_NE(error.find(named), std::string::npos) << error;
        EXPECT_EQ(record, Played());
    }
}

// --- through the options screen ---

class CloudTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        Log::ClearRecent();
        ResetRestartRequests();
        PlayFirstRun(inst);
        run = std::make_unique<OnlineRun>(inst);
        run->StartAndSettle();
        cloud = CloudManager::Instance();
        ASSERT_NE(cloud, nullptr);
        run->Tap("OptionButton");
    }
    void TearDown() override {
        run.reset();
        ResetRestartRequests();
        Log::SetQuiet(false);
    }

    void SignIn() {
        inst.games.SignIn([](bool) {});
        run->Step();
        ASSERT_TRUE(inst.games.IsSignedIn());
    }

    // Puts `text` into the cloud as the saved game, through the games service.
    void PutInCloud(const std::string& text) {
        bool written = false;
        inst.games.OpenWithAutomaticConflictResolution(
            std::string(CloudManager::FILE_NAME), DataSource::ReadCacheOrNetwork,
            ConflictResolutionStrategy::UseLongestPlaytime, [&](SavedGameRequestStatus status, const SavedGameMetadata& game) {
                ASSERT_EQ(status, SavedGameRequestStatus::Success);
                inst.games.CommitUpdate(game, {}, std::vector<uint8_t>(text.begin(), text.end()),
                                        [&](SavedGameRequestStatus s, const SavedGameMetadata&) {
                                            written = s == SavedGameRequestStatus::Success;
                                        });
            });
        run->Step(3);
        ASSERT_TRUE(written);
    }

    OnlineInstallation inst;
    std::unique_ptr<OnlineRun> run;
    CloudManager* cloud = nullptr;
};

TEST_F(CloudTest, ALoadWhileSignedOutOnlySignsIn) {
    run->Tap("OptionCloudLoadButton");
    EXPECT_FALSE(cloud->isProcessing);
    EXPECT_FALSE(Logged("Loading game progress from the cloud."));
    run->Step(2);
    EXPECT_TRUE(inst.games.IsSignedIn());
    EXPECT_TRUE(Logged("Login"));

    run->Tap("OptionCloudLoadButton");  // signed in now: the load runs (the cloud copy is empty)
    EXPECT_TRUE(Logged("Loading game progress from the cloud."));
    run->Step(5);
    EXPECT_FALSE(cloud->isProcessing);
    EXPECT_FALSE(run->Shown("MessageText")) << "an empty copy changes nothing and offers no restart";
}

TEST_F(CloudTest, ASavedCopyIsRestoredAndSavedLocallyAtOnce) {
    SignIn();
    DataInfo& info = run->Data().dataInfo;
    info.gold = 777;
    info.diamond = 55;
    info.haveMonsterDic[4] = 0;
    run->Tap("OptionCloudSaveButton");
    run->Step(5);
    EXPECT_FALSE(cloud->isProcessing);
    const DataInfo saved = info;

    info.gold = 5;  // played on after the copy was written
    info.haveMonsterDic.erase(4);
    run->Data().SaveData();
    ASSERT_EQ(inst.save->GetLong("gold"), 5);

    run->Tap("OptionCloudLoadButton");
    run->Step(5);
    EXPECT_EQ(run->Data().dataInfo, saved);
    EXPECT_EQ(inst.save->GetLong("gold"), 777) << "saved locally at once";
    EXPECT_EQ(inst.save->GetLong("diamond"), 55);
    ASSERT_TRUE(run->Shown("MessageText"));
    EXPECT_EQ(run->TextOf("MessageText"), Option::CLOUD_RESTART_TEXT);
    EXPECT_EQ(RestartRequestCount(), 0) << "the load itself does not restart";
    run->Step(static_cast<int>(PopupArming::ARMING_SECONDS / World::FIXED_FRAME_TIME) + 1);  // asked after a tap
    run->Tap("YesButton");
    EXPECT_EQ(RestartRequestCount(), 1);
}

TEST_F(CloudTest, ABrokenCopyIsRefusedAndChangesNothing) {
    SignIn();
    const DataInfo before = run->Data().dataInfo;
    const auto storedGold = inst.save->GetLong("gold");
    for (const std::string& broken : {std::string(R"({"gold": 100, "monsterIndex": 77})"), std::string("{not json"),
                                     std::string(R"({"upgradeLevel": [1, 2]})"), std::string(R"({"diamond": -1})")}) {
        SCOPED_TRACE(broken);
        Log::ClearRecent();
        PutInCloud(broken);
        run->Tap("OptionCloudLoadButton");
        run->Step(5);
        EXPECT_TRUE(Logged("is refused, nothing changed"));
        EXPECT_EQ(run->Data().dataInfo, before);
        EXPECT_EQ(inst.save->GetLong("gold"), storedGold);
        EXPECT_FALSE(run->Shown("MessageText"));
        EXPECT_FALSE(cloud->isProcessing);
    }
}

}  // namespace
}  // namespace bh::test
