// Two real brinehulk-server processes on one PostgreSQL and one Redis (--db, --redis): a line sent
// through one reaches a WebSocket on the other, and when Redis restarts empty the sockets close so
// that the game's own client reconnects, joins its channel again and hears the lines once more.
#include <functional>
#include <thread>

#include "platform/Backend.h"
#include "platform/HttpTransport.h"
#include "server/ServerFixture.h"
#include "service/LocalPostgres.h"
#include "service/LocalRedis.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Runs two server processes, called A and B below, that share a fresh database and one Redis, and
// follows chat from one to the other. SetUp starts the Redis first, because both command lines
// need its URL. Join puts a session into the first public channel through whichever process the
// connection points at. One test reads a raw WebSocket and checks the exact order of events; the
// other runs the game's own client and restarts Redis under it.
class ServerRedisTest : public ServerTest {
public:
    std::unique_ptr<LocalRedis> redis;
    std::string databaseUrl;
    ServerProcess second;

    void SetUp() override {
        ServerTest::SetUp();
        LocalPostgres* postgres = LocalPostgres::Shared();
        ASSERT_NE(postgres, nullptr);
        databaseUrl = postgres->NewDatabase();
        std::string error;
        redis = LocalRedis::Launch(error);
        ASSERT_NE(redis, nullptr) << error;
        // Both processes must get the same two URLs; that is all that connects them.
        const std::vector<std::string> shared = {"--db", databaseUrl, "--redis", redis->Url()};
        StartServer(shared);
        ASSERT_TRUE(second.Start(ServerArgs(shared))) << second.Log();
    }

    load::Endpoint SecondEndpoint() const {
        load::Endpoint e;
        e.host = "127.0.0.1";
        e.port = second.Port();
        return e;
    }

    static json Join(load::HttpConnection& connection, const std::string& session) {
        const json channels = Call(connection, "chat.channels", session, {{"type", 0}});
        // A failed listing is returned as it is, so the caller's check for 204 fails and no
        // missing row is read.
        if (!channels.is_object() || channels.value("status", 0) != 200) return channels;
        const json& row = channels["body"]["rows"][0];
        // The list gives the port as text while the join sends a number, so "7000" becomes 7000.
        return Call(connection, "chat.join", session,
                    {{"type", 0},
                     {"host", row["serverHostName"]},
                     {"port", std::stoll(row["serverPort"].get<std::string>())},
                     {"uuid", row["uuid"]}});
    }
};

TEST_F(ServerRedisTest, ALineSentThroughOneProcessReachesAWebSocketOnTheOther) {
    // The log line shows that the server really took up this Redis, so a pass cannot come from a
    // process running without it.
    EXPECT_NE(server.Log().find("Redis \"" + redis->Url() + "\""), std::string::npos) << server.Log();
    load::HttpConnection a(Endpoint()), b(SecondEndpoint());
    const std::string alice = SignInWithNickname(a, "alice");
    const std::string bob = SignInWithNickname(a, "bob");  // signed in on A, served by B
    // Bob joins before his socket opens, so his own join and the member list are already waiting
    // and come first in the expected order.
    ASSERT_EQ(Join(b, bob).value("status", 0), 204);
    load::ChatConnection socket(SecondEndpoint());
    std::string error;
    ASSERT_TRUE(socket.Connect(5s, error)) << error;
    ASSERT_TRUE(socket.Send(json{{"session", bob}}.dump(), 5s, error)) << error;
    // The first frame sent names the session. Waiting for the ready answer makes sure the socket
    // is accepted before Alice joins and speaks.
    ASSERT_EQ(socket.Read(5s).text, R"({"type":"ready"})");
    ASSERT_EQ(Join(a, alice).value("status", 0), 204);
    ASSERT_EQ(Call(a, "chat.send", alice, {{"type", 0}, {"text", "건너편 안녕"}}).value("status", 0), 204);

    std::vector<std::string> heard;
    const auto until = std::chrono::steady_clock::now() + 5s;
    // The loop ends at Alice's line, the last event expected, or after 5 s.
    while (std::chrono::steady_clock::now() < until && (heard.empty() || heard.back() != "chat alice: 건너편 안녕")) {
        const load::ChatMessage message = socket.Read(1s);
        // A read that times out after 1 s is no failure here; the outer deadline decides.
        if (!message.ok) continue;
        const json pushed = json::parse(message.text);
        // One push may carry several events, so they are flattened into a single list. An event
        // without a nickname keeps the trailing space, which is why the member list appears as
        // "list ".
        for (const json& e : pushed["events"])
            heard.push_back(e["event"].get<std::string>() + " " + e.value("nickname", "") +
                            (e.contains("text") ? ": " + e["text"].get<std::string>() : ""));
    }
    // Bob's own join and list first, then Alice's join, then her line: one order, pushed by B.
    EXPECT_EQ(heard, (std::vector<std::string>{"join bob", "list ", "join alice", "chat alice: 건너편 안녕"}))
        << second.Log();
    // Taken by the push: a poll through A finds nothing left.
    EXPECT_EQ(Call(a, "chat.poll", bob)["body"]["events"], json::array());
}

