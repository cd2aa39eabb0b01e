// The Redis link against a real redis-server: addresses parsed and refused without showing the
// password, commands and replies byte for byte, pipelines, scripts that survive a Redis restart, a
// pool shared by threads, a Redis that is away and back, and a subscriber that subscribes again
// after a restart.
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "service/LocalRedis.h"
#include "service/RedisLink.h"

namespace bh::test {
namespace {

using namespace std::chrono_literals;

TEST(RedisAddressTest, ParsesTheFormsOfTheAddress) {
    struct Case {
        const char* url;
        const char* host;
        uint16_t port;
        const char* user;
        const char* password;
        int db;
    };
    const Case cases[] = {
        {"redis://127.0.0.1:6380", "127.0.0.1", 6380, "", "", 0},
        {"redis://localhost", "localhost", REDIS_DEFAULT_PORT, "", "", 0},
        {"redis://:s3cret@10.0.0.2:7000/3", "10.0.0.2", 7000, "", "s3cret", 3},
        {"redis://game:p%40ss%3Aword@cache.internal:6379/", "cache.internal", 6379, "game", "p@ss:word", 0},
        {"redis://[::1]:6390/1", "::1", 6390, "", "", 1},
    };
    for (const Case& c : cases) {
        std::string error;
        const auto address = ParseRedisUrl(c.url, error);
        ASSERT_TRUE(address.has_value()) << c.url << ": " << error;
        EXPECT_EQ(address->host, c.host) << c.url;
        EXPECT_EQ(address->port, c.port) << c.url;
        EXPECT_EQ(address->user, c.user) << c.url;
        EXPECT_EQ(address->password, c.password) << c.url;
        EXPECT_EQ(address->db, c.db) << c.url;
    }
}

TEST(RedisAddressTest, RefusesABadAddressInOneLineWithoutThePassword) {
    const char* bad[] = {
        "http://127.0.0.1:6379",         "rediss://:hunter2@127.0.0.1:6379", "redis://",
        "redis://:hunter2@127.0.0.1:0",  "redis://:hunter2@127.0.0.1:99999", "redis://:hunter2@127.0.0.1:6379/x",
        "redis://hunter2@127.0.0.1:6379", "redis://::1:6379",                "redis://:hunter2@host name:6379",
        "redis://:hunter2@127.0.0.1:63a9", "redis://:%zz@127.0.0.1:6379",
    };
    for (const char* url : bad) {
        std::string error;
        EXPECT_FALSE(ParseRedisUrl(url, error).has_value()) << url;
        EXPECT_NE(error.find("bad Redis address"), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
    EXPECT_EQ(RedactedRedisUrl("redis://game:hunter2@h:1/2"), "\"redis://game:***@h:1/2\"");
}

class RedisLinkTest : public ::testing::Test {
public:
    LocalRedis* redis = nullptr;
    std::unique_ptr<RedisLink> link;

    void SetUp() override {
        redis = LocalRedis::Shared();
        ASSERT_NE(redis, nullptr);
        link = Open(redis->Url());
        ASSERT_NE(link, nullptr);
        ASSERT_TRUE(link->Command({"FLUSHALL"}).Ok());
    }

    static std::unique_ptr<RedisLink> Open(const std::string& url, int32_t connections = 4) {
        RedisLinkSettings settings;
        settings.connections = connections;
        std::string error;
        auto opened = RedisLink::Open(url, settings, error);
        EXPECT_NE(opened, nullptr) << error;
        return opened;
    }
};

TEST_F(RedisLinkTest, RepliesComeBackByKind) {
    EXPECT_EQ(link->Command({"SET", "k", "v"}).kind, RedisReply::Kind::Status);
    const RedisReply got = link->Command({"GET", "k"});
    EXPECT_EQ(got.kind, RedisReply::Kind::String);
    EXPECT_EQ(got.text, "v");
    EXPECT_TRUE(link->Command({"GET", "missing"}).IsNil());
    EXPECT_EQ(link->Command({"INCRBY", "n", "41"}).AsInteger(), 41);
    EXPECT_EQ(link->Command(std::vector<std::string>{"INCR", "n"}).integer, 42);

    const RedisReply wrongType = link->Command({"LPUSH", "k", "x"});
    EXPECT_EQ(wrongType.kind, RedisReply::Kind::Error);
    EXPECT_FALSE(wrongType.Ok());
    EXPECT_NE(wrongType.text.find("WRONGTYPE"), std::string::npos);

    ASSERT_TRUE(link->Command({"RPUSH", "l", "a", "b", "c"}).Ok());
    const RedisReply list = link->Command({"LRANGE", "l", "0", "-1"});
    ASSERT_EQ(list.kind, RedisReply::Kind::Array);
    ASSERT_EQ(list.items.size(), 3u);
    EXPECT_EQ(list.items[2].text, "c");
}

TEST_F(RedisLinkTest, ArgumentsAreBinarySafeAndNeverParsed) {
    // Bytes a formatted command would split or cut: NUL, CR LF, spaces, a %s, a quote, Korean.
    const std::string awkward = std::string("a\0b", 3) + "\r\nSET x y\r\n %s \"' 안녕 ";
    ASSERT_TRUE(link->Command({"SET", awkward, awkward}).Ok());
    const RedisReply got = link->Command({"GET", awkward});
    EXPECT_EQ(got.text, awkward);
    EXPECT_TRUE(link->Command({"GET", "x"}).IsNil());  // nothing ran from inside the text
    EXPECT_EQ(link->Command({"DBSIZE"}).integer, 1);
}

TEST_F(RedisLinkTest, APipelineAnswersInOrder) {
    const auto replies = link->Pipeline({{"SET", "a", "1"}, {"INCR", "a"}, {"HSET", "a", "f", "v"}, {"GET", "a"}});
    ASSERT_EQ(replies.size(), 4u);
    EXPECT_TRUE(replies[0].Ok());
    EXPECT_EQ(replies[1].integer, 2);
    EXPECT_EQ(replies[2].kind, RedisReply::Kind::Error);
    EXPECT_EQ(replies[3].text, "2");
}

TEST_F(RedisLinkTest, ThreadsShareThePool) {
    constexpr int THREADS = 8, EACH = 200;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < THREADS; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < EACH; ++i)
                if (!link->Command({"INCR", "count"}).Ok()) ++failures;
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(link->Command({"GET", "count"}).AsInteger(), THREADS * EACH);
}

TEST_F(RedisLinkTest, ADatabaseNumberSelectsThatDatabase) {
    auto other = Open(redis->Url(5));
    ASSERT_TRUE(other->Command({"SET", "where", "five"}).Ok());
    EXPECT_TRUE(link->Command({"GET", "where"}).IsNil());
    EXPECT_EQ(other->Command({"GET", "where"}).text, "five");
}

// A Redis of the test's own, for the tests that stop it.
class RedisRestartTest : public ::testing::Test {
public:
    std::unique_ptr<LocalRedis> redis;

    void SetUp() override {
        std::string error;
        redis = LocalRedis::Launch(error);
        ASSERT_NE(redis, nullptr) << error;
    }
};

TEST_F(RedisRestartTest, AScriptIsLoadedAgainAfterRedisRestarted) {
    auto link = RedisLinkTest::Open(redis->Url(), 2);
    const RedisScript script("return redis.call('INCRBY', KEYS[1], ARGV[1])");
    EXPECT_EQ(link->Eval(script, {"n"}, {"5"}).integer, 5);
    EXPECT_EQ(link->Eval(script, {"n"}, {"5"}).integer, 10);

    ASSERT_TRUE(redis->Stop());
    ASSERT_TRUE(redis->Start());
    // Both pooled links were cut and the script cache is empty: the next call copes with both.
    EXPECT_EQ(link->Eval(script, {"n"}, {"7"}).integer, 7);
    EXPECT_EQ(link->Eval(script, {"n"}, {"1"}).integer, 8);
    EXPECT_EQ(link->Command({"GET", "n"}).text, "8");
}

TEST_F(RedisRestartTest, ARedisAwayFailsEachCallAndComesBackByItself) {
    auto link = RedisLinkTest::Open(redis->Url(), 2);
    ASSERT_TRUE(link->Command({"SET", "k", "v"}).Ok());
    ASSERT_TRUE(redis->Kill());

    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 20; ++i) {
        const RedisReply reply = link->Command({"GET", "k"});
        EXPECT_EQ(reply.kind, RedisReply::Kind::Failed);
        EXPECT_NE(reply.text.find("Redis at"), std::string::npos) << reply.text;
    }
    std::string error;
    EXPECT_FALSE(link->Ping(error));
    // Refused connections fail at once (or wait out the hold-off): no call waits for long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);

    ASSERT_TRUE(redis->Start());
    RedisReply back;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!(back = link->Command({"SET", "k", "again"})).Ok() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(back.Ok()) << back.text;
    EXPECT_TRUE(link->Ping(error)) << error;
}

TEST_F(RedisRestartTest, AHungRedisCostsACallItsTimeOutAndNoMore) {
    RedisLinkSettings settings;
    settings.connections = 1;
    settings.commandTimeout = 300ms;
    std::string error;
    auto link = RedisLink::Open(redis->Url(), settings, error);
    ASSERT_NE(link, nullptr) << error;
    ASSERT_TRUE(link->Command({"SET", "k", "v"}).Ok());
    redis->Pause();
    const auto start = std::chrono::steady_clock::now();
    const RedisReply hung = link->Command({"GET", "k"});
    EXPECT_EQ(hung.kind, RedisReply::Kind::Failed);
    EXPECT_NE(hung.text.find("did not answer within 300 ms"), std::string::npos) << hung.text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    redis->Resume();
    // The link that timed out is dropped: a new one gets the answer, not the late reply of the old call.
    EXPECT_EQ(link->Command({"INCR", "n"}).integer, 1);
    EXPECT_EQ(link->Command({"GET", "k"}).text, "v");
}

TEST(RedisPasswordTest, TheLinkLogsInAndAWrongPasswordIsRefusedUnshown) {
    std::string error;
    auto redis = LocalRedis::Launch(error, "correct-horse");
    ASSERT_NE(redis, nullptr) << error;

    auto good = RedisLinkTest::Open(redis->Url());
    EXPECT_TRUE(good->Ping(error)) << error;
    EXPECT_TRUE(good->Command({"SET", "k", "v"}).Ok());

    const std::string wrongUrl = "redis://:battery-staple@127.0.0.1:" + std::to_string(redis->Port());
    auto wrong = RedisLinkTest::Open(wrongUrl);
    EXPECT_FALSE(wrong->Ping(error));
    EXPECT_NE(error.find("refused the login"), std::string::npos) << error;
    EXPECT_EQ(error.find("battery-staple"), std::string::npos) << error;
    EXPECT_NE(wrong->Redacted().find("***"), std::string::npos);

    auto none = RedisLinkTest::Open("redis://127.0.0.1:" + std::to_string(redis->Port()));
    EXPECT_EQ(none->Command({"GET", "k"}).kind, RedisReply::Kind::Error);  // NOAUTH from Redis itself
}

// What a subscriber has heard, waited for with a deadline.
struct Heard {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<std::string, std::string>> messages;
    int reconnects = 0;

