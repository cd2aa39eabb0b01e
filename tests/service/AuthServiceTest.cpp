// Logins against the embedded service through the client: federated sign-up and return, the device
// token's round trip, rotation and expiry, what the database keeps of tokens, and the refusal of
// every call that needs a session.
#include <sys/stat.h>

#include "app/EmbeddedTransport.h"
#include "engine/Log.h"
#include "kit/Crypto.h"
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

class AuthServiceTest : public ServiceTest {};

BackendReturnObject TokenLogin(ServiceTest& t, Backend& client) {
    return t.Await(client, [&](BackendCallback done) { client.LoginWithTheBackendToken(done); });
}

TEST_F(AuthServiceTest, FederatedLoginSignsUpOnceThenFindsTheSameAccount) {
    Backend& first = NewClient();
    const BackendReturnObject signUp = first.AuthorizeFederation(IdToken("acct-1"), FederationType::Google, "gpgs");
    EXPECT_EQ(signUp.GetStatusCode(), "201");
    EXPECT_TRUE(first.IsLoggedIn());
    const std::string gamerId =
        Await(first, [&](BackendCallback d) { first.GetUserInfo(d); }).GetReturnValuetoJSON()["row"]["gamerId"];

    Backend& second = NewClient();
    const BackendReturnObject again = second.AuthorizeFederation(IdToken("acct-1"), FederationType::Google, "gpgs");
    EXPECT_EQ(again.GetStatusCode(), "200");
    const BackendReturnObject info = Await(second, [&](BackendCallback d) { second.GetUserInfo(d); });
    EXPECT_EQ(info.GetReturnValuetoJSON()["row"]["gamerId"], gamerId);
    EXPECT_TRUE(info.GetReturnValuetoJSON()["row"]["nickname"].is_null());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM users"), std::vector<std::string>{"1"});
}

