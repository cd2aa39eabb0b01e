// The game as an online client of a real brinehulk-server child process on 127.0.0.1 (never a
// mock): two installations with their own data directories sign in through the login panel, take
// different nicknames (the same one is refused to the second), meet in the ranking in the order of
// the stages they cleared and in the chat; a killed server shows the game offline while it plays on,
// and when it is back the game is online again and its chat joins its channel again; a hung server
// times the calls out and the game is back when it answers again; an expired
// session logs in again over the network; https with a certificate the test makes; an open chat
// allocates and sends nothing per frame; a serial batch an operator makes through the admin API is
// redeemed in the game's coupon panel and its use listed.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "AllocationCounter.h"
#include "app/Session.h"
#include "battle/ArmyManager.h"
#include "battle/BattleManager.h"
#include "online/BackEndChat.h"
#include "online/OfflineMarker.h"
#include "online/OnlineFixture.h"
#include "online/ServerChild.h"
#include "platform/HttpTransport.h"
#include "server/AdminSessionClient.h"

namespace bh::test {
namespace {

using namespace std::chrono_literals;

// A network client for a data directory: what the game runs on when it is given --server. Its
// transport (owned by the client) is left in `linkOut` when given, for what only the transport knows.
std::unique_ptr<Backend> NetworkClient(const std::string& url, const std::filesystem::path& dataDir,
                                       const std::filesystem::path& caFile = {}, HttpTransport** linkOut = nullptr) {
    HttpTransport::Config link;
    link.url = url;
    link.caFile = caFile;
    link.firstBackoff = 100ms;
    link.maxBackoff = 500ms;
    std::string error;
    auto transport = HttpTransport::Open(std::move(link), error);
    EXPECT_TRUE(transport) << error;
    if (linkOut) *linkOut = transport.get();
    Backend::Config config;
    config.dataDir = dataDir;
    config.transport = std::move(transport);
    config.delivery = Backend::Delivery::Worker;
    return std::make_unique<Backend>(std::move(config));
}

// An installation of the game that plays through the server: its own data directory, its own
// games-service account (signing with the key the server trusts, on the real clock).
struct ServerInstallation {
    ServerInstallation(const std::string& url, const std::string& account) {
        inst.games = GamesService(GamesService::Config{false, account, account},
                                  GamesService::Storage{{}, TrustedKeys().privatePem, {}, "this-device"});
        inst.client = NetworkClient(url, inst.dir / "device", {}, &link);
        inst.env.backend = inst.client.get();
        PlayFirstRun(inst);
    }
    // Signed in by federation with a fresh ID token (so a device token is stored), named `nickname`.
    BackendReturnObject SignIn(const std::string& nickname) {
        inst.games.SignIn(nullptr);
        inst.games.Poll();
        BackendReturnObject login = inst.client->AuthorizeFederation(inst.games.GetIdToken(), FederationType::Google, "gpgs");
        if (!login.IsSuccess()) return login;
        BackendReturnObject named;
        inst.client->UpdateNickname(nickname, [&](BackendReturnObject r) { named = std::move(r); });
        inst.client->WaitForPending();
        inst.client->DispatchCompletions();
        return named.IsEmpty() ? login : named;
    }
    OnlineInstallation inst;
    HttpTransport* link = nullptr;  // inst.client's
};

// Steps the run until `done` holds, with a little wall time per frame for the network; at most
// `bound` of wall time.
template <typename Pred>
bool StepUntil(OnlineRun& run, Pred done, std::chrono::milliseconds bound = 10s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        run.Step();
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

template <typename Pred>
bool WaitFor(Pred done, std::chrono::milliseconds bound = 10s) {
    const auto until = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

// Steps until the chat's entry has been answered to its end: status, channel list and join.
bool ChatEntered(OnlineRun& run) {
    return StepUntil(run, [&] {
        const BackEndChat* chat = BackEndChat::Instance();
        return chat && chat->chatStatus && !chat->IsEntering() && run.env.backend->PendingCount() == 0;
    });
}

class ServerPlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Log::SetQuiet(true);
        Log::ClearRecent();
        ASSERT_TRUE(server.Start());
    }
    void TearDown() override {
        Log::SetQuiet(false);
        if (HasFailure()) {
            for (const std::string& line : Log::Recent()) std::cerr << "log: " << line << '\n';
            std::cerr << "server: " << server.Log() << '\n';
        }
    }

    // The player signs in through the login panel and takes `nickname` in the popup; the code the
    // check answered.
    void SignInAndName(OnlineRun& run, const std::string& nickname, const char* expectedMessage = nullptr) {
        // A first start: the start-up's token login fails first (there is no device token yet).
        ASSERT_TRUE(StepUntil(run, [&] { return CountLogged("로그인 실패 - ") > loginFailuresBefore; }));
        run.Tap("LoginButton");
        ASSERT_TRUE(run.Shown("LoginPanel"));
        run.Tap("GPGSLoginButton");
        ASSERT_TRUE(StepUntil(run, [&] { return run.Shown("NickNamePop"); })) << "no nickname popup after the login";
        run.TypeInto("NickNameInput", nickname);
        run.Tap("NickNameCheckButton");
        ASSERT_TRUE(StepUntil(run, [&] { return run.Shown("NickNameErrMsg"); })) << "the check was not answered";
        if (expectedMessage) {
            EXPECT_EQ(run.TextOf("NickNameErrMsg"), expectedMessage);
            return;
        }
        run.Tap("NickNameConfirmButton");
        ASSERT_TRUE(StepUntil(run, [&] { return run.Backend().nickName == nickname; })) << "the nickname was not taken";
    }

    static void BeatBossOf(OnlineRun& run, int32_t stageIndex) {
        BattleManager& battle = *BattleManager::Instance();
        battle.WaveIndex(stageIndex * BattleManager::WAVES_PER_STAGE + BattleManager::WAVES_PER_STAGE - 1);
        ArmyManager& army = *ArmyManager::Instance();
        army.SetArmy(battle.SetEnemyHp());
        ASSERT_TRUE(battle.isBoss);
        army.CurrentHp(0);
        run.world.RunFor(0.5);  // the reward popup grows in
        run.Tap("BossRewardButton");
        run.world.RunFor(1);  // the popup closes
    }

    // A raw client of `installation`'s account (logged in by its stored device token) in the first
    // public channel, collecting the lines it receives.
    struct Listener {
        std::unique_ptr<Backend> client;
        std::vector<std::pair<std::string, std::string>> lines;  // sender, text
        void Pump() { client->DispatchCompletions(), client->Poll(); }
    };
    static std::unique_ptr<Listener> ListenAs(const std::string& url, const std::filesystem::path& tokenDir) {
        auto listener = std::make_unique<Listener>();
        listener->client = NetworkClient(url, tokenDir);
        Listener* raw = listener.get();
        listener->client->chatHandlers.onChat = [raw](const ErrorInfo& e, const SessionInfo& who, const std::string& text) {
            if (e.IsSuccess()) raw->lines.emplace_back(who.nickName, text);
        };
        bool loggedIn = false;
        listener->client->LoginWithTheBackendToken([&](BackendReturnObject r) {
            EXPECT_TRUE(r.IsSuccess()) << r.ToString();
            raw->client->SaveToken(r);
            loggedIn = r.IsSuccess();
        });
        listener->client->WaitForPending();
        listener->client->DispatchCompletions();
        if (!loggedIn) return listener;
        const BackendReturnObject channels = listener->client->GetChannelList(ChannelType::Public);
        const nlohmann::json& row = channels.GetReturnValuetoJSON().at("rows").at(0);
        ErrorInfo error;
        listener->client->JoinChannel(ChannelType::Public, row.at("serverHostName").get<std::string>(),
                                      static_cast<uint16_t>(std::stoi(row.at("serverPort").get<std::string>())),
                                      row.at("uuid").get<std::string>(), error);
        EXPECT_TRUE(error.IsSuccess()) << error.ToString();
        return listener;
    }

    std::vector<std::string> ChatTexts(OnlineRun& run) {
        std::vector<std::string> lines;
        for (Transform* child : run.Obj("ChatList").transform.Children()) {
            std::vector<Text*> texts;
            child->gameObject.GetComponentsInChildren(texts, true);
            lines.push_back(texts.at(0)->text + " " + texts.at(1)->text);
        }
        return lines;
    }
    static bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }

