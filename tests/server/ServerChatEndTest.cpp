// How a chat socket of a real brinehulk-server ends: whatever the way (a bad frame, a close, a reset,
// a time-out, a close of the server's, a logout), the server lets go of the connection and, unless
// a newer socket of the account took over, of the player's place in its channel, as its own
// /metrics and channel list count them.
#include <functional>
#include <thread>

#include "server/RawChatSocket.h"
#include "server/ServerFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class ServerChatEndTest : public ServerTest {
public:

    int64_t Members(load::HttpConnection& connection, const std::string& session) {
        const json rows = Call(connection, "chat.channels", session, {{"type", 0}})["body"]["rows"];
        int64_t members = 0;
        for (const json& row : rows) members += row.value("joinedUserCount", int64_t{0});
        return members;
    }

    static int64_t Gauge(const std::string& metrics, const std::string& name) {
        const std::size_t at = metrics.find("\n" + name + " ");
        return at == std::string::npos ? -1 : std::stoll(metrics.substr(at + name.size() + 2));
    }

    // Waits until the server counts `sockets` chat sockets and, beside the one asking, `others`
    // connections (chat sockets among them); false at the deadline, with what it counted last.
    bool AwaitCounts(int64_t sockets, int64_t others, std::string& last, std::chrono::milliseconds deadline = 5s) {
        load::HttpConnection probe(Endpoint());
        const auto until = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const std::string metrics = probe.Request("GET", "/metrics").body;
            const int64_t openSockets = Gauge(metrics, "brinehulk_open_websockets");
            const int64_t openConnections = Gauge(metrics, "brinehulk_open_connections");
            last = std::to_string(openSockets) + " chat sockets, " + std::to_string(openConnections) + " connections";
            if (openSockets == sockets && openConnections == others + 1) return true;
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(20ms);
        }
    }

    bool AwaitMembers(load::HttpConnection& connection, const std::string& session, int64_t members,
                      std::chrono::milliseconds deadline = 5s) {
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (Members(connection, session) != members) {
            if (std::chrono::steady_clock::now() >= until) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }

    // A raw socket that has sent `session` and read its "ready".
    std::unique_ptr<RawChatSocket> OpenReady(const std::string& session) {
        auto socket = std::make_unique<RawChatSocket>(server.Port());
        EXPECT_TRUE(socket->Upgraded());
        EXPECT_TRUE(socket->Send(1, json{{"session", session}}.dump()));
        const RawChatSocket::Frame ready = socket->Read(5s);
        EXPECT_EQ(ready.payload, R"({"type":"ready"})");
        return socket;
    }
};

TEST_F(ServerChatEndTest, EveryWayASocketEndsLetsGoOfItsConnectionAndItsPlayersChannel) {
    // Few connections, so that a way that held its connection would soon refuse the later rounds.
    StartServer({"--max-connections", "4", "--request-deadline", "600"});
    load::HttpConnection http(Endpoint());
    const std::string session = SignInWithNickname(http, "ender");
    http.Request("GET", "/metrics");  // connected before the rounds: it is one of the counted ones

    struct Way {
        const char* name;
        bool sendsSession;  // the socket reads "ready" first
        std::function<void(RawChatSocket&)> end;  // the socket is then left open, unless reset
    };
    const Way ways[] = {
        {"a frame with reserved bits after the session", true, [](RawChatSocket& s) { s.Send(1, "x", 4); }},
        {"an unmasked frame after the session", true, [](RawChatSocket& s) { s.Send(1, "x", 0, false); }},
        {"a frame with reserved bits before the session", false, [](RawChatSocket& s) { s.Send(1, "{}", 2); }},
        {"a close frame, then nothing", true, [](RawChatSocket& s) { s.Send(8, std::string("\x03\xe8", 2)); }},
        {"a reset", true, [](RawChatSocket& s) { s.Reset(); }},
        {"a message after the session: the server closes, the client never answers", true,
         [](RawChatSocket& s) { s.Send(1, "hello?"); }},
        {"no session before the deadline: the server closes, the client never answers", false, [](RawChatSocket&) {}},
    };
    for (int round = 0; round < 2; ++round) {
        for (const Way& way : ways) {
            SCOPED_TRACE(std::string(way.name) + ", round " + std::to_string(round + 1));
            Join(http, session);
            ASSERT_EQ(Members(http, session), 1);
            std::unique_ptr<RawChatSocket> socket;
            if (way.sendsSession) {
                socket = OpenReady(session);
            } else {
                socket = std::make_unique<RawChatSocket>(server.Port());
                ASSERT_TRUE(socket->Upgraded());
            }
            way.end(*socket);
            std::string counted;
            EXPECT_TRUE(AwaitCounts(0, 1, counted)) << counted;
            // Only a socket that held the session stood for the player in the channel.
            EXPECT_TRUE(AwaitMembers(http, session, way.sendsSession ? 0 : 1)) << Members(http, session);
            Call(http, "chat.leave", session, {{"type", 0}});
        }
    }
}

TEST_F(ServerChatEndTest, ASocketTakenOverByANewerOneKeepsThePlayerInTheChannel) {
    StartServer();
    load::HttpConnection http(Endpoint());
    const std::string session = SignInWithNickname(http, "twice");
    Join(http, session);
    auto first = OpenReady(session);
    auto second = OpenReady(session);
    RawChatSocket::Frame frame;
    do frame = first->Read(5s);
    while (frame.ok && frame.opcode != 8);
    EXPECT_EQ(frame.opcode, 8) << "the older socket was not closed";
    first.reset();
    std::string counted;
    EXPECT_TRUE(AwaitCounts(1, 2, counted)) << counted;
    EXPECT_EQ(Members(http, session), 1);
    second->Reset();
    EXPECT_TRUE(AwaitCounts(0, 1, counted)) << counted;
    EXPECT_TRUE(AwaitMembers(http, session, 0));
}

TEST_F(ServerChatEndTest, ALogoutClosesTheSocketsOpenedWithItsSessionWith1008) {
    StartServer();
    load::HttpConnection http(Endpoint()), other(Endpoint());
    const std::string leaving = SignInWithNickname(http, "leaving");
    const std::string staying = SignInWithNickname(other, "staying");
    Join(http, leaving);
    Join(other, staying);
    auto leavingSocket = OpenReady(leaving);
    auto stayingSocket = OpenReady(staying);
    ASSERT_EQ(Call(http, "logout", leaving).value("status", 0), 204);
    RawChatSocket::Frame frame;
    do frame = leavingSocket->Read(5s);
    while (frame.ok && frame.opcode != 8);
    ASSERT_EQ(frame.opcode, 8) << "the logged-out socket was not closed";
    ASSERT_GE(frame.payload.size(), 2u);
    EXPECT_EQ((static_cast<unsigned char>(frame.payload[0]) << 8) | static_cast<unsigned char>(frame.payload[1]), 1008);
    EXPECT_NE(frame.payload.find("session"), std::string::npos) << frame.payload;
    leavingSocket.reset();
    // The other player's socket stays, and hears the next line.
    std::string counted;
    EXPECT_TRUE(AwaitCounts(1, 3, counted)) << counted;
    ASSERT_EQ(Call(other, "chat.send", staying, {{"type", 0}, {"text", "still here"}}).value("status", 0), 204);
    bool heard = false;
    for (RawChatSocket::Frame f = stayingSocket->Read(5s); f.ok && !heard; f = heard ? f : stayingSocket->Read(5s))
        heard = f.payload.find("still here") != std::string::npos;
    EXPECT_TRUE(heard);
}

}  // namespace
}  // namespace bh::test