TEST_F(AuthServiceTest, StoredTokenLogsInAndIsSpentByUse) {
    Backend& device = NewClient();
    EXPECT_FALSE(device.HasStoredToken());
    const BackendReturnObject none = TokenLogin(*this, device);
    EXPECT_FALSE(none.IsSuccess());
    EXPECT_EQ(none.GetStatusCode(), "401");

    ASSERT_TRUE(device.AuthorizeFederation(IdToken("acct-2"), FederationType::Google, "gpgs").IsSuccess());
    ASSERT_TRUE(device.HasStoredToken());
    const std::filesystem::path tokenFile = dir / "device0" / BACKEND_TOKEN_FILE_NAME;
    struct stat info {};
    ASSERT_EQ(::stat(tokenFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string firstToken = ReadBytes(tokenFile);

    // A restart of the device: a new client finds the token file.
    Backend& restartedOnce = NewClient();
    const std::filesystem::path restartedFile = dir / "device1" / BACKEND_TOKEN_FILE_NAME;
    WriteBytes(restartedFile, firstToken);
    const BackendReturnObject login = TokenLogin(*this, restartedOnce);
    ASSERT_TRUE(login.IsSuccess()) << login.ToString();
    EXPECT_TRUE(restartedOnce.IsLoggedIn());
    restartedOnce.SaveToken(login);
    EXPECT_NE(ReadBytes(restartedFile), firstToken);

    // The first token was spent by its login.
    Backend& thief = NewClient();
    WriteBytes(dir / "device2" / BACKEND_TOKEN_FILE_NAME, firstToken);
    EXPECT_EQ(TokenLogin(*this, thief).GetStatusCode(), "401");
    // The saved one works.
    Backend& restarted = NewClient();
    WriteBytes(dir / "device3" / BACKEND_TOKEN_FILE_NAME, ReadBytes(restartedFile));
    EXPECT_TRUE(TokenLogin(*this, restarted).IsSuccess());

    // Logging out revokes the account's device tokens.
    restarted.Logout();
    EXPECT_FALSE(restarted.HasStoredToken());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM device_tokens"), std::vector<std::string>{"0"});
}

TEST_F(AuthServiceTest, DatabaseKeepsOnlyHashesOfTokens) {
    Backend& device = LoggedIn("acct-3");
    std::string token = ReadBytes(dir / "device0" / BACKEND_TOKEN_FILE_NAME);
    while (!token.empty() && token.back() == '\n') token.pop_back();
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(Query("SELECT token_hash FROM device_tokens"), std::vector<std::string>{Sha256Hex(token)});
    const std::string dbBytes = ReadBytes(dir / BACKEND_DB_FILE_NAME) + ReadBytes(dir / "backend.sqlite-wal");
    EXPECT_EQ(dbBytes.find(token), std::string::npos);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sessions"), std::vector<std::string>{"1"});
    EXPECT_TRUE(device.IsLoggedIn());
}

TEST_F(AuthServiceTest, AnExpiredSessionLogsInAgainWithTheDeviceTokenAndRepeatsTheCall) {
    Backend& device = LoggedIn("acct-4");
    const std::filesystem::path tokenFile = dir / "device0" / BACKEND_TOKEN_FILE_NAME;
    Advance(std::chrono::hours(23));
    EXPECT_TRUE(Await(device, [&](BackendCallback d) { device.GetUserInfo(d); }).IsSuccess());

    // The session is a day old: the call is refused, the client logs in with its stored token and
    // repeats it. The spent token is replaced; the caller sees only the success.
    Advance(std::chrono::hours(2));
    const std::string spent = ReadBytes(tokenFile);
    const BackendReturnObject renewed = Await(device, [&](BackendCallback d) { device.GetUserInfo(d); });
    EXPECT_TRUE(renewed.IsSuccess()) << renewed.ToString();
    EXPECT_NE(ReadBytes(tokenFile), spent);
    // The same for a synchronous call.
    Advance(std::chrono::hours(25));
    EXPECT_TRUE(device.CheckNicknameDuplication("새로운이름").IsSuccess());

    // Calls in flight on the worker at once renew the session once between them.
    Backend::Config config;
    config.dataDir = dir / "device0";
    config.transport = std::make_unique<EmbeddedTransport>(service);
    config.delivery = Backend::Delivery::Worker;
    Backend worker(std::move(config));
    const BackendReturnObject login = TokenLogin(*this, worker);
    ASSERT_TRUE(login.IsSuccess()) << login.ToString();
    worker.SaveToken(login);
    Advance(std::chrono::hours(25));
    int succeeded = 0;
    for (int i = 0; i < 6; ++i)
        worker.GetUserInfo([&](BackendReturnObject r) { succeeded += r.IsSuccess() ? 1 : 0; });
    worker.WaitForPending();
    worker.DispatchCompletions();
    EXPECT_EQ(succeeded, 6);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sessions WHERE expires_ms > " + std::to_string(NowSeconds() * 1000)),
              std::vector<std::string>{"1"});

    // Once the device token has expired too, the refusal is what the caller sees.
    Advance(std::chrono::hours(24 * 31));
    const BackendReturnObject stale = Await(worker, [&](BackendCallback d) { worker.GetUserInfo(d); });
    EXPECT_EQ(stale.GetStatusCode(), "401");
    EXPECT_NE(stale.GetMessage().find("expired"), std::string::npos);
    EXPECT_FALSE(worker.CheckNicknameDuplication("다른이름").IsSuccess());
}

TEST_F(AuthServiceTest, LogoutEndsEverySessionOfTheAccount) {
    Backend& phone = LoggedIn("acct-7");
    Backend& tablet = LoggedIn("acct-7");
    Backend& stranger = LoggedIn("acct-8");
    phone.Logout();
    EXPECT_FALSE(phone.IsLoggedIn());
    EXPECT_FALSE(phone.HasStoredToken());
    // The tablet's session and its device token are gone too: its call is refused, and the
    // renewal it tries has no token the service still knows.
    EXPECT_EQ(Await(tablet, [&](BackendCallback d) { tablet.GetUserInfo(d); }).GetStatusCode(), "401");
    EXPECT_EQ(TokenLogin(*this, tablet).GetStatusCode(), "401");
    // Another account keeps its own.
    EXPECT_TRUE(Await(stranger, [&](BackendCallback d) { stranger.GetUserInfo(d); }).IsSuccess());
    EXPECT_EQ(Query("SELECT COUNT(*) FROM sessions"), std::vector<std::string>{"1"});
}

TEST_F(AuthServiceTest, AServiceWithoutThePublicKeyRefusesFederatedLoginsButNotDeviceLogins) {
    LoggedIn("acct-9");
    const std::string token = ReadBytes(dir / "device0" / BACKEND_TOKEN_FILE_NAME);
    BackendServiceConfig keyless = Settings();
    keyless.idTokenPublicKey.clear();
    OpenService(std::move(keyless));
    Backend& again = NewClient();
    const BackendReturnObject refused = again.AuthorizeFederation(IdToken("acct-9"), FederationType::Google, "gpgs");
    EXPECT_EQ(refused.GetStatusCode(), "401");
    EXPECT_FALSE(again.IsLoggedIn());
    Backend& restarted = NewClient();
    WriteBytes(dir / "device1" / BACKEND_TOKEN_FILE_NAME, token);
    EXPECT_TRUE(TokenLogin(*this, restarted).IsSuccess());
}

TEST_F(AuthServiceTest, BadIdTokensAreRefused) {
    const std::string good = IdToken("acct-5");
    const std::string forgedKey = IdToken("acct-5", 0, 3600, StrangerKeys().privatePem);
    std::string tampered = good;
    tampered[tampered.find('.') + 3] ^= 1;
    const std::string unsignedToken = good.substr(0, good.rfind('.') + 1);
    const struct {
        const char* what;
        std::string token;
        const char* status;
    } cases[] = {
        {"missing", "", "400"},
        {"signed with another key", forgedKey, "401"},
        {"claims changed after signing", tampered, "401"},
        {"no signature", unsignedToken, "401"},
        {"expired", IdToken("acct-5", -7200, 3600), "401"},
        {"issued in the future", IdToken("acct-5", 3600, 3600), "401"},
        {"not a token", "hello", "401"},
    };
    for (const auto& c : cases) {
        Backend& client = NewClient();
        const BackendReturnObject r = client.AuthorizeFederation(c.token, FederationType::Google, "gpgs");
        EXPECT_EQ(r.GetStatusCode(), c.status) << c.what << ": " << r.ToString();
        EXPECT_FALSE(client.IsLoggedIn()) << c.what;
        EXPECT_FALSE(client.HasStoredToken()) << c.what;
    }
    EXPECT_EQ(Query("SELECT COUNT(*) FROM users"), std::vector<std::string>{"0"});
}

TEST_F(AuthServiceTest, EveryCallButStartUpAndLoginNeedsASession) {
    Backend& client = NewClient();
    EXPECT_TRUE(client.GetServerTime().IsSuccess());
    bool initialised = false;
    client.Initialize([&](BackendReturnObject r) { initialised = r.IsSuccess(); });
    client.DispatchCompletions();
    EXPECT_TRUE(initialised);
    EXPECT_TRUE(client.IsInitialized());

    std::vector<std::pair<std::string, BackendReturnObject>> results;
    auto keep = [&](const char* name) { return [&results, name](BackendReturnObject r) { results.emplace_back(name, r); }; };
    client.GetUserInfo(keep("user info"));
    client.UpdateNickname("name", keep("nickname update"));
    client.GetMyData("Score", keep("own rows"));
    client.Insert("Score", Param().Add("Score", 1), keep("insert"));
    client.Update("Score", "2026-01-01T00:00:00.000Z", Param().Add("Score", 1), keep("update"));
    client.GetRankList(BACKEND_SCORE_RANK_UUID, 10, keep("rank list"));
    client.GetMyRank(BACKEND_SCORE_RANK_UUID, 0, keep("my rank"));
    client.InsertLog("BestScoreUpdateSuccess", Param().Add("content", "x"), keep("log"));
    client.DispatchCompletions();
    results.emplace_back("nickname check", client.CheckNicknameDuplication("name"));
    results.emplace_back("coupon list", client.GetCouponList());
    results.emplace_back("coupon use", client.UseCoupon("BRINEHULK2026"));
    results.emplace_back("chat status", client.GetChatStatus());
    results.emplace_back("channel list", client.GetChannelList(ChannelType::Public));
    ASSERT_EQ(results.size(), 13u);
    for (const auto& [name, r] : results) EXPECT_EQ(r.GetStatusCode(), "401") << name;
    EXPECT_EQ(Query("SELECT COUNT(*) FROM score_rows"), std::vector<std::string>{"0"});
    EXPECT_EQ(Query("SELECT COUNT(*) FROM game_logs"), std::vector<std::string>{"0"});
}

TEST_F(AuthServiceTest, NoTokenReachesAResultTextOrTheLog) {
    Log::ClearRecent();
    Backend& device = LoggedIn("acct-6");
    const std::string token = ReadBytes(dir / "device0" / BACKEND_TOKEN_FILE_NAME).substr(0, 64);
    WriteBytes(dir / "device1-token", token);
    Backend& other = NewClient();
    WriteBytes(dir / "device1" / BACKEND_TOKEN_FILE_NAME, token);
    const BackendReturnObject login = TokenLogin(*this, other);
    ASSERT_TRUE(login.IsSuccess());
    const std::string idToken = IdToken("acct-6");
    const BackendReturnObject federated = device.AuthorizeFederation(idToken, FederationType::Google, "gpgs");
    for (const std::string& text : {login.ToString(), federated.ToString(), login.GetReturnValuetoJSON().dump()}) {
        EXPECT_EQ(text.find(token), std::string::npos) << text;
        EXPECT_EQ(text.find(idToken), std::string::npos) << text;
    }
    for (const std::string& line : Log::Recent()) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find(TrustedKeys().privatePem.substr(28, 40)), std::string::npos) << line;
    }
    for (const std::string& line : serviceLog) EXPECT_EQ(line.find(token), std::string::npos) << line;
    // A result whose value names a secret shows it redacted.
    const BackendReturnObject shaped("200", "", "ok", json{{"row", {{"accessToken", "abc123"}, {"nickname", "n"}}}});
    EXPECT_EQ(shaped.ToString().find("abc123"), std::string::npos);
    EXPECT_NE(shaped.ToString().find("\"nickname\":\"n\""), std::string::npos);
}

}  // namespace
}  // namespace bh::test
