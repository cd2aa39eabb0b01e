// The chat in Redis as several processes see it: two services on one PostgreSQL and one Redis
// serve as one (a join on one, lines through both, one order for every member; the capacity, the
// repeated-line block, the idle time-out and the operators' moderation over both), the events are the very objects one process
// makes (the queue limit included), and a Redis that goes away is a chat server that is down until
// it is back, when the owner is told that the channels were lost.
#include <atomic>
#include <condition_variable>
#include <map>
#include <thread>

#include "service/ChatHub.h"
#include "service/ServiceFixture.h"

namespace bh::test {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;

json Call(BackendService& on, const std::string& op, const std::string& session, json args = json::object()) {
    json request = {{"op", op}, {"args", std::move(args)}};
    if (!session.empty()) request["session"] = session;
    return on.Handle(request);
}

class RedisChatTest : public ServiceTest {
public:
    std::shared_ptr<BackendService> other;
    int players = 0;

    void SetUp() override {
        ASSERT_NE(LocalPostgres::Shared(), nullptr);
        UsePostgres();
        UseRedis();
        ASSERT_FALSE(redisUrl.empty());
        ServiceTest::SetUp();
        OpenOther(Settings());
    }

    void OpenOther(BackendServiceConfig config) {
        std::string error;
        other = BackendService::Open(std::move(config), error);
        ASSERT_TRUE(other) << error;
    }

    // A player signed in through `on` with a nickname; their session works on both services.
    std::string Player(BackendService& on, const std::string& nickname) {
        const json login = Call(on, "login.federation", "",
                                {{"idToken", IdToken("acct-" + std::to_string(++players))}, {"federation", "google"}, {"extra", "gpgs"}});
        const std::string session = login.value("auth", json::object()).value("session", "");
        EXPECT_FALSE(session.empty()) << login.dump();
        EXPECT_EQ(Call(on, "nickname.update", session, {{"nickname", nickname}})["status"], 204);
        return session;
    }

    static json Join(BackendService& on, const std::string& session, int channel = 0) {
        return Call(on, "chat.join", session,
                    {{"type", 0}, {"host", CHAT_HOST}, {"port", CHAT_PORT}, {"uuid", ChatChannelUuid(channel)}});
    }
    static json Send(BackendService& on, const std::string& session, const std::string& text) {
        return Call(on, "chat.send", session, {{"type", 0}, {"text", text}});
    }
    static json Poll(BackendService& on, const std::string& session) {
        const json answer = Call(on, "chat.poll", session);
        EXPECT_EQ(answer["status"], 200) << answer.dump();
        return answer["body"].value("events", json::array());
    }
    // The chat lines among `events`, as "nickname: text".
    static std::vector<std::string> Lines(const json& events) {
        std::vector<std::string> lines;
        for (const json& e : events)
            if (e["event"] == "chat" && e["category"] == CHAT_SUCCESS)
                lines.push_back(e["nickname"].get<std::string>() + ": " + e["text"].get<std::string>());
        return lines;
    }
};

TEST_F(RedisChatTest, AJoinOnOneAndLinesThroughBothReachEveryMemberInOneOrder) {
    BackendService* on[] = {service.get(), other.get(), service.get()};
    const std::string names[] = {"고래", "상어", "문어"};
    std::vector<std::string> sessions;
    for (int i = 0; i < 3; ++i) sessions.push_back(Player(*on[i], names[i]));
    for (int i = 0; i < 3; ++i) ASSERT_EQ(Join(*on[i], sessions[i])["status"], 204);
    // The one who joined on B was told, through A, who was there already.
    const json second = Poll(*service, sessions[1]);
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[1]["event"], "list");
    EXPECT_EQ(second[1]["sessions"], json::array({{{"nickname", "고래"}, {"remote", true}}}));
    for (int i : {0, 2}) Poll(*other, sessions[i]);
    EXPECT_EQ(Call(*other, "chat.channels", sessions[0], {{"type", 0}})["body"]["rows"][0]["joinedUserCount"], 3);

    // Each player sends through both services at once; every member sees one and the same order.
    constexpr int EACH = 20;
    std::vector<std::thread> senders;
    for (int i = 0; i < 3; ++i)
        senders.emplace_back([&, i] {
            for (int n = 0; n < EACH; ++n) {
                BackendService& via = (n % 2 == 0) ? *service : *other;
                EXPECT_EQ(Send(via, sessions[i], "line " + std::to_string(n))["status"], 204);
            }
        });
    for (auto& t : senders) t.join();
    std::vector<std::vector<std::string>> seen;
    for (int i = 0; i < 3; ++i) seen.push_back(Lines(Poll(i == 1 ? *service : *other, sessions[i])));
    ASSERT_EQ(seen[0].size(), 3u * EACH);
    EXPECT_EQ(seen[1], seen[0]);
    EXPECT_EQ(seen[2], seen[0]);
    // Each sender's own lines keep the order they were sent in.
    for (const std::string& name : names) {
        int next = 0;
        for (const std::string& line : seen[0])
            if (line.rfind(name + ": ", 0) == 0) {
                EXPECT_EQ(line, name + ": line " + std::to_string(next++));
            }
        EXPECT_EQ(next, EACH);
    }
}

