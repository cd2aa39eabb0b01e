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

// Checks that a player's record turned into JSON and back is either taken whole or refused with no
// field altered. The first tests call the two converters directly, with AnyMonster standing in for
// the monster table, and read an empty returned string as success and any other as the reason for
// refusal. The fixture tests run a whole game on an installation, where taps start the work and
// stepped frames let the service's answers arrive. They compare three places: the live record, the
// local save and the cloud file. A load needs a signed-in account, so tests that expect one sign
// in first.
bool AnyMonster(int32_t index) { return index >= 0 && index <= 35; }

// A record with values near the limits the reader enforces: gold is one below the ceiling of
// 9000000000000, and haveMonsterDic holds both ends of AnyMonster's range, 0 and 35. The spirit
// stone entry {7, 0} makes sure that a count of zero survives as an entry and is not dropped.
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
    // Starts from a filled record on purpose: a reader that only overwrote the keys it found would
    // leave wave at 42 and the comparison with a new record would fail.
    DataInfo read = Played();
    EXPECT_EQ(DataInfoFromJson(R"({"gold": 12, "someday": [1, 2], "haveMonsterDic": {"0": 0}})", AnyMonster, read), "");
    DataInfo expected;
    expected.gold = 12;
    expected.haveMonsterDic = {{0, 0}};
    EXPECT_EQ(read, expected);
}

TEST(CloudDataTest, ABadCopyIsRefusedNamingTheKeyAndChangesNothing) {
    // Each text is paired with a fragment its reason must contain. Several sit just past a limit:
    // monster 36 when 35 is the last, gold 9000000000001, nine upgrade levels and eleven quest
    // levels where ten belong. 18446744073709551615 is the largest unsigned 64-bit number, so a
    // reader that cast it to a signed type would see -1 or another wrong value instead of an
    // excess.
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
        // Built anew for each case, so a change made by one bad text can't hide in, or spoil, the
        // next comparison.
        DataInfo record = Played();
        const std::string error = DataInfoFromJson(text, AnyMonster, record);
        EXPECT_NE(error.find(named), std::string::npos) << error;
        EXPECT_EQ(record, Played());
    }
}