    void Message(std::string_view channel, std::string_view text) {
        {
            std::lock_guard lock(mutex);
            messages.emplace_back(channel, text);
        }
        changed.notify_all();
    }
    void Reconnected() {
        {
            std::lock_guard lock(mutex);
            ++reconnects;
        }
        changed.notify_all();
    }
    bool WaitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return messages.size() >= count; });
    }
};

TEST_F(RedisRestartTest, TheSubscriberHearsItsChannelsAndSubscribesAgainAfterARestart) {
    Heard heard;
    RedisSubscriberSettings settings;
    settings.backoffCap = 200ms;
    std::string error;
    auto subscriber = RedisSubscriber::Start(
        redis->Url(), {"news", "other"}, [&](std::string_view c, std::string_view m) { heard.Message(c, m); },
        [&] { heard.Reconnected(); }, settings, error);
    ASSERT_NE(subscriber, nullptr) << error;
    ASSERT_TRUE(subscriber->WaitSubscribed(5s));
    auto link = RedisLinkTest::Open(redis->Url());
    const std::string binary("x\0y", 3);
    ASSERT_EQ(link->Command({"PUBLISH", "news", "one"}).integer, 1);
    ASSERT_EQ(link->Command({"PUBLISH", "other", binary}).integer, 1);
    ASSERT_EQ(link->Command({"PUBLISH", "unheard", "no"}).integer, 0);
    ASSERT_TRUE(heard.WaitFor(2));
    {
        std::lock_guard lock(heard.mutex);
        EXPECT_EQ(heard.messages[0], std::make_pair(std::string("news"), std::string("one")));
        EXPECT_EQ(heard.messages[1], std::make_pair(std::string("other"), binary));
        EXPECT_EQ(heard.reconnects, 0);
    }

    ASSERT_TRUE(redis->Kill());
    ASSERT_TRUE(redis->Start());
    {
        std::unique_lock lock(heard.mutex);
        ASSERT_TRUE(heard.changed.wait_for(lock, 5s, [&] { return heard.reconnects == 1; }));
    }
    ASSERT_TRUE(subscriber->WaitSubscribed(5s));
    EXPECT_EQ(subscriber->Subscriptions(), 2);
    EXPECT_EQ(link->Command({"PUBLISH", "news", "two"}).integer, 1);
    ASSERT_TRUE(heard.WaitFor(3));
    std::lock_guard lock(heard.mutex);
    EXPECT_EQ(heard.messages[2].second, "two");
}

}  // namespace
}  // namespace bh::test
