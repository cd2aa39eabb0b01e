// Logging in against the embedded service: the token login handed over by the per-frame tick, the
// score row it makes sure of (inserted with 0 on the first login, read or updated on the next), the
// nickname popup for a player without a name, and the federated login from the login panel's
// control: signing in first, a cancelled sign-in, a forged ID token; without the games service, the
// device login. No log line shows a token.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "online/BackEndUI.h"
#include "online/CloudManager.h"
#include "online/GoogleManager.h"
#include "online/OfflineMarker.h"
#include "online/OnlineFixture.h"
#include "service/PlayerAdmin.h"
#include "ui/UIManager.h"
#include "ui/WarningMessage.h"

namespace bh::test {
namespace {

std::string ReadFile(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class LoginTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        Log::ClearRecent();
        PlayFirstRun(inst);
    }
    void TearDown() override { Log::SetQuiet(false); }

    // A stored device token, as an earlier federated login on this device left it.
    void StoreDeviceToken() {
        const int64_t now = std::chrono::duration_cast<std::chrono::seconds>(inst.serviceNow.time_since_epoch()).count();
        const BackendReturnObject login = inst.client->AuthorizeFederation(
            SignIdToken(IdTokenClaims{"player-1", "Player One", now, now + 3600}, TrustedKeys().privatePem),
            FederationType::Google, "gpgs");
        ASSERT_TRUE(login.IsSuccess()) << login.ToString();
        ASSERT_TRUE(inst.client->HasStoredToken());
    }

    std::filesystem::path TokenFile() const { return inst.dir / "device" / BACKEND_TOKEN_FILE_NAME; }

    std::vector<std::string> LogEntries() {
        return inst.Query("SELECT log_type || ' / ' || json_extract(content, '$.content') FROM game_logs ORDER BY id");
    }