// Hostile texts, as a damaged or hand-made copy may hold them: each is refused with the exact
// reason and place, never by an exception, and the record stays as it was.
TEST(CloudDataTest, HostileTextsAreRefusedWithTheirPlaceAndNeverThrow) {
    const std::string nested = std::string(100000, '[') + std::string(100000, ']');
    const std::string deepInKey = R"({"haveMonsterDic": )" + std::string(70, '[') + std::string(70, ']') + "}";
    const std::string huge = R"({"saveTime": ")" + std::string(1 << 20, 'x') + R"(", "gold": -1})";
    // The reader's reason quotes the input read so far, cut to 200 bytes.
    const std::string unendedReason =
        "parse error at line 1, column 1048591: syntax error while parsing value - invalid string: missing closing "
        "quote; last read: '\"";
    const struct {
        const char* what;
        std::string text;
        std::string error;
    } cases[] = {
        {"gold a double cannot hold", R"({"gold":1e999})",
         "key \"gold\" holds a number out of range: number overflow parsing '1e999'"},
        {"the whole text out of range", "1E400", "the text holds a number out of range: number overflow parsing '1E400'"},
        {"negative overflow", R"({"diamond": -1e400})",
         "key \"diamond\" holds a number out of range: number overflow parsing '-1e400'"},
        {"overflow in an array", R"({"upgradeLevel": [0, 0, 1e400, 0]})",
         "key \"upgradeLevel[2]\" holds a number out of range: number overflow parsing '1e400'"},
        {"overflow in a dictionary", R"({"wave": 3, "monsterSpiritStoneDic": {"3": 1, "4": 2e999}})",
         "key \"monsterSpiritStoneDic.4\" holds a number out of range: number overflow parsing '2e999'"},
        {"underflow is a fraction", R"({"gold": 1e-999})", "key \"gold\" is not a whole number from 0 to 9000000000000"},
        {"a float for an integer", R"({"gold": 1e300})", "key \"gold\" is not a whole number from 0 to 9000000000000"},
        {"a number for a dictionary member", R"({"haveMonsterDic": {"1": 1e5}})",
         "key \"haveMonsterDic\" member \"1\" holds 100000.0 (not 0)"},
        {"an object where a number goes", R"({"monsterIndex": {"a": [1, 2, 3]}})",
         "key \"monsterIndex\" is not a monster index of the monster table: {\"a\":[1,2,3]}"},
        {"nesting without end", nested, "the value at [0][0][0][0][0][0][0][0][0][0][0][0][0][0][0][0]... nests deeper than 64 levels"},
        {"nesting inside a key", deepInKey, "key \"haveMonsterDic[0][0][0][0][0][0][0][0][0][0][0][...\" nests deeper than 64 levels"},
        {"a long text and then a fault", huge, "key \"gold\" is not a whole number from 0 to 9000000000000"},
        {"empty", "",
         "not JSON: parse error at line 1, column 1: syntax error while parsing value - unexpected end of input; "
         "expected '[', '{', or a literal"},
        {"cut short in a key", R"({"gold": 5, "dia)",
         "not JSON: parse error at line 1, column 17: syntax error while parsing object key - invalid string: missing "
         "closing quote; last read: '\"dia'; expected string literal"},
        {"cut short in a value", R"({"gold": 5, "wave": 1)",
         "not JSON: parse error at line 1, column 22: syntax error while parsing object - unexpected end of input; expected '}'"},
        {"not UTF-8", "{\"saveTime\": \"\xff\"}",
         "not JSON (in key \"saveTime\"): parse error at line 1, column 15: syntax error while parsing value - invalid "
         "string: ill-formed UTF-8 byte; last read: '\"\\xff'"},
        {"a lone surrogate", R"({"saveTime": "\ud800"})",
         "not JSON (in key \"saveTime\"): parse error at line 1, column 21: syntax error while parsing value - invalid "
         "string: surrogate U+D800..U+DBFF must be followed by U+DC00..U+DFFF; last read: '\"\\ud800\"'"},
        {"a control character in a text", std::string("{\"saveTime\": \"a\x01\"}"),
         "not JSON (in key \"saveTime\"): parse error at line 1, column 16: syntax error while parsing value - invalid "
         "string: control character U+0001 (SOH) must be escaped to \\u0001; last read: '\"a<U+0001>'"},
        {"trailing text", R"({"gold": 1} {"gold": 2})",
         "not JSON: parse error at line 1, column 13: syntax error while parsing value - unexpected '{'; expected end of input"},
        {"a text without its end", R"({"saveTime": ")" + std::string(1 << 20, 'x'),
         "not JSON (in key \"saveTime\"): " + unendedReason + std::string(200 - unendedReason.size(), 'x') + "..."},
        {"an invalid literal", R"({"isBgmOn": nan})",
         "not JSON (in key \"isBgmOn\"): parse error at line 1, column 14: syntax error while parsing value - invalid "
         "literal; last read: '\"isBgmOn\": na'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataInfo record = Played();
        std::string error;
        EXPECT_NO_THROW(error = DataInfoFromJson(c.text, AnyMonster, record));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(record, Played());
    }
}

TEST(CloudDataTest, AStoredTextThatIsNotUtf8IsWrittenReplacedNotThrown) {
    DataInfo played = Played();
    // Neither 0xFF nor 0xFE can occur in UTF-8, so each is replaced separately: two stray bytes
    // become two U+FFFD of three bytes each, and the text grows from 13 to 17 bytes.
    played.saveTime = "2026-06-15 \xff\xfe";
    std::string text;
    ASSERT_NO_THROW(text = DataInfoToJson(played));
    DataInfo read;
    EXPECT_EQ(DataInfoFromJson(text, AnyMonster, read), "");
    EXPECT_EQ(read.saveTime, "2026-06-15 \xEF\xBF\xBD\xEF\xBF\xBD") << "each stray byte became U+FFFD";
}

// --- through the options screen ---