    ScratchDir serverDir;
    ServerChild server{serverDir.path, TrustedKeys().publicPem};
    int loginFailuresBefore = 0;
};

TEST_F(ServerPlayTest, TwoGamesSignInTakeNicknamesMeetInTheRankingInStageOrderAndChat) {
    ServerInstallation whale(server.url, "sailor-whale");
    ServerInstallation shark(server.url, "sailor-shark");
    {
        loginFailuresBefore = CountLogged("로그인 실패 - ");
        OnlineRun run(whale.inst);
        run.StartAndSettle();
        SignInAndName(run, "고래");
        ASSERT_TRUE(StepUntil(run, [&] { return run.Backend().userInDateScore.has_value(); }));
        BeatBossOf(run, 4);  // stage 5 cleared
        ASSERT_TRUE(StepUntil(run, [&] { return whale.inst.client->PendingCount() == 0; }));
    }
    loginFailuresBefore = CountLogged("로그인 실패 - ");
    OnlineRun run(shark.inst);
    run.StartAndSettle();
    SignInAndName(run, "고래", "중복된 닉네임입니다.");  // the server holds it for the other game: 409
    run.Obj("NickNameInput").GetComponent<InputField>()->SetText("");
    run.TypeInto("NickNameInput", "상어");
    run.Tap("NickNameCheckButton");
    ASSERT_TRUE(StepUntil(run, [&] { return run.Shown("NickNameErrMsg"); })) << "the check was not answered";
    EXPECT_EQ(run.TextOf("NickNameErrMsg"), "사용할 수 있는 닉네임입니다.");
    run.Tap("NickNameConfirmButton");
    ASSERT_TRUE(StepUntil(run, [&] { return run.Backend().nickName == std::optional<std::string>("상어"); }));
    ASSERT_TRUE(StepUntil(run, [&] { return run.Backend().userInDateScore.has_value(); }));
    BeatBossOf(run, 2);  // stage 3 cleared

    // The ranking: the first showing fetches, the next shows both players by the stage they cleared.
    run.Tap("RankButton");
    ASSERT_TRUE(run.Shown("RankPop"));
    ASSERT_TRUE(StepUntil(run, [&] {
        return run.Backend().rankTop10DataList.size() == 2 && run.Backend().myRankData.nickname == std::optional<std::string>("상어");
    }));
    run.Tap("RankPopWindowCloseButton");
    run.Tap("RankButton");
    EXPECT_EQ(run.TextOf("RankRow1NickText"), "고래");
    EXPECT_EQ(run.TextOf("RankRow1ScoreText"), "5");
    EXPECT_EQ(run.TextOf("RankRow2NickText"), "상어");
    EXPECT_EQ(run.TextOf("RankRow2ScoreText"), "3");
    EXPECT_EQ(run.TextOf("MyRankNickText"), "상어");
    EXPECT_EQ(run.TextOf("MyRankRankText"), "2");
    run.Tap("RankPopWindowCloseButton");

    // The chat: the other game's account is in the channel; a line typed here arrives there, and
    // its line arrives here.
    auto other = ListenAs(server.url, whale.inst.dir / "device");
    run.Tap("ChatButton");
    ASSERT_TRUE(run.Shown("ChatPanel"));
    ASSERT_TRUE(ChatEntered(run)) << "the chat was not entered";
    run.TypeInto("ChatInput", "반가워 고래");
    run.Tap("ChatSendButton");
    ASSERT_TRUE(StepUntil(run, [&] {
        other->Pump();
        return !other->lines.empty();
    })) << "the line typed in one game never reached the other";
    EXPECT_EQ(other->lines.back(), (std::pair<std::string, std::string>{"상어", "반가워 고래"}));
    other->client->ChatToChannel(ChannelType::Public, "안녕 상어");
    ASSERT_TRUE(StepUntil(run, [&] { return HasLine(ChatTexts(run), "[고래] 안녕 상어"); }));
    EXPECT_FALSE(run.Shown("OfflineMarkerText"));
}

TEST_F(ServerPlayTest, AKilledServerShowsOfflineThePlayGoesOnAndTheChatJoinsAgainWhenItIsBack) {
    ServerInstallation crab(server.url, "sailor-crab");
    ASSERT_TRUE(crab.SignIn("게").IsSuccess());
    ServerInstallation squid(server.url, "sailor-squid");
    ASSERT_TRUE(squid.SignIn("오징어").IsSuccess());
    OnlineRun run(crab.inst);
    run.StartAndSettle();
    run.Tap("ChatButton");
    ASSERT_TRUE(ChatEntered(run)) << "the chat was not entered";

    server.Kill();
    ASSERT_TRUE(StepUntil(run, [&] { return run.Shown("OfflineMarkerText"); })) << "the game never showed offline";
    EXPECT_TRUE(run.Backend().IsOffline());
    // The game plays on: the army dies and the next one comes; online calls fail plainly.
    const int32_t waveBefore = BattleManager::Instance()->WaveIndex();
    ArmyManager::Instance()->CurrentHp(0);
    run.world.RunFor(3);  // the next army comes
    EXPECT_EQ(BattleManager::Instance()->WaveIndex(), waveBefore + 1);
    EXPECT_TRUE(GameController::Instance()->IsGamePlaying);
    run.Tap("RankButton");
    ASSERT_TRUE(StepUntil(run, [&] { return Logged("랭킹 불러오기 실패 - "); }));
    run.Tap("RankPopWindowCloseButton");
    EXPECT_EQ(run.Data().LoadError(), "");

    // The server comes back on its port: the marker goes, and the chat is joined again, so a line
    // of another player reaches this game.
    ASSERT_TRUE(server.Start(server.boundPort));
    ASSERT_TRUE(StepUntil(run, [&] { return !run.Shown("OfflineMarkerText"); }, 20s)) << "the game never came back";
    auto other = ListenAs(server.url, squid.inst.dir / "device");
    ASSERT_TRUE(StepUntil(run, [&] {
        other->client->ChatToChannel(ChannelType::Public, "돌아왔니");
        other->Pump();
        return HasLine(ChatTexts(run), "[오징어] 돌아왔니");
    })) << "the chat did not join its channel again";
}

TEST_F(ServerPlayTest, AHungServerTimesTheCallsOutAndTheGameIsBackWhenItAnswersAgain) {
    ServerInstallation cod(server.url, "sailor-cod");
    ASSERT_TRUE(cod.SignIn("대구").IsSuccess());
    OnlineRun run(cod.inst);
    run.StartAndSettle();
    ASSERT_TRUE(StepUntil(run, [&] { return run.Backend().userInDateScore.has_value(); }));
    Backend& client = *cod.inst.client;
    server.Pause();
    // A synchronous call waits at most its bound and fails plainly; the game is offline from then
    // on, and the next calls fail without waiting.
    EXPECT_EQ(client.GetCouponList().GetStatusCode(), "503");
    EXPECT_TRUE(run.Backend().IsOffline());
    run.Step();
    EXPECT_TRUE(run.Shown("OfflineMarkerText"));
    EXPECT_EQ(client.CheckNicknameDuplication("바다").GetStatusCode(), "503");
    server.Resume();
    ASSERT_TRUE(StepUntil(run, [&] { return !run.Shown("OfflineMarkerText"); }, 20s)) << "the game never came back";
    EXPECT_TRUE(client.GetCouponList().IsSuccess());
}

TEST_F(ServerPlayTest, ASecondClientOfTheAccountTakesTheChatAndTheFirstLeavesItWithoutGoingOffline) {
    ServerInstallation tuna(server.url, "sailor-tuna");
    ASSERT_TRUE(tuna.SignIn("참치").IsSuccess());
    Backend& first = *tuna.inst.client;
    ASSERT_TRUE(WaitFor([&] { return tuna.link->ChatReady(); })) << "the first client's chat socket never opened";
    auto second = ListenAs(server.url, tuna.inst.dir / "device");
    ASSERT_TRUE(WaitFor([&] {
        first.DispatchCompletions();
        return Logged("took over");
    })) << "the first client's socket was never replaced";
    // No tug of war: neither takes the socket back, neither goes offline.
    std::this_thread::sleep_for(1s);
    first.DispatchCompletions();
    second->Pump();
    EXPECT_TRUE(first.IsOnline());
    EXPECT_TRUE(second->client->IsOnline());
    EXPECT_FALSE(Logged("the chat socket was lost"));
    EXPECT_EQ(CountLogged("took over"), 1);
}

TEST_F(ServerPlayTest, AnExpiredSessionLogsInAgainWithTheDeviceTokenOverTheNetwork) {
    ServerInstallation ray(server.url, "sailor-ray");
    ASSERT_TRUE(ray.SignIn("가오리").IsSuccess());
    Backend& client = *ray.inst.client;
    const std::string spent = ReadBytes(ray.inst.dir / "device" / BACKEND_TOKEN_FILE_NAME);
    // Every session of the store ends now, as a day would end it.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((server.dir / "server.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE sessions SET expires_ms = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);

    BackendReturnObject info;
    client.GetUserInfo([&](BackendReturnObject r) { info = std::move(r); });
    client.WaitForPending();
    client.DispatchCompletions();
    ASSERT_TRUE(info.IsSuccess()) << info.ToString();
    EXPECT_EQ(info.GetReturnValuetoJSON()["row"]["nickname"], "가오리");
    EXPECT_NE(ReadBytes(ray.inst.dir / "device" / BACKEND_TOKEN_FILE_NAME), spent);
    // A synchronous call the same way.
    ASSERT_EQ(sqlite3_open((server.dir / "server.sqlite").c_str(), &db), SQLITE_OK);
    sqlite3_busy_timeout(db, 5000);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE sessions SET expires_ms = 1", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_TRUE(client.GetChatStatus().IsSuccess());
}

TEST_F(ServerPlayTest, ASerialBatchAnOperatorMakesIsRedeemedInTheGameAndItsUseListed) {
    // The operator's side: an account on the server's store, a login, a batch of three codes.
    const std::string password = "harbour light 7";
    ASSERT_TRUE(AddOperator({"--data-dir", server.dir.string()}, "captain", "admin", password));
    const std::string log = server.Log();
    const std::size_t at = log.find("admin API at http://127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << log;
    AdminSessionClient captain(static_cast<uint16_t>(std::stoi(log.substr(at + 30))));
    ASSERT_TRUE(captain.Login("captain", password));
    const nlohmann::json made = captain.Json(
        "POST", "/admin/api/coupons",
        {{"kind", "serial"}, {"title", "선장의 선물"}, {"reward", {{"diamond", 40}}}, {"count", 3},
         {"ends", "2099-12-31T23:59:59+09:00"}});
    ASSERT_EQ(made["status"], 201) << made.dump();
    const std::string uuid = made["uuid"];
    const nlohmann::json codes = captain.Json("GET", "/admin/api/coupons/" + uuid)["codeStates"];
    ASSERT_EQ(codes.size(), 3u);

    // The player's side: a desktop game signed in through the server types one code and presses use.
    ServerInstallation orca(server.url, "sailor-orca");
    ASSERT_TRUE(orca.SignIn("범고래").IsSuccess());
    OnlineRun run(orca.inst);
    run.StartAndSettle();
    ASSERT_TRUE(StepUntil(run, [&] { return run.Backend().nickName == std::optional<std::string>("범고래"); }));
    run.Tap("CouponButton");
    ASSERT_TRUE(run.Shown("CouponPanel"));
    const auto use = [&](const std::string& code, const char* line) {
        run.Obj("CouponInput").GetComponent<InputField>()->SetText({});
        run.TypeInto("CouponInput", code);
        const int seen = CountLogged(line);
        run.Tap("CouponUseButton");
        return StepUntil(run, [&] { return CountLogged(line) > seen; });
    };
    ASSERT_TRUE(use(codes[1]["code"], "coupon has used successfully"));
    // One code of the batch per player: the next is refused with the game's own line.
    ASSERT_TRUE(use(codes[2]["code"], "한 명의 게이머가 단일 쿠폰을 두번 이상 사용 시도한 경우"));
    const int counted = CountLogged("total coupon count: 5");
    run.Tap("CouponListButton");
    EXPECT_TRUE(StepUntil(run, [&] { return CountLogged("total coupon count: 5") > counted; }));  // four examples and the batch

    // Back on the operator's side: the use listed, the code's state, the CSV line.
    const nlohmann::json list = captain.Json("GET", "/admin/api/coupons");
    ASSERT_FALSE(list["coupons"].empty()) << list.dump();
    EXPECT_EQ(list["coupons"][0]["uuid"], uuid);
    EXPECT_EQ(list["coupons"][0]["uses"], 1);
    EXPECT_EQ(list["coupons"][0]["codes"], (nlohmann::json{{"total", 3}, {"used", 1}}));
    const nlohmann::json state = captain.Json("GET", "/admin/api/coupons/" + uuid)["codeStates"][1];
    EXPECT_EQ(state["used"], true);
    const std::string account = state["usedBy"];
    EXPECT_FALSE(account.empty());
    const load::HttpAnswer csv = captain.Send("GET", "/admin/api/coupons/" + uuid + "/codes.csv");
    EXPECT_NE(csv.body.find(codes[1]["code"].get<std::string>() + ",yes," + account + ","), std::string::npos) << csv.body;
}

TEST_F(ServerPlayTest, AnOpenChatAllocatesNothingAndSendsNothingPerFrame) {
    ServerInstallation eel(server.url, "sailor-eel");
    ASSERT_TRUE(eel.SignIn("장어").IsSuccess());
    OnlineRun run(eel.inst);
    run.StartAndSettle();
    run.Tap("ChatButton");
    ASSERT_TRUE(ChatEntered(run)) << "the chat was not entered";
    // The start-up's calls (the login, the user info, the score row) and the join are done.
    ASSERT_TRUE(StepUntil(run, [&] {
        return run.Backend().userInDateScore.has_value() && eel.inst.client->PendingCount() == 0 &&
               ChatTexts(run).size() >= 1;
    }));
    run.Step(20);
    // Whole frames with the chat open: its poll and the dispatch run in each. A call of any kind
    // would build a request (and allocate); none is made and none is left waiting.
    AllocationCounter::Start();
    run.Step(40);
    EXPECT_EQ(AllocationCounter::Stop(), 0);
    EXPECT_EQ(eel.inst.client->PendingCount(), 0u);  // nothing was sent
}

TEST_F(ServerPlayTest, HttpsWithACertificateTheTestMakesAndNothingWithoutTrustingIt) {
    ScratchDir tls;
    const std::string cert = (tls / "cert.pem").string(), key = (tls / "key.pem").string();
    const std::string make = "openssl req -x509 -newkey ed25519 -nodes -days 2 -subj /CN=localhost "
                             "-addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
                             key + " -out " + cert + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(make.c_str()), 0) << "openssl could not make a test certificate";
    ScratchDir secureDir;
    ServerChild secure(secureDir.path, TrustedKeys().publicPem, {"--tls-cert", cert, "--tls-key", key});
    ASSERT_TRUE(secure.Start());
    ASSERT_EQ(secure.url.rfind("https://", 0), 0u) << secure.url;

    ScratchDir trusting, stranger;
    auto client = NetworkClient(secure.url, trusting.path, cert);
    const int64_t now = std::time(nullptr);
    const BackendReturnObject login = client->AuthorizeFederation(
        SignIdToken({"sailor-tls", "n", now, now + 600}, TrustedKeys().privatePem), FederationType::Google, "gpgs");
    EXPECT_TRUE(login.IsSuccess()) << login.ToString();
    EXPECT_TRUE(client->IsOnline());

    // Without the test's CA the certificate is not trusted: nothing is sent, the client is offline.
    auto untrusting = NetworkClient(secure.url, stranger.path);
    EXPECT_EQ(untrusting->GetServerTime().GetStatusCode(), "503");
    EXPECT_FALSE(untrusting->IsOnline());
}

TEST(ServerUrlTest, AddressesAreCheckedAndPlainHttpStaysOnThisMachine) {
    const struct {
        const char* url;
        bool ok;
        const char* host;
        const char* port;
    } cases[] = {
        {"http://127.0.0.1:8470", true, "127.0.0.1", "8470"},
        {"http://localhost:9", true, "localhost", "9"},
        {"http://[::1]:8470/", true, "::1", "8470"},
        {"https://games.example", true, "games.example", "443"},
        {"https://10.0.0.5:8443", true, "10.0.0.5", "8443"},
        {"http://10.0.0.5:8470", false, "", ""},  // the session would travel in the clear
        {"http://games.example:80", false, "", ""},
        {"ftp://127.0.0.1:21", false, "", ""},
        {"127.0.0.1:8470", false, "", ""},
        {"http://127.0.0.1:0", false, "", ""},
        {"http://127.0.0.1:65536", false, "", ""},
        {"http://127.0.0.1:port", false, "", ""},
        {"http://127.0.0.1:8470/v1/call", false, "", ""},
        {"http://user@127.0.0.1:8470", false, "", ""},
        {"http://[::1", false, "", ""},
        {"http://", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto endpoint = ParseServerUrl(c.url, error);
        EXPECT_EQ(endpoint.has_value(), c.ok) << c.url << ": " << error;
        if (endpoint) {
            EXPECT_EQ(endpoint->host, c.host) << c.url;
            EXPECT_EQ(endpoint->port, c.port) << c.url;
        } else {
            EXPECT_NE(error.find(c.url), std::string::npos) << "the error names the address: " << error;
        }
    }
}

TEST(ServerUrlTest, AnUnreachableServerFailsAtOnceAndNeverTouchesTheSave) {
    // A port nothing listens on: the first call finds it offline, the next ones fail without waiting.
    ScratchDir dir;
    auto client = NetworkClient("http://127.0.0.1:9", dir.path);
    EXPECT_EQ(client->GetServerTime().GetStatusCode(), "503");
    EXPECT_FALSE(client->IsOnline());
    EXPECT_EQ(client->GetCouponList().GetStatusCode(), "503");
    EXPECT_EQ(client->CheckNicknameDuplication("바다").GetStatusCode(), "503");
    bool delivered = false;
    client->GetUserInfo([&](BackendReturnObject r) {
        delivered = true;
        EXPECT_FALSE(r.IsSuccess());
    });
    client->WaitForPending();
    client->DispatchCompletions();
    EXPECT_TRUE(delivered);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path));  // no file was written for it
}

}  // namespace
}  // namespace bh::test