    OnlineInstallation inst;
};

TEST_F(LoginTest, StoredTokenLogsInAndTheNextFrameSavesTheTokenAndInsertsTheScoreRow) {
    StoreDeviceToken();
    const std::string spentToken = ReadFile(TokenFile());
    OnlineRun run(inst);
    run.EnterGameScene();
    BackEndManager& backend = run.Backend();
    for (int i = 0; i < 20 && !backend.isSuccess; ++i) run.Step();
    ASSERT_TRUE(backend.isSuccess) << "the token login never completed";
    EXPECT_FALSE(backend.bro.IsEmpty());
    EXPECT_EQ(ReadFile(TokenFile()), spentToken) << "the completion itself touched nothing";
    EXPECT_FALSE(Logged("NickName is null"));
    EXPECT_FALSE(Logged("플레이어 점수 정보 - "));

    run.Step();  // the tick: save the token, clear, user info and the score step in this frame
    EXPECT_FALSE(backend.isSuccess);
    EXPECT_TRUE(backend.bro.IsEmpty());
    EXPECT_NE(ReadFile(TokenFile()), spentToken);
    EXPECT_TRUE(Logged("NickName is null"));
    EXPECT_TRUE(Logged("플레이어 점수 정보 - "));

    run.Step(40);  // the start-up has finished too
    EXPECT_EQ(inst.Query("SELECT score FROM score_rows"), std::vector<std::string>{"0"});
    ASSERT_TRUE(backend.userInDateScore.has_value());
    EXPECT_EQ(inst.Query("SELECT in_date FROM score_rows"), std::vector<std::string>{*backend.userInDateScore});
    EXPECT_EQ(LogEntries(), std::vector<std::string>{"BestScoreUpdateSuccess / Success : 0"});
    EXPECT_TRUE(Logged("InsertScore - "));
    EXPECT_TRUE(Logged("InsertLog - "));
    // No nickname yet: the popup asks for one.
    EXPECT_TRUE(run.Shown("NickNamePop"));
    EXPECT_TRUE(Logged("NickName is null"));
    EXPECT_FALSE(backend.nickName.has_value());

    // A second login in the same run updates the known row with 0 and logs the success again.
    const std::string key = *backend.userInDateScore;
    backend.OnBackendAuthorized();
    run.Step(5);
    EXPECT_EQ(inst.Query("SELECT COUNT(*) FROM score_rows"), std::vector<std::string>{"1"});
    EXPECT_EQ(backend.userInDateScore, key);
    EXPECT_EQ(LogEntries(), (std::vector<std::string>{"BestScoreUpdateSuccess / Success : 0",
                                                      "BestScoreUpdateSuccess / Success : 0"}));
    EXPECT_TRUE(Logged("UpdateScore - "));
}

TEST_F(LoginTest, ALaterRunFindsTheRowAndWritesNothing) {
    StoreDeviceToken();
    {
        OnlineRun first(inst);
        first.Start();
        first.Step(20);
        ASSERT_EQ(LogEntries().size(), 1u);
    }
    OnlineRun second(inst);
    second.Start();
    second.Step(20);
    ASSERT_TRUE(second.Backend().userInDateScore.has_value());
    EXPECT_EQ(inst.Query("SELECT in_date FROM score_rows"), std::vector<std::string>{*second.Backend().userInDateScore});
    EXPECT_EQ(LogEntries().size(), 1u) << "the row was read, not written";
    EXPECT_TRUE(Logged("플레이어 점수 정보 - "));
}

TEST_F(LoginTest, WithoutAStoredTokenTheLoginFailsQuietly) {
    OnlineRun run(inst);
    run.Start();
    run.Step(20);
    EXPECT_TRUE(Logged("로그인 실패 - "));
    EXPECT_FALSE(run.Shown("NickNamePop"));
    EXPECT_FALSE(run.Shown("LoginPanel"));
    EXPECT_TRUE(inst.Query("SELECT score FROM score_rows").empty());
    EXPECT_FALSE(inst.client->IsLoggedIn());
}

TEST_F(LoginTest, APlayerWithANicknameGetsNoPopup) {
    StoreDeviceToken();
    bool named = false;
    inst.client->UpdateNickname("선장", [&](BackendReturnObject r) { named = r.IsSuccess(); });
    inst.client->WaitForPending();
    inst.client->DispatchCompletions();
    ASSERT_TRUE(named);
    OnlineRun run(inst);
    run.Start();
    run.Step(20);
    EXPECT_EQ(run.Backend().GetNickName(), "선장");
    EXPECT_TRUE(Logged("NickName is 선장"));
    EXPECT_FALSE(run.Shown("NickNamePop"));
}

// --- the federated login from the login panel ---

class FederatedLoginTest : public ::testing::Test {
protected:
    void TearDown() override { Log::SetQuiet(false); }

    // Opens the login panel and presses its control; the games account starts signed out.
    void SetUp() override {
        Log::SetQuiet(true);
        Log::ClearRecent();
    }

