// The local games service: its own account per installation, its ID token accepted by the
// backend's verification with its public key alone, scores and achievements kept across runs, saved games kept in the cloud directory
// with completions only in Poll, the longest-playtime conflict rule, the refusals, and the restart.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/GamesService.h"
#include "platform/Restart.h"
#include "platform/SaveTestSupport.h"
#include "kit/IdToken.h"

namespace bh::test {
namespace {

using namespace std::chrono_literals;

class GamesServiceTest : public ::testing::Test {
public:
    ScratchDir dir;
    // Read by each service that Make builds, so a test moves time by changing this field. The ID
    // token checks use the same number of seconds as their starting point.
    std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point(std::chrono::seconds(1781485200));

    // Each call builds a new service over the same directory, so a second call stands for the next
    // run of the program. The account is fixed to "acct-g1" here; tests that need a generated one
    // build the service themselves.
    std::unique_ptr<GamesService> Make(bool failSignIn = false, const std::string& device = "this-device") {
        GamesService::Storage storage;
        storage.dataDir = dir.path;
        // Captures the fixture, not the time, so later changes to now reach services already
        // built. The service must not outlive the fixture.
        storage.clock = [this] { return now; };
        storage.deviceId = device;
        return std::make_unique<GamesService>(GamesService::Config{failSignIn, "acct-g1", "고래"}, storage);
    }

    // The request completes in Poll, not in SignIn. A failed ASSERT leaves only this helper, so
    // the calling test would still go on.
    static void SignIn(GamesService& games) {
        games.SignIn(nullptr);
        games.Poll();
        ASSERT_TRUE(games.IsSignedIn());
    }

