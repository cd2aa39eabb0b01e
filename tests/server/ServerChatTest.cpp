// Chat over a real brinehulk-server: events pushed over the WebSocket as "chat.poll" would hand
// them, refusals of the socket with 1008, and the 1001 close at a stop.
#include <functional>
#include <thread>

#include "server/ServerFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

class ServerChatTest : public ServerTest {
public:

    // Reads pushed event messages until one holds an event matching `match`, at most `deadline`.
    static json AwaitEvent(load::ChatConnection& socket, const std::function<bool(const json&)>& match,
                           std::chrono::milliseconds deadline = 5s) {
        // One deadline covers the whole wait: each Read gets only the time that is left, so a
        // stream of events that do not match cannot prolong it.
        const auto until = std::chrono::steady_clock::now() + deadline;
        while (std::chrono::steady_clock::now() < until) {
            const load::ChatMessage message =
                socket.Read(std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()));
            // A timeout, a close and an error all end the wait here, and the caller gets a null
            // value.
            if (!message.ok) break;
            const json pushed = json::parse(message.text);
            EXPECT_EQ(pushed["type"], "events");
            // Events passed over are gone, and so are those behind the match in the same message.
            // Callers therefore have to await events in the order they are delivered.
            for (const json& e : pushed["events"])
                if (match(e)) return e;
        }
        return nullptr;
    }

    // The session goes out as the first message and the ready answer is read here, so callers
    // start at the first event. The checks are EXPECTs because a function returning a value cannot
    // use ASSERT; a socket comes back even when one of them failed.
    std::unique_ptr<load::ChatConnection> OpenSocket(const std::string& session) {
        auto socket = std::make_unique<load::ChatConnection>(Endpoint());
        std::string error;
        EXPECT_TRUE(socket->Connect(5s, error)) << error;
        EXPECT_TRUE(socket->Send(json{{"session", session}}.dump(), 5s, error)) << error;
        EXPECT_EQ(socket->Read(5s).text, R"({"type":"ready"})");
        return socket;
    }
};

TEST_F(ServerChatTest, ALineSentByOnePlayerIsPushedToTheOtherAsThePollWouldHandIt) {
    StartServer();
    load::HttpConnection a(Endpoint()), b(Endpoint());
    const std::string alice = SignInWithNickname(a, "alice");
    const std::string bob = SignInWithNickname(b, "bob");
    Join(b, bob);
    auto socket = OpenSocket(bob);
    // Bob's own join and the channel list were pending before the socket opened: they come first.
    EXPECT_FALSE(AwaitEvent(*socket, [](const json& e) { return e["event"] == "list"; }).is_null());
    Join(a, alice);
    const json seen = AwaitEvent(*socket, [](const json& e) { return e["event"] == "join" && e["nickname"] == "alice"; });
    EXPECT_EQ(seen.value("remote", false), true) << seen.dump();

    ASSERT_EQ(Call(a, "chat.send", alice, {{"type", 0}, {"text", "안녕, 바다!"}}).value("status", 0), 204);
    const json pushed = AwaitEvent(*socket, [](const json& e) { return e["event"] == "chat"; });
    ASSERT_FALSE(pushed.is_null());
    EXPECT_EQ(pushed["text"], "안녕, 바다!");
    EXPECT_EQ(pushed["nickname"], "alice");
    EXPECT_EQ(pushed["remote"], true);

    // The same line, polled instead: the very same event object.
    socket->Close();
    for (int i = 0; i < 100; ++i) {  // until the server has let the socket go
        if (b.Request("GET", "/metrics").body.find("brinehulk_open_websockets 0") != std::string::npos) break;
        std::this_thread::sleep_for(10ms);
    }
    Join(b, bob);  // a socket's end took the player out of the channel: a polling client joins again
    ASSERT_EQ(Call(a, "chat.send", alice, {{"type", 0}, {"text", "안녕, 바다!!"}}).value("status", 0), 204);
    json polled;
    for (int i = 0; i < 50 && polled.is_null(); ++i) {  // the server may still be closing the socket
        const json answer = Call(b, "chat.poll", bob);
        for (const json& e : answer["body"]["events"])
            if (e["event"] == "chat") polled = e;
        if (polled.is_null()) std::this_thread::sleep_for(20ms);
    }
    ASSERT_FALSE(polled.is_null());
    json expected = pushed;
    expected["text"] = "안녕, 바다!!";
    expected["lineId"] = pushed["lineId"].get<int64_t>() + 1;  // the channel's next line
    EXPECT_EQ(polled, expected);
}