    void PressGoogleLogin(OnlineRun& run) {
        run.Tap("LoginButton");
        ASSERT_TRUE(run.Shown("LoginPanel"));
        run.Tap("GPGSLoginButton");
        run.Step(10);
    }
};

TEST_F(FederatedLoginTest, SignsInFirstThenLogsInAndClosesThePanels) {
    OnlineInstallation inst;
    PlayFirstRun(inst);
    OnlineRun run(inst);
    run.StartAndSettle();
    PressGoogleLogin(run);
    EXPECT_TRUE(inst.games.IsSignedIn());
    EXPECT_TRUE(Logged("2 GPGS 로그인 성공"));
    EXPECT_FALSE(run.Shown("LoginPanel"));
    EXPECT_TRUE(run.Shown("NickNamePop"));
    EXPECT_EQ(inst.Query("SELECT score FROM score_rows"), std::vector<std::string>{"0"});
    EXPECT_FALSE(GoogleManager::Instance()->isLogin) << "signed in by the backend's login, not by LoginGPGS";

    // Signed in already: the direct path.
    run.Backend().GPGSLogin();
    run.Step(5);
    EXPECT_TRUE(Logged("1 GPGS 로그인 성공"));
    EXPECT_EQ(inst.Query("SELECT COUNT(*) FROM game_logs WHERE log_type = 'BestScoreUpdateSuccess'"),
              std::vector<std::string>{"2"});

    // Nothing secret in the log: the device token, the games service's ID token, the signing key.
    const std::string deviceToken = ReadFile(inst.dir / "device" / BACKEND_TOKEN_FILE_NAME);
    ASSERT_FALSE(deviceToken.empty());
    std::vector<std::string> secrets{deviceToken.substr(0, deviceToken.find('\n')), inst.games.GetIdToken(),
                                     TrustedKeys().privatePem.substr(28, 40)};
    for (const std::string& line : Log::Recent())
        for (const std::string& secret : secrets)
            if (!secret.empty()) {
                EXPECT_EQ(line.find(secret), std::string::npos) << line;
            }
}

TEST_F(FederatedLoginTest, ACancelledSignInLeavesThePanelOpen) {
    OnlineInstallation inst(TrustedKeys().privatePem, /*failSignIn=*/true);
    PlayFirstRun(inst);
    OnlineRun run(inst);
    run.StartAndSettle();
    PressGoogleLogin(run);
    EXPECT_TRUE(Logged("Login failed for some reason"));
    EXPECT_TRUE(Logged("GPGS 로그인 실패"));
    EXPECT_TRUE(run.Shown("LoginPanel"));
    EXPECT_FALSE(inst.client->IsLoggedIn());
}

TEST_F(FederatedLoginTest, AForgedIdTokenIsRefused) {
    OnlineInstallation inst(StrangerKeys().privatePem);
    PlayFirstRun(inst);
    OnlineRun run(inst);
    run.StartAndSettle();
    PressGoogleLogin(run);
    EXPECT_TRUE(inst.games.IsSignedIn());
    EXPECT_FALSE(run.Backend().bro.IsSuccess());
    EXPECT_FALSE(inst.client->IsLoggedIn());
    EXPECT_FALSE(Logged("GPGS 로그인 성공"));
    EXPECT_TRUE(run.Shown("LoginPanel"));
    EXPECT_FALSE(run.Shown("NickNamePop"));
    EXPECT_TRUE(inst.Query("SELECT score FROM score_rows").empty());
}

TEST_F(LoginTest, AnAccountSuspendedByAnOperatorShowsSoBesideTheOnlineButtonsUntilALoginSucceedsAgain) {
    StoreDeviceToken();
    const int64_t account = std::stoll(inst.Query("SELECT id FROM users")[0]);
    std::string why;
    ASSERT_EQ(PlayerAdmin(*inst.service).Suspend(account, "test", why), PlayerAdmin::Outcome::Done) << why;
    {
        OnlineRun run(inst);
        run.EnterGameScene();
        for (int i = 0; i < 40 && !run.Shown("OfflineMarkerText"); ++i) run.Step();
        ASSERT_TRUE(run.Shown("OfflineMarkerText")) << "the refused login showed nothing";
        EXPECT_EQ(run.TextOf("OfflineMarkerText"), OfflineMarker::SUSPENDED_TEXT);
        EXPECT_TRUE(inst.client->IsSuspended());
        EXPECT_TRUE(inst.client->HasStoredToken()) << "the refused login keeps the device token";
    }
    ASSERT_EQ(PlayerAdmin(*inst.service).Restore(account, why), PlayerAdmin::Outcome::Done) << why;
    OnlineRun run(inst);
    run.EnterGameScene();
    BackEndManager& backend = run.Backend();
    for (int i = 0; i < 40 && !backend.isSuccess; ++i) run.Step();
    run.Step(2);
    EXPECT_FALSE(inst.client->IsSuspended());
    EXPECT_FALSE(run.Shown("OfflineMarkerText"));
}

// A program without the games service (the browser page): the first start opens an account for the
// device alone and keeps its token, the next start finds the same account with it, nothing signs
// in to the games service, and each of its controls says it is not there with the refusal toast.
class DeviceLoginTest : public LoginTest {
protected:
    void SetUp() override {
        LoginTest::SetUp();
        inst.env.settings.gamesService = false;
    }