TEST_F(RedisChatTest, CapacityAndTheRepeatedLineHoldAcrossBoth) {
    BackendServiceConfig small = Settings();
    small.chatCapacity = 2;
    OpenService(small);
    OpenOther(small);
    constexpr int PLAYERS = 8;
    std::vector<std::string> sessions;
    for (int i = 0; i < PLAYERS; ++i) sessions.push_back(Player(i % 2 ? *other : *service, "선수" + std::to_string(i)));
    const std::vector<int> statuses =
        Race(PLAYERS, [&](int i) { return Join(i % 2 ? *other : *service, sessions[static_cast<std::size_t>(i)]); });
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 204), 2);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 409), PLAYERS - 2);
    EXPECT_EQ(Call(*service, "chat.channels", sessions[0], {{"type", 0}})["body"]["rows"][0]["joinedUserCount"], 2);
    const json full = Join(*other, sessions[static_cast<std::size_t>(std::find(statuses.begin(), statuses.end(), 409) -
                                                                     statuses.begin())]);
    EXPECT_EQ(full["body"]["category"], CHAT_CHANNEL_FULL) << full.dump();

    const std::string& talker = sessions[static_cast<std::size_t>(std::find(statuses.begin(), statuses.end(), 204) -
                                                                   statuses.begin())];
    Poll(*service, talker);
    ASSERT_EQ(Send(*service, talker, "같은 말")["status"], 204);
    Advance(5s);
    ASSERT_EQ(Send(*other, talker, "같은 말")["status"], 204);
    const json events = Poll(*other, talker);
    ASSERT_EQ(events.size(), 2u) << events.dump();
    EXPECT_EQ(events[1]["reasonCode"], "RepeatedChat");
    EXPECT_EQ(events[1]["category"], CHAT_BANNED_CHAT);
}

TEST_F(RedisChatTest, TheIdleTimeOutHoldsAcrossBoth) {
    const std::string idle = Player(*service, "잠수");
    const std::string talker = Player(*other, "수다");
    ASSERT_EQ(Join(*service, idle)["status"], 204);
    ASSERT_EQ(Join(*other, talker)["status"], 204);
    Poll(*service, idle);
    Poll(*service, talker);
    Advance(590s);
    ASSERT_EQ(Send(*other, talker, "아무도 없나요")["status"], 204);
    Advance(15s);
    // Swept by whichever service is asked first; the talker, active 15 s ago, stays.
    EXPECT_EQ(Call(*service, "chat.channels", talker, {{"type", 0}})["body"]["rows"][0]["joinedUserCount"], 1);
    const json gone = Poll(*other, idle);
    ASSERT_EQ(gone.size(), 3u) << gone.dump();
    EXPECT_EQ(gone[1]["reasonCode"], "IdleTimeout");
    EXPECT_EQ(gone[2]["event"], "leave");
    EXPECT_EQ(gone[2]["category"], CHAT_TIMEOUT);
    const json seen = Poll(*service, talker);
    ASSERT_EQ(seen.size(), 2u) << seen.dump();
    EXPECT_EQ(seen[1]["event"], "offline");
    EXPECT_EQ(seen[1]["nickname"], "잠수");
}