    struct Opened {
        // Starts as a failure, so a callback that never ran cannot pass for a successful open.
        SavedGameRequestStatus status = SavedGameRequestStatus::TimeoutError;
        SavedGameMetadata meta;
        bool done = false;
    };
    // The callback writes to a local by reference, so Poll has to deliver it before this returns.
    // The check ahead of Poll holds the service to completing there and not inside the call.
    static Opened Open(GamesService& games, const std::string& name = "BrinehulkCloudData") {
        Opened out;
        games.OpenWithAutomaticConflictResolution(name, DataSource::ReadCacheOrNetwork,
                                                  ConflictResolutionStrategy::UseLongestPlaytime,
                                                  [&](SavedGameRequestStatus s, const SavedGameMetadata& m) {
                                                      out = {s, m, true};
                                                  });
        EXPECT_FALSE(out.done) << "an open completed inside the call";
        games.Poll();
        return out;
    }
    static std::string Read(GamesService& games, const SavedGameMetadata& meta, SavedGameRequestStatus* status = nullptr) {
        // The marker tells a read that was never answered from a saved game with no bytes, which
        // gives an empty string.
        std::string text = "<none>";
        games.ReadBinaryData(meta, [&](SavedGameRequestStatus s, const std::vector<uint8_t>& bytes) {
            if (status) *status = s;
            text.assign(bytes.begin(), bytes.end());
        });
        games.Poll();
        return text;
    }
    // The default update changes no metadata, so a plain commit tests what the service carries
    // over from the opened version.
    static SavedGameRequestStatus Commit(GamesService& games, const SavedGameMetadata& meta, const std::string& text,
                                         SavedGameMetadataUpdate update = {}) {
        SavedGameRequestStatus status = SavedGameRequestStatus::TimeoutError;
        games.CommitUpdate(meta, update, std::vector<uint8_t>(text.begin(), text.end()),
                           [&](SavedGameRequestStatus s, const SavedGameMetadata&) { status = s; });
        games.Poll();
        return status;
    }
    static std::vector<uint8_t> Bytes(const std::string& text) { return {text.begin(), text.end()}; }
};

TEST_F(GamesServiceTest, IdTokenVerifiesWithThePublicKeyWhileSignedIn) {
    auto games = Make();
    EXPECT_TRUE(games->GetIdToken().empty());  // signed out
    SignIn(*games);
    const std::string token = games->GetIdToken();
    const std::string publicKey = games->IdTokenPublicKey();
    ASSERT_TRUE(IsIdTokenPublicKey(publicKey));
    // Checked 60 s after issue, well within the lifetime; the later check, exactly one lifetime
    // after issue, is already refused, so the end is exclusive.
    const IdTokenCheck check = VerifyIdToken(token, publicKey, 1781485200 + 60);
    ASSERT_TRUE(check.ok) << check.error;
    EXPECT_EQ(check.claims.subject, "acct-g1");
    EXPECT_FALSE(VerifyIdToken(token, publicKey, 1781485200 + ID_TOKEN_LIFETIME_SECONDS).ok);  // one hour
    // The private key stays in the data directory, readable by its owner alone, and the next run
    // signs with the same key.
    struct stat info {};
    ASSERT_EQ(::stat((dir / ID_TOKEN_KEY_FILE_NAME).c_str(), &info), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for anyone else.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // Built while the first service still exists, so an equal key must have come from the file.
    EXPECT_EQ(Make()->IdTokenPublicKey(), publicKey);
    games->SignOut();
    EXPECT_TRUE(games->GetIdToken().empty());
    // Without any key source there is no token at all.
    GamesService keyless(GamesService::Config{false, "acct", "n"});
    // Signing in works without a data directory; it is the missing key that leaves the token
    // empty, not the sign-in state.
    SignIn(keyless);
    EXPECT_TRUE(keyless.GetIdToken().empty());
    EXPECT_TRUE(keyless.IdTokenPublicKey().empty());
}

TEST_F(GamesServiceTest, EachInstallationMakesAndKeepsItsOwnAccount) {
    // Uses an empty config, so the account comes from the service and not from the test. The
    // lambda returns by value, so the id survives the temporary service.
    auto account = [](const std::filesystem::path& dataDir) {
        GamesService::Storage storage;
        storage.dataDir = dataDir;
        return GamesService(GamesService::Config{}, storage).AccountId();
    };
    const std::string first = account(dir.path);
    EXPECT_NE(first, "local-player");
    EXPECT_GE(first.size(), 16u);
    EXPECT_EQ(account(dir.path), first);  // kept in the data directory
    ScratchDir other;
    EXPECT_NE(account(other.path), first);  // another installation, another account
    EXPECT_NE(GamesService().AccountId(), GamesService().AccountId());  // no directory: one per run
    // A damaged account file is kept aside and a new account begins.
    WriteBytes(dir / GAMES_ACCOUNT_FILE_NAME, "{\"accountId\": 7}");
    // The file is valid JSON, but its id is a number where text is needed, so it counts as
    // damaged.
    const std::string fresh = account(dir.path);
    EXPECT_NE(fresh, first);
    EXPECT_EQ(ReadBytes(dir / (std::string(GAMES_ACCOUNT_FILE_NAME) + ".unreadable")), "{\"accountId\": 7}");
    // The replacement was written under the usual name, so the next run finds it and does not make
    // a third account.
    EXPECT_EQ(account(dir.path), fresh);
}

TEST_F(GamesServiceTest, ScoresAndAchievementsAreKeptAcrossRuns) {
    {
        // The block destroys this service before the next is built, so the values checked below
        // have passed through the data directory.
        auto games = Make();
        games->ReportProgress("signed-out", 100.0);  // the request is seen, the platform ignores it
        SignIn(*games);
        games->ReportProgress("first-evolution", 40.0);
        games->ReportProgress("first-evolution", 20.0);  // progress never goes back
        games->ReportProgress("boss", 100.0);
        games->SubmitScore("stage", 12);
        games->SubmitScore("stage", 9);
        // Counts requests, not results: one while signed out, two for "first-evolution" and one
        // for "boss", though only two achievements are kept.
        EXPECT_EQ(games->ReportedProgress().size(), 4u);
    }
    // Not signed in here; stored achievements and scores are readable all the same.
    auto games = Make();
    const auto& a = games->Achievements();
    EXPECT_EQ(a.count("signed-out"), 0u);
    ASSERT_EQ(a.count("first-evolution"), 1u);
    EXPECT_DOUBLE_EQ(a.at("first-evolution").percent, 40.0);
    EXPECT_FALSE(a.at("first-evolution").unlocked);
    EXPECT_TRUE(a.at("boss").unlocked);
    const auto board = games->LeaderboardScores("stage");
    ASSERT_EQ(board.size(), 1u);
    // The later 9 neither replaces the 12 nor adds a second row: the board holds one best score
    // for the account.
    EXPECT_EQ(board[0].score, 12);
    EXPECT_EQ(board[0].displayName, "고래");
}

TEST_F(GamesServiceTest, SavedGameWrittenReadAndKeptInTheCloudDirectory) {
    auto games = Make();
    SignIn(*games);
    Opened first = Open(*games);
    ASSERT_EQ(first.status, SavedGameRequestStatus::Success);
    EXPECT_EQ(Read(*games, first.meta), "");  // never written: no bytes
    ASSERT_EQ(Commit(*games, first.meta, R"({"gold":5})"), SavedGameRequestStatus::Success);
    EXPECT_TRUE(std::filesystem::is_directory(dir.path / CLOUD_DIR_NAME / "BrinehulkCloudData"));

    auto later = Make();  // another run of the program
    SignIn(*later);
    Opened again = Open(*later);
    EXPECT_EQ(Read(*later, again.meta), R"({"gold":5})");
    ASSERT_EQ(Commit(*later, again.meta, R"({"gold":6})"), SavedGameRequestStatus::Success);
    // Opens again before reading, because the commit replaced the version that the earlier
    // metadata names.
    EXPECT_EQ(Read(*later, Open(*later).meta), R"({"gold":6})");
    EXPECT_EQ(later->VersionCount("BrinehulkCloudData"), 1u);  // a commit replaces what it opened
}

TEST_F(GamesServiceTest, ConflictOpensTheLongestPlaytimeAndDropsTheRest) {
    auto games = Make();
    SignIn(*games);
    ASSERT_TRUE(games->AddVersionFromDevice("BrinehulkCloudData", "phone", Bytes("long"), 5h));
    now += 1min;
    ASSERT_TRUE(games->AddVersionFromDevice("BrinehulkCloudData", "tablet", Bytes("recent"), 1h));
    now += 1min;
    ASSERT_TRUE(games->AddVersionFromDevice("BrinehulkCloudData", "laptop", Bytes("tie-newer"), 5h));
    // The clock stood at +2 min, so this version is stamped -8 min although it is added last.
    // Order of arrival and order of time now disagree, and the tie between the 5 h versions has to
    // be settled by the stamp.
    now -= 10min;
    ASSERT_TRUE(games->AddVersionFromDevice("BrinehulkCloudData", "old", Bytes("tie-older"), 5h));
    ASSERT_EQ(games->VersionCount("BrinehulkCloudData"), 4u);
    const Opened opened = Open(*games);
    ASSERT_EQ(opened.status, SavedGameRequestStatus::Success);
    EXPECT_EQ(opened.meta.totalTimePlayed, 5h);
    EXPECT_EQ(Read(*games, opened.meta), "tie-newer");  // equal play time: the later written wins
    // Opening alone resolves the conflict: the three losing versions are gone before anything is
    // committed.
    EXPECT_EQ(games->VersionCount("BrinehulkCloudData"), 1u);

    // A commit with an empty metadata change keeps the play time it opened with.
    ASSERT_EQ(Commit(*games, opened.meta, "mine"), SavedGameRequestStatus::Success);
    now += 1h;
    // Newer by an hour but with 4 h played, so it loses to the 5 h of "mine". Had the commit reset
    // the play time, this version would open instead.
    ASSERT_TRUE(games->AddVersionFromDevice("BrinehulkCloudData", "phone", Bytes("short but newer"), 4h));
    const Opened next = Open(*games);
    EXPECT_EQ(Read(*games, next.meta), "mine");
    EXPECT_EQ(next.meta.totalTimePlayed, 5h);
}

TEST_F(GamesServiceTest, RefusedRequestsChangeNothing) {
    auto games = Make();
    // Signed out, even a valid name is refused, and with the authentication error.
    EXPECT_EQ(Open(*games).status, SavedGameRequestStatus::AuthenticationError);
    SignIn(*games);
    for (const char* bad : {"", "has space", "../escape", "slash/inside"})
        EXPECT_EQ(Open(*games, bad).status, SavedGameRequestStatus::BadInputError) << bad;
    const Opened opened = Open(*games);
    SavedGameMetadata closed = opened.meta;
    // Only the open flag differs from metadata that would be accepted, so the refusal comes from
    // that flag.
    closed.isOpen = false;
    EXPECT_EQ(Commit(*games, closed, "x"), SavedGameRequestStatus::BadInputError);
    // One byte over the limit, the smallest size that must be refused.
    EXPECT_EQ(Commit(*games, opened.meta, std::string(SAVED_GAME_MAX_BYTES + 1, 'x')), SavedGameRequestStatus::BadInputError);
    SavedGameRequestStatus status{};
    SavedGameMetadata vanished = opened.meta;
    // Still marked open, but names a version that does not exist, so the failure shows up in the
    // read itself.
    vanished.version = "123-nowhere-1";
    Read(*games, vanished, &status);
    EXPECT_EQ(status, SavedGameRequestStatus::InternalError);
    games->SignOut();
    // The metadata was opened while signed in; signing out afterwards still blocks its commit.
    EXPECT_EQ(Commit(*games, opened.meta, "x"), SavedGameRequestStatus::AuthenticationError);
    // No refused commit left a version behind, and the successful open did not create one either.
    EXPECT_EQ(games->VersionCount("BrinehulkCloudData"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir.path / CLOUD_DIR_NAME / "escape"));
}

// The service's own files as a damaged disk or a hand edit may leave them: read without an
// exception, what cannot be read is left out (and left in place), the rest is kept.
TEST_F(GamesServiceTest, HostileStoredFilesAreSkippedWithoutAnException) {
    const std::string good = R"({"achievements":{"boss":{"percent":100,"unlocked":true}},"leaderboards":{}})";
    // Numbers too large for a double, wrong types, nesting 100000 deep, invalid UTF-8, a leading
    // NUL and an empty file. The NUL case passes its length, since the string would otherwise end
    // before its first byte.
    const std::string texts[] = {
        R"({"achievements":{"boss":{"percent":1e999,"unlocked":true}}})",
        R"({"achievements":{"boss":{"percent":"100","unlocked":1}},"leaderboards":{"stage":{"a":{"name":5,"score":1.5}}}})",
        R"({"achievements":[1,2],"leaderboards":"x"})",
        R"({"leaderboards":{"stage":{"a":{"name":"n","score":1e400}}}})",
        std::string(100000, '[') + std::string(100000, ']'),
        "{\"achievements\":{\"\xff\":{\"percent\":5}}}",
        std::string("\0{}", 3),
        "",
    };
    for (const std::string& text : texts) {
        // Shortened and escaped, so a failure message stays readable for the huge and the binary
        // texts.
        SCOPED_TRACE(testing::PrintToString(text.substr(0, 60)));
        WriteBytes(dir / GAMES_PROFILE_FILE_NAME, text);
        std::unique_ptr<GamesService> games;
        ASSERT_NO_THROW(games = Make());
        EXPECT_TRUE(games->Achievements().empty());
        EXPECT_TRUE(games->LeaderboardScores("stage").empty());
        // Loading must not rewrite or move the profile, unlike the account file, which is set
        // aside under another name.
        EXPECT_EQ(ReadBytes(dir / GAMES_PROFILE_FILE_NAME), text);
    }
    WriteBytes(dir / GAMES_PROFILE_FILE_NAME, good);
    // Without this, a loader that returned nothing for any input would pass the loop above.
    EXPECT_TRUE(Make()->Achievements().at("boss").unlocked) << "a good file still reads";

    // A saved-game version whose metadata cannot be read is skipped; the readable one opens.
    auto games = Make();
    SignIn(*games);
    ASSERT_TRUE(games->AddVersionFromDevice("BrinehulkCloudData", "phone", Bytes("kept"), 5h));
    const std::filesystem::path cloud = dir.path / CLOUD_DIR_NAME / "BrinehulkCloudData";
    // The last two claim 99999999999 ms, about 27,778 hours. If either were accepted it would beat
    // the 5 h version under the longest-playtime rule, so the mistake would show in what opens.
    const std::string metas[] = {
        R"({"playedTimeMs":1e999,"modifiedMs":1})",
        R"({"playedTimeMs":"1","modifiedMs":1})",
        R"({"playedTimeMs":99999999999,"modifiedMs":1,"description":)" + std::string(100000, '[') + "}",
        "{\"playedTimeMs\":99999999999,\"modifiedMs\":1,\"description\":\"\xff\"}",
    };
    for (std::size_t i = 0; i < std::size(metas); ++i) {
        WriteBytes(cloud / ("bad" + std::to_string(i) + ".meta.json"), metas[i]);
        // Each bad version gets its data file too, so unreadable metadata is the only reason to
        // skip it.
        WriteBytes(cloud / ("bad" + std::to_string(i) + ".data"), "bad");
    }
    EXPECT_EQ(games->VersionCount("BrinehulkCloudData"), 1u);
    const Opened opened = Open(*games);
    ASSERT_EQ(opened.status, SavedGameRequestStatus::Success);
    EXPECT_EQ(Read(*games, opened.meta), "kept");
}

TEST_F(GamesServiceTest, SavedGamesWithoutADataDirLiveForTheRunOnly) {
    GamesService games;
    SignIn(games);
    const Opened opened = Open(games);
    ASSERT_EQ(Commit(games, opened.meta, "in memory"), SavedGameRequestStatus::Success);
    EXPECT_EQ(Read(games, Open(games).meta), "in memory");
    // The fixture's directory was never given to this service, so nothing may appear in it.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));
}

TEST(RestartTest, HeadlessRestartIsRecordedNotExecuted) {
    // The count belongs to the process, not to an object, so it is cleared before and after to
    // keep tests independent of their order.
    ResetRestartRequests();
    EXPECT_EQ(GetRestartMode(), RestartMode::Record);
    // A recorded request also reports success, and repeated requests add up instead of merging
    // into one.
    EXPECT_TRUE(RestartApplication());
    EXPECT_TRUE(RestartApplication());
    EXPECT_EQ(RestartRequestCount(), 2);
    ResetRestartRequests();
}

TEST(RestartTest, ExecRestartRunsTheSameProgramAgain) {
    // In a child process: the test binary re-executes itself with a filter that runs no test and
    // exits 0; reaching _exit(99) would mean the exec did not happen.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set after the fork, so only the child's copy changes and the parent stays in Record mode
        // for the tests that follow.
        SetRestartMode(RestartMode::Exec);
        // The filter excludes every test, this one included, so the new process cannot fork again
        // without end.
        SetRestartCommand({"brinehulk_tests", "--gtest_filter=-*"});
        RestartApplication();
        // Unlike exit, this skips the exit handlers and the flushing of output buffers that the
        // child inherited from the parent.
        _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit code has meaning only after a normal exit; a child killed by a signal fails here
    // instead of giving a misleading number.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
}  // namespace bh::test
