// The client's delivery for a program without threads: each request handed to the transport's own
// asynchronous exchange, one at a time and in request order, its answer delivered only inside
// DispatchCompletions; a session refused on the way renewed with the stored device token before the
// call answers; an exchange that never answers given up so the later ones go on; the forms that wait
// refused. And the device login that opens an account of its own at a first contact.
#include <deque>
#include <functional>

#include "app/EmbeddedTransport.h"
#include "engine/Log.h"
#include "tests/WaitFor.h"
#include "tests/service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;

// Holds every exchange until the test answers it: with the service's own answer, a text of its
// choice, or at once inside StartExchange (as a transport that is offline does).
class HeldTransport final : public BackendTransport {
public:
    struct Held {
        std::string request;
        std::chrono::milliseconds timeout{};
        std::function<void(std::string)> done;
        std::string Op() const { return json::parse(request).value("op", std::string()); }
    };

    explicit HeldTransport(std::shared_ptr<BackendService> service) : inner(std::move(service)) {}

    std::string Exchange(const std::string& request) override {
        ++blockingCalls;
        return inner.Exchange(request);
    }
    bool StartExchange(const std::string& request, std::chrono::milliseconds timeout,
                       std::function<void(std::string)> done) override {
        if (!answerAtOnce.empty()) {
            done(answerAtOnce);
            return true;
        }
        held.push_back({request, timeout, std::move(done)});
        return true;
    }
    bool PushesChatEvents() const override { return true; }

    // Answers the oldest held exchange with the service's answer (or `text` when given).
    std::string AnswerNext(std::optional<std::string> text = std::nullopt) {
        Held h = std::move(held.front());
        held.pop_front();
        h.done(text ? *text : inner.Exchange(h.request));
        return h.Op();
    }

    EmbeddedTransport inner;
    std::deque<Held> held;
    std::string answerAtOnce;
    int blockingCalls = 0;
};

class BackendNonBlockingTest : public ServiceTest {
public:
    HeldTransport* transport = nullptr;

    Backend& Client(std::chrono::milliseconds timeout = BACKEND_ASYNC_CALL_TIMEOUT,
                    const std::filesystem::path& device = {}) {
        auto held = std::make_unique<HeldTransport>(service);
        transport = held.get();
        Backend::Config config;
        config.dataDir = device.empty() ? dir / ("device" + std::to_string(clients.size())) : device;
        std::filesystem::create_directories(config.dataDir);
        config.transport = std::move(held);
        config.delivery = Backend::Delivery::NonBlocking;
        config.asyncTimeout = timeout;
        clients.push_back(std::make_unique<Backend>(std::move(config)));
        return *clients.back();
    }

    // A new device's account, its token stored, its session held.
    Backend& SignedIn() {
        Backend& client = Client();
        BackendReturnObject login;
        client.LoginAsNewDevice([&](BackendReturnObject r) { login = std::move(r); });
        transport->AnswerNext();
        client.DispatchCompletions();
        EXPECT_EQ(login.GetStatusCode(), "201") << login.ToString();
        client.SaveToken(login);
        return client;
    }
};

TEST_F(BackendNonBlockingTest, RequestsTravelOneAtATimeInOrderAndAnswerOnlyAtDispatch) {
    Backend& client = SignedIn();
    std::vector<std::string> order;
    auto record = [&](const char* name) {
        return [&order, name](BackendReturnObject r) { order.push_back(name + std::string(" ") + r.GetStatusCode()); };
    };
    client.GetServerTime(record("time"));
    client.GetUserInfo([&](BackendReturnObject r) {
        order.push_back("info " + r.GetStatusCode());
        client.GetMyData("Score", record("chained"));  // started now, delivered at a later dispatch
    });
    client.InsertLog("Step", Param().Add("i", 1), record("log"));
    ASSERT_EQ(transport->held.size(), 1u);  // the next waits for the answer before it
    EXPECT_EQ(transport->held.front().timeout, BACKEND_ASYNC_CALL_TIMEOUT);
    EXPECT_EQ(client.PendingCount(), 3u);
    EXPECT_EQ(client.DispatchCompletions(), 0u);

    EXPECT_EQ(transport->AnswerNext(), "server.time");
    EXPECT_EQ(transport->AnswerNext(), "user.info");
    EXPECT_TRUE(order.empty());  // answered, not delivered
    EXPECT_EQ(client.DispatchCompletions(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"time 200", "info 200"}));
    EXPECT_EQ(transport->AnswerNext(), "log.insert");
    EXPECT_EQ(transport->AnswerNext(), "table.mine");
    EXPECT_EQ(client.DispatchCompletions(), 2u);
    EXPECT_EQ(order, (std::vector<std::string>{"time 200", "info 200", "log 204", "chained 200"}));
    EXPECT_EQ(client.PendingCount(), 0u);
    EXPECT_EQ(transport->blockingCalls, 0);
}