TEST_F(ServerChatTest, ASocketWithoutAValidSessionIsClosedWith1008AndAReason) {
    // A client that sends nothing gives the server no message to refuse, so only the deadline can
    // end that case, and it has to run out within the 5 s Read below.
    StartServer({"--request-deadline", "800"});
    struct Case {
        const char* name;
        std::string first;  // empty: send nothing
    };
    // The first two cases differ in kind: a token that merely belongs to no session, and one that
    // does not have the form of a token. The rest never get as far as offering a session.
    const Case cases[] = {
        {"unknown session", R"({"session":")" + std::string(64, 'a') + R"("})"},
        {"malformed session", R"({"session":"not-a-token"})"},
        {"no session field", R"({"hello":1})"},
        {"not JSON", "hello"},
        {"nothing sent", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load::ChatConnection socket(Endpoint());
        std::string error;
        ASSERT_TRUE(socket.Connect(5s, error)) << error;
        if (!c.first.empty()) {
            ASSERT_TRUE(socket.Send(c.first, 5s, error)) << error;
        }
        // The very first Read must already be the close, so a ready message or an event sent
        // before the refusal would fail the case.
        const load::ChatMessage closed = socket.Read(5s);
        EXPECT_TRUE(closed.closed);
        EXPECT_EQ(closed.closeCode, 1008);
        EXPECT_FALSE(closed.closeReason.empty());
    }
    // A message larger than the bound ends the socket too.
    load::HttpConnection http(Endpoint());
    const std::string session = SignIn(http, "big-talker");
    load::ChatConnection socket(Endpoint());
    std::string error;
    ASSERT_TRUE(socket.Connect(5s, error)) << error;
    // The session is valid, so the 8000 characters of padding are the only ground for ending the
    // socket, and the code differs from the 1008 of the cases above.
    ASSERT_TRUE(socket.Send(json{{"session", session}, {"pad", std::string(8000, 'x')}}.dump(), 5s, error));
    const load::ChatMessage closed = socket.Read(5s);
    EXPECT_TRUE(closed.closed);
    EXPECT_EQ(closed.closeCode, 1009) << closed.error << " / " << closed.closeReason;  // message too big
}

TEST_F(ServerChatTest, ANewerSocketOfTheSameAccountTakesOverItsEvents) {
    StartServer();
    load::HttpConnection a(Endpoint()), b(Endpoint());
    const std::string alice = SignInWithNickname(a, "alice");
    const std::string bob = SignInWithNickname(b, "bob");
    Join(a, alice);
    Join(b, bob);
    // OpenSocket returns only after it has read the ready answer, so the first socket is
    // established before the second one asks, and which of them is newer is certain.
    auto first = OpenSocket(bob);
    auto second = OpenSocket(bob);
    load::ChatMessage closed;
    // Events pushed before the takeover, such as bob's own join, may still be queued, so they are
    // read past until the first message that is not ok.
    do closed = first->Read(5s);
    while (closed.ok);
    EXPECT_TRUE(closed.closed);
    // 1000 is the normal closure code, which tells a takeover apart from the 1008 of a refused
    // session.
    EXPECT_EQ(closed.closeCode, 1000);
    EXPECT_NE(closed.closeReason.find("took over"), std::string::npos) << closed.closeReason;
    // Sent only after the first socket is seen closed, so the second is the one left to receive
    // it.
    ASSERT_EQ(Call(a, "chat.send", alice, {{"type", 0}, {"text", "who hears this?"}}).value("status", 0), 204);
    EXPECT_FALSE(AwaitEvent(*second, [](const json& e) { return e.value("text", "") == "who hears this?"; }).is_null());
}

TEST_F(ServerChatTest, AStopClosesEverySocketWith1001AndExitsCleanly) {
    StartServer();
    load::HttpConnection http(Endpoint());
    std::vector<std::unique_ptr<load::ChatConnection>> sockets;
    // Each socket needs an account of its own, listener0 to listener2, because a second socket of
    // one account would close the first with 1000 before the stop.
    for (int i = 0; i < 3; ++i) sockets.push_back(OpenSocket(SignIn(http, "listener" + std::to_string(i))));
    // Stop is given no time to wait, since the closes have to be read from the sockets first; the
    // exit status is checked by Wait at the end.
    ASSERT_TRUE(server.Stop(SIGTERM, 0ms) || true);
    for (auto& socket : sockets) {
        load::ChatMessage closed;
        do closed = socket->Read(5s);
        while (closed.ok);
        EXPECT_TRUE(closed.closed);
        EXPECT_EQ(closed.closeCode, 1001);
        EXPECT_NE(closed.closeReason.find("shutting down"), std::string::npos);
    }
    EXPECT_EQ(server.Wait(10s), 0) << server.Log();
    EXPECT_NE(server.Log().find("stopped; the store is checkpointed"), std::string::npos) << server.Log();
}

}  // namespace
}  // namespace bh::test