    std::string AccountOf(OnlineRun& run) {
        std::string id;
        run.Backend().Client().GetUserInfo(
            [&](BackendReturnObject r) { id = r.GetReturnValuetoJSON()["row"].value("gamerId", std::string()); });
        run.Step(3);
        return id;
    }
};

TEST_F(DeviceLoginTest, AFirstStartOpensAnAccountForTheDeviceAndTheNextStartFindsIt) {
    std::string first;
    {
        OnlineRun run(inst);
        run.Start();
        run.Step(20);
        EXPECT_TRUE(Logged("기기 계정을 새로 엽니다"));
        EXPECT_FALSE(Logged("로그인 실패 - "));
        ASSERT_TRUE(inst.client->IsLoggedIn());
        ASSERT_TRUE(inst.client->HasStoredToken());
        EXPECT_TRUE(run.Shown("NickNamePop"));  // a new account has no nickname yet
        EXPECT_EQ(inst.Query("SELECT score FROM score_rows"), std::vector<std::string>{"0"});
        EXPECT_FALSE(inst.games.IsSignedIn());
        first = AccountOf(run);
        ASSERT_FALSE(first.empty());
    }
    Log::ClearRecent();
    OnlineRun again(inst);
    again.Start();
    again.Step(20);
    EXPECT_FALSE(Logged("기기 계정을 새로 엽니다"));
    EXPECT_EQ(AccountOf(again), first);
    EXPECT_EQ(inst.Query("SELECT COUNT(*) FROM users"), std::vector<std::string>{"1"});
}

TEST_F(DeviceLoginTest, TheGamesServiceControlsSayItIsNotThere) {
    OnlineRun run(inst);
    run.StartAndSettle();
    run.Step(20);
    if (run.Shown("NickNamePop")) run.Obj("NickNamePop").SetActive(false);
    UIManager& ui = *UIManager::Instance();
    struct Case {
        const char* name;
        std::function<void()> press;
        std::string_view says;
    };
    const Case cases[] = {
        {"the games-account login", [&] { run.Backend().GPGSLogin(); }, DEVICE_LOGIN_ONLY_TEXT},
        {"achievements", [&] { GoogleManager::Instance()->ShowAchievement(); }, GAMES_SERVICE_ABSENT_TEXT},
        {"leaderboard", [&] { GoogleManager::Instance()->ShowLeaderBoard(); }, GAMES_SERVICE_ABSENT_TEXT},
        {"cloud load", [&] { CloudManager::Instance()->CloudLoad(); }, GAMES_SERVICE_ABSENT_TEXT},
        {"cloud save", [&] { CloudManager::Instance()->SaveToCloud(); }, GAMES_SERVICE_ABSENT_TEXT},
    };
    for (const Case& c : cases) {
        run.world.RunFor(1.5);  // the toast before has gone
        ASSERT_FALSE(ui.warningMessage->isActive) << c.name;
        c.press();
        run.Step();
        EXPECT_TRUE(run.Shown("WarningRed")) << c.name;
        EXPECT_EQ(run.TextOf("WarningRedText"), c.says) << c.name;
    }
    run.Step(5);
    EXPECT_FALSE(inst.games.IsSignedIn());
    EXPECT_TRUE(inst.games.ScreenRequests().empty());
    EXPECT_FALSE(CloudManager::Instance()->isProcessing);
    EXPECT_EQ(run.TextOf("LoginPanelInfo"), "이 기기로 로그인하면\n랭킹과 채팅을 이용할 수 있습니다.");
}

}  // namespace
}  // namespace bh::test