TEST_F(RedisChatTest, ModerationThroughOneHoldsOnTheOtherAtOnce) {
    const std::string muted = Player(*service, "입막"), banned = Player(*service, "쫓김"), reader = Player(*other, "읽음");
    for (const std::string* s : {&muted, &banned, &reader}) ASSERT_EQ(Join(*other, *s)["status"], 204);
    for (const std::string* s : {&muted, &banned, &reader}) Poll(*other, *s);
    const auto id = [&](const std::string& nickname) {
        return std::stoll(Query("SELECT id FROM users WHERE nickname = '" + nickname + "'").at(0));
    };

    // Muted through A: the next line through B is refused with the time left; the others hear nothing.
    ASSERT_EQ(service->ModerateChat("mute", {{"user", id("입막")}, {"seconds", 300}}, "운영자")["status"], 200);
    Poll(*other, muted);
    ASSERT_EQ(Send(*other, muted, "들리나요")["status"], 204);
    const json refused = Poll(*other, muted);
    ASSERT_EQ(refused.size(), 1u) << refused.dump();
    EXPECT_EQ(refused[0]["category"], CHAT_BANNED_CHAT);
    EXPECT_EQ(refused[0]["reason"], "채팅이 제한되었습니다 (5분 남음)");
    EXPECT_TRUE(Lines(Poll(*other, reader)).empty());

    // Banned through A: out of the channel it joined through B, and B refuses it a join.
    ASSERT_EQ(service->ModerateChat("ban", {{"user", id("쫓김")}}, "운영자")["status"], 200);
    const json out = Poll(*other, banned);
    ASSERT_EQ(out.size(), 2u) << out.dump();
    EXPECT_EQ(out[1]["event"], "leave");
    EXPECT_EQ(out[1]["category"], CHAT_BANNED_CHAT);
    const json rejoin = Join(*other, banned);
    EXPECT_EQ(rejoin["status"], 403);
    EXPECT_EQ(rejoin["body"]["category"], CHAT_BANNED_CHAT);

    // A line sent through B, removed through A: its holder polling through B is told, B no longer lists it.
    Poll(*other, reader);
    ASSERT_EQ(Send(*other, reader, "지울 말")["status"], 204);
    const json held = Poll(*other, reader);
    ASSERT_EQ(Lines(held), std::vector<std::string>{"읽음: 지울 말"});
    const json removed = service->ModerateChat("remove", {{"lineId", held[0]["lineId"]}}, "운영자");
    ASSERT_EQ(removed["status"], 200) << removed.dump();
    const json told = Poll(*other, reader);
    ASSERT_EQ(told.size(), 1u) << told.dump();
    EXPECT_EQ(told[0]["event"], "remove");
    EXPECT_EQ(told[0]["lineId"], held[0]["lineId"]);
    EXPECT_TRUE(other->ModerateChat("lines", {{"channel", 0}}, "운영자")["body"]["lines"].empty());

    // A list set through A masks the lines B hands out as soon as B has heard of it.
    ASSERT_EQ(service->ModerateChat("filter.set", {{"words", {"바보"}}}, "운영자")["status"], 200);
    bool masked = false;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    for (int n = 0; !masked && std::chrono::steady_clock::now() < deadline; ++n) {
        ASSERT_EQ(Send(*service, reader, "바보 " + std::to_string(n))["status"], 204);
        const json filtered = Call(*other, "chat.poll", reader, {{"filter", true}});
        masked = Lines(filtered["body"]["events"]) == std::vector<std::string>{"읽음: ** " + std::to_string(n)};
        if (!masked) std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(masked);
}

// One script of calls on a service; every event answered, in order, as text. A line's id is a
// clock reading of the hub's, so each is written as the order in which its line first appeared:
// every receiver of one line must see the same id, and each line a new one.
std::vector<std::string> Scripted(RedisChatTest& test, BackendService& on, const std::string& tag) {
    const std::string a = test.Player(on, "가" + tag), b = test.Player(on, "나" + tag);
    std::vector<std::string> out;
    std::map<int64_t, int64_t> order;
    const auto text = [&](json e) {
        if (e.contains("lineId")) e["lineId"] = order.emplace(e["lineId"].get<int64_t>(), static_cast<int64_t>(order.size()) + 1).first->second;
        return e.dump();
    };
    const auto take = [&](const std::string& session) {
        for (const json& e : RedisChatTest::Poll(on, session)) out.push_back(text(e));
    };
    RedisChatTest::Join(on, a);
    RedisChatTest::Join(on, b);
    RedisChatTest::Send(on, b, "안녕 \"/\\ \t fuck");
    RedisChatTest::Send(on, b, "안녕 \"/\\ \t fuck");
    RedisChatTest::Send(on, b, std::string(101, 'x'));
    RedisChatTest::Send(on, a, "bell\a");
    take(a);
    take(b);
    Call(on, "chat.poll", a, {{"filter", true}, {"replacement", "#"}});
    RedisChatTest::Send(on, b, "shit happens");
    const json filtered = Call(on, "chat.poll", a, {{"filter", true}, {"replacement", "#"}});
    for (const json& e : filtered["body"]["events"]) out.push_back(text(e));
    for (int i = 0; i < 505; ++i) RedisChatTest::Send(on, b, "flood " + std::to_string(i));
    const json flooded = RedisChatTest::Poll(on, a);
    out.push_back(std::to_string(flooded.size()) + " " + text(flooded.front()) + " " + text(flooded.back()));
    take(b);
    RedisChatTest::Join(on, b, 1);  // moves: the other side sees them go
    RedisChatTest::Join(on, b, 1);
    Call(on, "chat.leave", b, {{"type", 0}});
    RedisChatTest::Send(on, b, "no one hears");
    take(a);
    take(b);
    // The operators' calls: a joiner handed the newest lines, a line removed, a mute and a ban.
    const std::string c = test.Player(on, "다" + tag);
    RedisChatTest::Send(on, a, "첫 줄");
    RedisChatTest::Send(on, a, "둘째 줄");
    RedisChatTest::Join(on, c);
    take(c);
    const json kept = on.ModerateChat("lines", {{"channel", 0}, {"limit", 2}}, "운영자");
    out.push_back(std::to_string(kept["body"]["lines"].size()));
    on.ModerateChat("remove", {{"lineId", kept["body"]["lines"][1]["id"]}}, "운영자");
    take(a);
    take(c);
    const auto id = [&](const std::string& nickname) {
        return std::stoll(test.Query("SELECT id FROM users WHERE nickname = '" + nickname + "'").at(0));
    };
    on.ModerateChat("mute", {{"user", id("다" + tag)}, {"seconds", 90}, {"reason", "도배"}}, "운영자");
    RedisChatTest::Send(on, c, "말해도 되나요");
    on.ModerateChat("ban", {{"user", id("가" + tag)}}, "운영자");
    take(a);
    take(c);
    test.Advance(601s);
    take(a);
    return out;
}

TEST_F(RedisChatTest, EventsAreTheSameObjectsAsOneProcessMakes) {
    const std::vector<std::string> inRedis = Scripted(*this, *service, "r");
    // The same calls on a service with its channels in memory, on a store of its own.
    BackendServiceConfig memory = Settings();
    memory.redisUrl.clear();
    memory.databaseUrl = LocalPostgres::Shared()->NewDatabase();
    OpenService(memory);
    std::vector<std::string> inMemory = Scripted(*this, *service, "r");
    ASSERT_EQ(inRedis.size(), inMemory.size());
    for (std::size_t i = 0; i < inRedis.size(); ++i) EXPECT_EQ(inRedis[i], inMemory[i]) << "event " << i;
    bool sawLimit = false;
    for (const std::string& e : inRedis) sawLimit = sawLimit || e.rfind("500 ", 0) == 0;
    EXPECT_TRUE(sawLimit);
}

TEST_F(RedisChatTest, ARedisAwayIsAChatServerDownAndTheOwnerIsToldWhenItCameBackEmpty) {
    std::string error;
    auto own = LocalRedis::Launch(error);
    ASSERT_NE(own, nullptr) << error;
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<bool> resets;
    std::atomic<int> pendings{0};
    BackendServiceConfig config = Settings();
    config.redisUrl = own->Url();
    config.onChatPending = [&](int64_t) { ++pendings; };
    config.onChatReset = [&](bool lost) {
        std::lock_guard lock(mutex);
        resets.push_back(lost);
        changed.notify_all();
    };
    OpenService(config);
    const std::string player = Player(*service, "버티기");
    ASSERT_EQ(Join(*service, player)["status"], 204);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (pendings == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_GT(pendings.load(), 0);  // the join's events were announced on the notice channel

    ASSERT_TRUE(own->Kill());
    EXPECT_EQ(Send(*service, player, "들리나요")["status"], 503);
    EXPECT_EQ(Call(*service, "chat.poll", player)["status"], 503);
    EXPECT_EQ(Call(*service, "chat.status", player)["body"]["chatServerStatus"]["chatServer"], "n");
    EXPECT_EQ(service->TakeChatEvents(1, false, U'*'), json::array());
    EXPECT_EQ(Call(*service, "user.info", player)["status"], 200);  // the rest of the service goes on

    ASSERT_TRUE(own->Start());
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, 10s, [&] { return !resets.empty(); }));
        EXPECT_EQ(resets, std::vector<bool>{true});
    }
    // The channels are gone: the line is refused until the player joins again, then it goes through.
    EXPECT_EQ(Send(*service, player, "들리나요")["status"], 204);
    const json before = Poll(*service, player);
    ASSERT_EQ(before.size(), 1u) << before.dump();
    EXPECT_EQ(before[0]["reasonCode"], "NotInChannel");
    EXPECT_EQ(Call(*service, "chat.status", player)["body"]["chatServerStatus"]["chatServer"], "y");
    ASSERT_EQ(Join(*service, player)["status"], 204);
    ASSERT_EQ(Send(*service, player, "돌아왔다")["status"], 204);
    EXPECT_EQ(Lines(Poll(*service, player)), std::vector<std::string>{"버티기: 돌아왔다"});
}

}  // namespace
}  // namespace bh::test