TEST_F(BackendNonBlockingTest, AnswersGivenInsideTheStartAreDeliveredInOrderAtDispatch) {
    Backend& client = SignedIn();
    transport->answerAtOnce =
        R"({"status":503,"errorCode":"ServiceUnavailable","message":"the server cannot be reached","body":{}})";
    std::vector<std::string> order;
    for (int i = 0; i < 50; ++i)
        client.InsertLog("Step", Param().Add("i", i), [&order, i](BackendReturnObject r) {
            order.push_back(std::to_string(i) + " " + r.GetStatusCode() + " " + r.GetErrorCode());
        });
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(client.DispatchCompletions(), 50u);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], std::to_string(i) + " 503 ServiceUnavailable");
}

TEST_F(BackendNonBlockingTest, ARefusedSessionIsRenewedWithTheStoredTokenBeforeTheCallAnswers) {
    Backend& client = SignedIn();
    Advance(std::chrono::hours(25));  // the session (24 h) expired; the device token (30 days) holds
    BackendReturnObject info;
    client.GetUserInfo([&](BackendReturnObject r) { info = std::move(r); });
    EXPECT_EQ(transport->AnswerNext(), "user.info");    // refused: 401
    EXPECT_EQ(transport->AnswerNext(), "login.token");  // the renewal
    EXPECT_EQ(transport->AnswerNext(), "user.info");    // repeated with the new session
    EXPECT_TRUE(transport->held.empty());
    client.DispatchCompletions();
    EXPECT_TRUE(info.IsSuccess()) << info.ToString();
    EXPECT_EQ(client.TokenWrites(), 2u);  // the first login's token, then the renewal's

    // When the renewal fails too, the call's own refusal is what the caller sees.
    Advance(std::chrono::hours(25));
    client.GetUserInfo([&](BackendReturnObject r) { info = std::move(r); });
    transport->AnswerNext();
    EXPECT_EQ(transport->AnswerNext(R"({"status":401,"errorCode":"BadUnauthorizedException","message":"spent","body":{}})"),
              "login.token");
    EXPECT_TRUE(transport->held.empty());
    client.DispatchCompletions();
    EXPECT_EQ(info.GetStatusCode(), "401");
    EXPECT_EQ(info.GetMessage(), "the session has expired");
}

TEST_F(BackendNonBlockingTest, AnExchangeThatNeverAnswersIsGivenUpAndTheNextGoesOn) {
    Backend& client = Client(std::chrono::milliseconds(20));
    std::vector<std::string> order;
    client.GetServerTime([&](BackendReturnObject r) { order.push_back("first " + r.GetStatusCode() + " " + r.GetMessage()); });
    client.GetServerTime([&](BackendReturnObject r) { order.push_back("second " + r.GetStatusCode()); });
    ASSERT_EQ(transport->held.size(), 1u);
    HeldTransport::Held late = std::move(transport->held.front());
    transport->held.pop_front();
    EXPECT_EQ(late.timeout, std::chrono::milliseconds(20));
    // The transport's own deadline passed a second ago and it said nothing: the client gives up.
    ASSERT_TRUE(WaitFor([&] { return client.DispatchCompletions() > 0; }, std::chrono::seconds(30)));
    EXPECT_EQ(order, std::vector<std::string>{"first 503 the backend service did not answer in time"});
    ASSERT_EQ(transport->held.size(), 1u);  // the second travels now
    late.done(R"({"status":200,"errorCode":"","message":"late","body":{"utcTime":"2026-06-15T01:00:00.000Z"}})");
    transport->AnswerNext();
    EXPECT_EQ(client.DispatchCompletions(), 1u);  // the late answer counted for nothing
    EXPECT_EQ(order, (std::vector<std::string>{"first 503 the backend service did not answer in time", "second 200"}));
}