TEST_F(ServerRedisTest, RedisRestartedEmptyTheGameClientJoinsAgainAndHearsTheLinesOnceMore) {
    // The game's own network client on B, in the first channel.
    HttpTransport::Config link;
    link.url = "http://127.0.0.1:" + std::to_string(second.Port());
    // Short waits between retries let several reconnect attempts fit into the 20 s allowed after
    // the restart.
    link.firstBackoff = 100ms;
    link.maxBackoff = 500ms;
    std::string error;
    auto transport = HttpTransport::Open(std::move(link), error);
    ASSERT_TRUE(transport) << error;
    Backend::Config config;
    config.dataDir = dir / "device";
    std::filesystem::create_directories(config.dataDir);
    config.transport = std::move(transport);
    config.delivery = Backend::Delivery::Worker;
    Backend game(std::move(config));
    std::vector<std::string> lines;
    // Lines are kept as "nickname: text", the form that the prefix search below relies on.
    game.chatHandlers.onChat = [&](const ErrorInfo& e, const SessionInfo& who, const std::string& text) {
        if (e.IsSuccess()) lines.push_back(who.nickName + ": " + text);
    };
    ASSERT_TRUE(game.AuthorizeFederation(identity->Token("crab"), FederationType::Google, "gpgs").IsSuccess());
    BackendReturnObject named;
    game.UpdateNickname("게", [&](BackendReturnObject r) { named = std::move(r); });
    // The rename's callback is queued: WaitForPending lets the request finish, then
    // DispatchCompletions runs the callback here. Only after both is `named` filled in.
    game.WaitForPending();
    game.DispatchCompletions();
    ASSERT_TRUE(named.IsSuccess()) << named.ToString();
    const BackendReturnObject channels = game.GetChannelList(ChannelType::Public);
    ASSERT_TRUE(channels.IsSuccess()) << channels.ToString();
    const json row = channels.GetReturnValuetoJSON().at("rows").at(0);
    ErrorInfo joined;
    game.JoinChannel(ChannelType::Public, row.at("serverHostName").get<std::string>(), 7000,
                     row.at("uuid").get<std::string>(), joined);
    ASSERT_TRUE(joined.IsSuccess()) << joined.ToString();

    load::HttpConnection a(Endpoint());
    const std::string squid = SignInWithNickname(a, "squid");
    ASSERT_EQ(Join(a, squid).value("status", 0), 204);
    // Sends distinct lines through A (within the chat rate) until the game has heard one starting with `prefix`.
    const auto heardAfterSending = [&](const std::string& prefix, std::chrono::milliseconds bound) {
        // The lambda mixes two rhythms: a line is sent at most every 600 ms, while the client is
        // pumped about every 10 ms so that it can reconnect and deliver between sends.
        const auto until = std::chrono::steady_clock::now() + bound;
        auto nextSend = std::chrono::steady_clock::now();
        for (int n = 0; std::chrono::steady_clock::now() < until;) {
            if (std::chrono::steady_clock::now() >= nextSend) {
                // The counter makes each line distinct, as in "하나 0" and "하나 1". Lines sent while
                // the game is out of the channel may be missed, so sending goes on until one is
                // heard.
                const json sent = Call(a, "chat.send", squid, {{"type", 0}, {"text", prefix + std::to_string(n++)}});
                const int status = sent.value("status", 0);
                // 503 is tolerated because the server gives it while Redis is unreachable; any
                // other refusal fails the test but does not end the loop.
                if (status != 204 && status != 503) ADD_FAILURE() << sent.dump();
                Join(a, squid);  // its membership may be lost too: joins again as its client would (409: still in)
                nextSend = std::chrono::steady_clock::now() + 600ms;
            }
            game.DispatchCompletions();
            game.Poll();
            for (const std::string& line : lines)
                if (line.rfind("squid: " + prefix, 0) == 0) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    // Proves that lines flow from A to the game before the outage, so a later failure points at
    // the recovery.
    ASSERT_TRUE(heardAfterSending("하나 ", 10s)) << second.Log();

    ASSERT_TRUE(redis->Kill());
    // With Redis down a line cannot reach the other process, and the sender is told so with 503
    // instead of a false success.
    EXPECT_EQ(Call(a, "chat.send", squid, {{"type", 0}, {"text", "아무도"}}).value("status", 0), 503);
    ASSERT_TRUE(redis->Start());
    lines.clear();
    // The new prefix keeps a line from before the restart from counting as heard.
    EXPECT_TRUE(heardAfterSending("둘 ", 20s)) << "the game's chat did not join again\n" << second.Log();
    // Hearing a line again is not enough: B must also have noticed that its channels were gone.
    EXPECT_NE(second.Log().find("the chat channels in Redis were lost"), std::string::npos) << second.Log();
}

}  // namespace
}  // namespace bh::test