class CloudTest : public ::testing::Test {
protected:
    // The order matters: the restart count and the log are cleared before anything runs, the
    // installation gets its first run before the game starts on it, and the manager is fetched
    // only once the game is up. The last tap opens the options screen, whose controls the tests
    // press.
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
        // The game is ended while the log is still quiet and before the installation it was built
        // on goes away.
        run.reset();
        ResetRestartRequests();
        Log::SetQuiet(false);
    }

    // The callback's result is ignored; the state after one frame is what counts. A failed ASSERT
    // leaves only this helper, so the calling test would go on with the failure recorded.
    void SignIn() {
        inst.games.SignIn([](bool) {});
        run->Step();
        ASSERT_TRUE(inst.games.IsSignedIn());
    }

    // Puts `text` into the cloud as the saved game, through the games service.
    void PutInCloud(const std::string& text) {
        // Both callbacks hold this local by reference, so they have to finish within the frames
        // stepped below, before the function returns.
        bool written = false;
        inst.games.OpenWithAutomaticConflictResolution(
            std::string(CloudManager::FILE_NAME), DataSource::ReadCacheOrNetwork,
            ConflictResolutionStrategy::UseLongestPlaytime, [&](SavedGameRequestStatus status, const SavedGameMetadata& game) {
                // Leaves only the callback when it fails; `written` then stays false and the check
                // at the end stops the helper too.
                ASSERT_EQ(status, SavedGameRequestStatus::Success);
                // The bytes are stored as given, without passing through the record's writer,
                // which is how texts that the game itself would not produce get into the cloud.
                inst.games.CommitUpdate(game, {}, std::vector<uint8_t>(text.begin(), text.end()),
                                        [&](SavedGameRequestStatus s, const SavedGameMetadata&) {
                                            written = s == SavedGameRequestStatus::Success;
                                        });
            });
        run->Step(3);
        ASSERT_TRUE(written);
    }

    // Declared before `run` so that it is destroyed after it, since members go in reverse order.
    OnlineInstallation inst;
    std::unique_ptr<OnlineRun> run;
    // Borrowed from the running game, not owned; SetUp fetches it again for each test.
    CloudManager* cloud = nullptr;
};

TEST_F(CloudTest, ALoadWhileSignedOutOnlySignsIn) {
    // The missing log line right after the tap tells a load that was not begun from one that began
    // and ended quickly.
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
    // A reference to the live record, so the edits below are what the save control writes, and
    // later what the load replaces.
    DataInfo& info = run->Data().dataInfo;
    info.gold = 777;
    info.diamond = 55;
    info.haveMonsterDic[4] = 0;
    run->Tap("OptionCloudSaveButton");
    run->Step(5);
    EXPECT_FALSE(cloud->isProcessing);
    // Copied after the save has finished, so anything saving may change in the record is part of
    // the expected value.
    const DataInfo saved = info;

    info.gold = 5;  // played on after the copy was written
    info.haveMonsterDic.erase(4);
    // Puts 5 into the local save as well; without this step, a later 777 there would not prove
    // that the load had saved it.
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
    // The cast drops the fraction and the extra frame makes up for it: a quotient of 29.9 becomes
    // 29, then 30 frames, so the arming time has passed before the tap on yes.
    run->Step(static_cast<int>(PopupArming::ARMING_SECONDS / World::FIXED_FRAME_TIME) + 1);  // asked after a tap
    run->Tap("YesButton");
    // Exactly one request, counted from the zero that SetUp restored.
    EXPECT_EQ(RestartRequestCount(), 1);
}

TEST_F(CloudTest, ABrokenCopyIsRefusedAndChangesNothing) {
    // Needed because a tap on load while signed out would sign in and read no copy, and the
    // refusal line would not appear.
    SignIn();
    const DataInfo before = run->Data().dataInfo;
    const auto storedGold = inst.save->GetLong("gold");
    // The first text holds a valid gold of 100 beside a monster index out of range, so a reader
    // that stored fields as it went would be caught by the changed gold. The others cover broken
    // syntax, a short array, a negative amount and numbers too large for a double.
    for (const std::string& broken : {std::string(R"({"gold": 100, "monsterIndex": 77})"), std::string("{not json"),
                                     std::string(R"({"upgradeLevel": [1, 2]})"), std::string(R"({"diamond": -1})"),
                                     std::string(R"({"gold":1e999})"), std::string("1E400")}) {
        SCOPED_TRACE(broken);
        // Drops the refusal logged in the round before, which would otherwise satisfy this round's
        // check.
        Log::ClearRecent();
        PutInCloud(broken);
        run->Tap("OptionCloudLoadButton");
        run->Step(5);
        EXPECT_TRUE(Logged("is refused, nothing changed"));
        EXPECT_EQ(run->Data().dataInfo, before);
        EXPECT_EQ(inst.save->GetLong("gold"), storedGold);
        EXPECT_FALSE(run->Shown("MessageText"));
        // The flag has to fall on the refused path too, not just after a load that succeeds.
        EXPECT_FALSE(cloud->isProcessing);
    }
}

}  // namespace
}  // namespace bh::test