TEST_F(BackendNonBlockingTest, TheFormsThatWaitAreRefusedAndTheChatsOwnCallsTravelWithoutWaiting) {
    Backend& client = SignedIn();
    Log::ClearRecent();
    const BackendReturnObject time = client.GetServerTime();
    EXPECT_EQ(time.GetStatusCode(), "501");
    EXPECT_EQ(time.GetErrorCode(), "SynchronousCallRefused");
    EXPECT_EQ(Log::Count("server.time was called in a form that waits for its answer"), 1u);
    EXPECT_TRUE(transport->held.empty());
    EXPECT_EQ(transport->blockingCalls, 0);

    client.ChatToChannel(ChannelType::Public, "안녕");
    client.LeaveChannel(ChannelType::Public);
    ASSERT_EQ(transport->held.size(), 1u);
    EXPECT_EQ(transport->AnswerNext(), "chat.send");
    EXPECT_EQ(transport->AnswerNext(), "chat.leave");
    EXPECT_EQ(transport->blockingCalls, 0);
}

TEST_F(BackendNonBlockingTest, ADeviceLoginOpensAnAccountOfItsOwnThatItsTokenFindsAgain) {
    const std::filesystem::path device = dir / "browser";
    std::string first;
    {
        Backend& client = Client(BACKEND_ASYNC_CALL_TIMEOUT, device);
        BackendReturnObject login;
        client.LoginAsNewDevice([&](BackendReturnObject r) { login = std::move(r); });
        transport->AnswerNext();
        client.DispatchCompletions();
        ASSERT_EQ(login.GetStatusCode(), "201") << login.ToString();
        EXPECT_TRUE(client.IsLoggedIn());
        EXPECT_FALSE(client.HasStoredToken());  // stored only by SaveToken, as a token login's
        client.SaveToken(login);
        EXPECT_TRUE(client.HasStoredToken());
        EXPECT_EQ(client.TokenWrites(), 1u);
        client.GetUserInfo([&](BackendReturnObject r) { first = r.GetReturnValuetoJSON()["row"].value("gamerId", ""); });
        transport->AnswerNext();
        client.DispatchCompletions();
        ASSERT_FALSE(first.empty());
    }
    // The next start on the same folder: the stored token finds the same account.
    Backend& again = Client(BACKEND_ASYNC_CALL_TIMEOUT, device);
    BackendReturnObject login;
    again.LoginWithTheBackendToken([&](BackendReturnObject r) { login = std::move(r); });
    transport->AnswerNext();
    again.DispatchCompletions();
    ASSERT_TRUE(login.IsSuccess()) << login.ToString();
    again.SaveToken(login);
    std::string second;
    again.GetUserInfo([&](BackendReturnObject r) { second = r.GetReturnValuetoJSON()["row"].value("gamerId", ""); });
    transport->AnswerNext();
    again.DispatchCompletions();
    EXPECT_EQ(second, first);

    // Another device opens another account; the login takes no arguments.
    Backend& other = SignedIn();
    std::string third;
    other.GetUserInfo([&](BackendReturnObject r) { third = r.GetReturnValuetoJSON()["row"].value("gamerId", ""); });
    transport->AnswerNext();
    other.DispatchCompletions();
    EXPECT_FALSE(third.empty());
    EXPECT_NE(third, first);
    EXPECT_EQ(Query("SELECT COUNT(*) FROM users WHERE federation = 'device'"), std::vector<std::string>{"2"});
    const std::string withArgs =
        transport->inner.Exchange(R"({"op":"login.device","args":{"deviceToken":"00"}})");
    EXPECT_EQ(json::parse(withArgs)["status"], 400) << withArgs;
}

}  // namespace
}  // namespace bh::test
