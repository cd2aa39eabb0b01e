// The figures' history: rates from counter deltas, the p99 read from the latency histogram, the
// ring's hour, and two processes meeting through one store (SQLite and PostgreSQL).
#include <gtest/gtest.h>

#include "server/Metrics.h"
#include "server/MetricsHistory.h"
#include "service/ServiceFixture.h"

namespace bh::test {
namespace {

using server::Metrics;
using server::MetricsHistory;
using server::ProcessIdentity;
using json = nlohmann::json;

constexpr int64_t T0 = 1781485200000;  // 2026-06-15 01:00:00 UTC

ProcessIdentity Process(const std::string& host, int64_t pid) {
    return ProcessIdentity{host + ":" + std::to_string(pid) + ":1", host, pid, 1};
}

TEST(MetricsCountersTest, SnapshotGathersWhatTheFiguresShow) {
    Metrics m;
    m.CountCall("chat.send", 204, 0.001);
    m.CountCall("chat.send", 204, 0.001);
    m.CountCall("chat.send", 403, 0.001);  // refused by the service: no line
    m.CountCall("rank.list", 200, 0.003);
    m.CountCall("no.such.op", 200, 0.003);
    m.CountRefused("connection_rate", 429);
    m.CountRefused("account_rate", 429);
    m.CountRefused("not_found", 404);
    m.CountServiceRefusal("ScoreAboveBound");
    m.CountServiceRefusal("ScoreAboveBound");
    m.openWebSockets = 7;
    const Metrics::Counters c = m.Snapshot();
    EXPECT_EQ(c.callsByOp, (std::map<std::string, int64_t>{{"chat.send", 3}, {"rank.list", 1}, {"other", 1}}));
    EXPECT_EQ(c.chatLinesSent, 2);
    EXPECT_EQ(c.throttled, 2);
    EXPECT_EQ(c.refusals, (std::map<std::string, int64_t>{
                              {"ScoreAboveBound", 2}, {"account_rate", 1}, {"connection_rate", 1}, {"not_found", 1}}));
    EXPECT_EQ(c.latencyCount, 5);
    EXPECT_EQ(c.openWebSockets, 7);
    EXPECT_NE(m.Render().find("brinehulk_service_refusals_total{category=\"ScoreAboveBound\"} 2"), std::string::npos);
}

TEST(MetricsCountersTest, RefusalCategoriesAreBounded) {
    Metrics m;
    for (std::size_t i = 0; i < Metrics::MAX_CATEGORIES + 10; ++i) m.CountServiceRefusal("c" + std::to_string(i));
    m.CountServiceRefusal("c0");  // a known one still counts as itself
    const Metrics::Counters c = m.Snapshot();
    EXPECT_EQ(c.refusals.size(), Metrics::MAX_CATEGORIES + 1);
    EXPECT_EQ(c.refusals.at("other"), 10);
    EXPECT_EQ(c.refusals.at("c0"), 2);
}

TEST(MetricsHistoryTest, P99FromTheHistogramsDelta) {
    using Buckets = std::array<int64_t, Metrics::LATENCY_BUCKETS.size()>;
    // Cumulative counts as Metrics keeps them: bucket i counts calls at most LATENCY_BUCKETS[i] s.
    const auto cumulative = [](std::initializer_list<std::pair<std::size_t, int64_t>> perBucket) {
        Buckets b{};
        for (auto [index, count] : perBucket)
            for (std::size_t i = index; i < b.size(); ++i) b[i] += count;
        return b;
    };
    const Buckets none{};
    struct Case {
        const char* what;
        Buckets before;
        int64_t countBefore;
        Buckets after;
        int64_t countAfter;
        double p99Ms;
    };
    const Case cases[] = {
        {"no calls in the interval", none, 0, none, 0, -1},
        // 100 calls in (1, 2] ms: the 99th is 99 % of the way through the bucket.
        {"one bucket", none, 0, cumulative({{2, 100}}), 100, 1.99},
        // 98 fast calls and 2 in (10, 25] ms: the 99th lies halfway into the slow bucket.
        {"a slow tail", none, 0, cumulative({{0, 98}, {5, 2}}), 100, 17.5},
        // The earlier calls are left out: only the 100 new ones in (0.5, 1] ms count.
        {"only the delta", cumulative({{9, 1000}}), 1000, cumulative({{9, 1000}, {1, 100}}), 1100, 0.995},
        // Beyond the last bound: at least that bound.
        {"beyond the buckets", none, 0, cumulative({{0, 1}}), 100, 2500},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(MetricsHistory::P99Ms(c.before, c.countBefore, c.after, c.countAfter), c.p99Ms, 1e-6) << c.what;
}

TEST(MetricsHistoryTest, SamplesAreRatesOverTheInterval) {
    MetricsHistory history(Process("a", 1), nullptr);
    Metrics m;
    m.CountCall("rank.list", 200, 0.001);
    m.CountRefused("connection_rate", 429);
    history.Sample(m.Snapshot(), T0);  // the base
    EXPECT_TRUE(history.History(60, T0)["samples"].empty());
    for (int i = 0; i < 50; ++i) m.CountCall("chat.send", 204, 0.0015);
    for (int i = 0; i < 20; ++i) m.CountCall("rank.list", 200, 0.0015);
    for (int i = 0; i < 5; ++i) m.CountRefused("connection_rate", 429);
    m.CountServiceRefusal("ChatException:12");
    m.openWebSockets = 3;
    history.Sample(m.Snapshot(), T0 + 10000);
    const json answer = history.History(60, T0 + 10000);
    ASSERT_EQ(answer["samples"].size(), 1u) << answer.dump();
    const json& s = answer["samples"][0];
    EXPECT_EQ(s["process"], "a:1:1");
    EXPECT_EQ(s["atMs"], T0 + 10000);
    EXPECT_EQ(s["callsPerSecond"], (json{{"chat.send", 5.0}, {"rank.list", 2.0}}));
    EXPECT_EQ(s["chatLines"], 5.0);
    EXPECT_EQ(s["throttled"], 0.5);
    EXPECT_EQ(s["refusals"], (json{{"ChatException:12", 0.1}, {"connection_rate", 0.5}}));
    EXPECT_EQ(s["sockets"], 3);
    EXPECT_GT(s["p99Ms"].get<double>(), 1.0);
    EXPECT_LE(s["p99Ms"].get<double>(), 2.0);
    EXPECT_EQ(answer["processes"], (json::array({{{"id", "a:1:1"}, {"host", "a"}, {"pid", 1}, {"startedMs", 1}}})));

    history.Sample(m.Snapshot(), T0 + 20000);  // a quiet interval: no calls, no p99
    const json quiet = history.History(60, T0 + 20000)["samples"][1];
    EXPECT_TRUE(quiet["callsPerSecond"].empty());
    EXPECT_TRUE(quiet["p99Ms"].is_null());
}

TEST(MetricsHistoryTest, TheRingHoldsTheLastHour) {
    MetricsHistory history(Process("a", 1), nullptr);
    Metrics m;
    const int samples = static_cast<int>(MetricsHistory::CAPACITY) + 40;
    for (int i = 0; i <= samples; ++i) {
        m.CountCall("rank.list", 200, 0.001);
        history.Sample(m.Snapshot(), T0 + int64_t{i} * 10000);
    }
    const int64_t now = T0 + int64_t{samples} * 10000;
    const json hour = history.History(60, now)["samples"];
    ASSERT_EQ(hour.size(), MetricsHistory::CAPACITY);
    EXPECT_EQ(hour.front()["atMs"], now - int64_t{MetricsHistory::CAPACITY - 1} * 10000);
    EXPECT_EQ(hour.back()["atMs"], now);
    EXPECT_EQ(history.History(5, now)["samples"].size(), 31u);  // 5 minutes back, both ends in
    EXPECT_EQ(history.History(1000, now)["samples"].size(), MetricsHistory::CAPACITY);  // kept to the hour
}

class MetricsHistoryStoreTest : public StoreTest {};

TEST_P(MetricsHistoryStoreTest, ProcessesMeetThroughTheStore) {
    MetricsHistory a(Process("alpha", 11), service);
    MetricsHistory b(Process("beta", 22), service);
    Metrics ma, mb;
    // A sample of beta's from two hours ago: gone once a newer sample is written.
    b.Sample(mb.Snapshot(), T0 - 7200000);
    mb.CountCall("chat.send", 204, 0.001);
    b.Sample(mb.Snapshot(), T0 - 7190000);
    a.Sample(ma.Snapshot(), T0);
    b.Sample(mb.Snapshot(), T0);
    for (int i = 0; i < 30; ++i) ma.CountCall("rank.list", 200, 0.001);
    for (int i = 0; i < 10; ++i) mb.CountCall("chat.send", 204, 0.001);
    a.Sample(ma.Snapshot(), T0 + 10000);
    b.Sample(mb.Snapshot(), T0 + 10000);

    const json seen = a.History(60, T0 + 10000);
    ASSERT_EQ(seen["processes"].size(), 2u) << seen.dump();
    EXPECT_EQ(seen["processes"][0]["id"], "alpha:11:1");
    EXPECT_EQ(seen["processes"][1], (json{{"id", "beta:22:1"}, {"host", "beta"}, {"pid", 22}, {"startedMs", 1}}));
    ASSERT_EQ(seen["samples"].size(), 3u) << seen.dump();  // alpha's and beta's of T0 + 10 s, beta's of T0
    std::map<std::string, json> latest;
    for (const json& s : seen["samples"])
        if (s["atMs"] == T0 + 10000) latest[s["process"]] = s;
    EXPECT_EQ(latest["alpha:11:1"]["callsPerSecond"], (json{{"rank.list", 3.0}}));
    EXPECT_EQ(latest["beta:22:1"]["chatLines"], 1.0);
    // Beta sees alpha from the store and itself from its ring, the same figures.
    const json fromBeta = b.History(60, T0 + 10000);
    EXPECT_EQ(fromBeta["samples"].size(), 3u);
    EXPECT_EQ(fromBeta["processes"][0]["id"], "beta:22:1");
    EXPECT_EQ(fromBeta["processes"][1]["id"], "alpha:11:1");
    // The two-hour-old rows were pruned from the store (only the ring of beta still has its own).
    MetricsHistory c(Process("gamma", 33), service);
    const json all = c.History(60, T0 - 7190000);
    for (const json& s : all["samples"]) EXPECT_GE(s["atMs"].get<int64_t>(), T0 - 3600000) << s.dump();
}

INSTANTIATE_STORE_SUITE(MetricsHistoryStoreTest);

}  // namespace
}  // namespace bh::test
