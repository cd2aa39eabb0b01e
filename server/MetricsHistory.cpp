#include "server/MetricsHistory.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "service/BackendService.h"
#include "service/Sql.h"

namespace bh::server {
namespace {

using json = nlohmann::json;

int64_t NowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A rate per second from two counter values `seconds` apart (a counter never falls; if it seemed to,
// the rate is 0), rounded to a thousandth so that the answer stays short.
double Rate(int64_t before, int64_t after, double seconds) {
    if (after <= before || seconds <= 0) return 0;
    return std::round(static_cast<double>(after - before) / seconds * 1000.0) / 1000.0;
}

int64_t CountIn(const std::map<std::string, int64_t>& counts, const std::string& key) {
    const auto it = counts.find(key);
    return it == counts.end() ? 0 : it->second;
}

json RatesOf(const std::map<std::string, int64_t>& before, const std::map<std::string, int64_t>& after,
             double seconds) {
    json out = json::object();
    for (const auto& [key, count] : after)
        if (const double rate = Rate(CountIn(before, key), count, seconds); rate > 0) out[key] = rate;
    return out;
}

}  // namespace

ProcessIdentity ProcessIdentity::OfThisProcess(int64_t startedMs) {
    ProcessIdentity p;
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0 || name[0] == '\0') std::snprintf(name, sizeof name, "localhost");
    p.host = name;
    p.pid = static_cast<int64_t>(getpid());
    p.startedMs = startedMs;
    p.id = p.host + ":" + std::to_string(p.pid) + ":" + std::to_string(p.startedMs);
    return p;
}

MetricsHistory::MetricsHistory(ProcessIdentity process, std::shared_ptr<BackendService> sharedStore)
    : self(std::move(process)), store(std::move(sharedStore)), ring(CAPACITY) {}

MetricsHistory::~MetricsHistory() { Stop(); }

double MetricsHistory::P99Ms(const std::array<int64_t, Metrics::LATENCY_BUCKETS.size()>& before, int64_t countBefore,
                             const std::array<int64_t, Metrics::LATENCY_BUCKETS.size()>& after, int64_t countAfter) {
    const int64_t total = countAfter - countBefore;
    if (total <= 0) return -1;
    const double rank = 0.99 * static_cast<double>(total);
    int64_t below = 0;
    double lower = 0;
    for (std::size_t i = 0; i < after.size(); ++i) {
        const int64_t upTo = std::max<int64_t>(0, after[i] - before[i]);
        const double upper = Metrics::LATENCY_BUCKETS[i] * 1000.0;
        if (static_cast<double>(upTo) >= rank) {
            const int64_t inBucket = upTo - below;
            const double share = inBucket > 0 ? (rank - static_cast<double>(below)) / static_cast<double>(inBucket) : 1.0;
            return std::round((lower + (upper - lower) * share) * 1000.0) / 1000.0;
        }
        below = upTo;
        lower = upper;
    }
    return Metrics::LATENCY_BUCKETS.back() * 1000.0;  // beyond the last bound: at least that
}

void MetricsHistory::Sample(const Metrics::Counters& counters, int64_t nowMs) {
    json sample;
    {
        std::lock_guard lock(mutex);
        if (!haveBase || nowMs <= baseMs) {
            haveBase = true;
            base = counters;
            baseMs = nowMs;
            return;
        }
        const double seconds = static_cast<double>(nowMs - baseMs) / 1000.0;
        sample = {{"process", self.id},
                  {"atMs", nowMs},
                  {"callsPerSecond", RatesOf(base.callsByOp, counters.callsByOp, seconds)},
                  {"sockets", counters.openWebSockets},
                  {"connections", counters.openConnections},
                  {"chatLines", Rate(base.chatLinesSent, counters.chatLinesSent, seconds)},
                  {"throttled", Rate(base.throttled, counters.throttled, seconds)},
                  {"refusals", RatesOf(base.refusals, counters.refusals, seconds)}};
        const double p99 = P99Ms(base.latencyBuckets, base.latencyCount, counters.latencyBuckets, counters.latencyCount);
        sample["p99Ms"] = p99 < 0 ? json(nullptr) : json(p99);
        base = counters;
        baseMs = nowMs;
        Slot& slot = ring[next];
        slot.atMs = nowMs;
        slot.sample = sample;
        next = (next + 1) % CAPACITY;
        filled = std::min(CAPACITY, filled + 1);
    }
    if (!store) return;
    const std::string text = sample.dump(-1, ' ', false, json::error_handler_t::replace);
    const int64_t keptFrom = nowMs - std::chrono::duration_cast<std::chrono::milliseconds>(KEPT).count();
    store->RunTransaction("a figures sample", true, [&](SqlDatabase& db, int64_t) {
        SqlStatement insert = db.Prepare(
            "INSERT INTO metrics_samples(process, host, pid, started_ms, at_ms, sample) VALUES(?, ?, ?, ?, ?, ?) "
            "ON CONFLICT DO NOTHING");
        insert.Bind(1, self.id).Bind(2, self.host).Bind(3, self.pid).Bind(4, self.startedMs).Bind(5, nowMs).Bind(6, text);
        if (!insert.Run()) return false;
        SqlStatement prune = db.Prepare("DELETE FROM metrics_samples WHERE at_ms < ?");
        return prune.Bind(1, keptFrom).Run();
    });
}

json MetricsHistory::History(int minutes, int64_t nowMs) const {
    minutes = std::clamp(minutes, 1, static_cast<int>(KEPT.count()));
    const int64_t fromMs = nowMs - int64_t{minutes} * 60000;
    json processes = json::array();
    processes.push_back({{"id", self.id}, {"host", self.host}, {"pid", self.pid}, {"startedMs", self.startedMs}});
    std::vector<std::pair<int64_t, json>> samples;
    {
        std::lock_guard lock(mutex);
        for (std::size_t i = 0; i < filled; ++i) {
            const Slot& slot = ring[(next + CAPACITY - filled + i) % CAPACITY];
            if (slot.atMs >= fromMs) samples.emplace_back(slot.atMs, slot.sample);
        }
    }
    if (store) {
        std::vector<std::pair<int64_t, json>> others;
        json otherProcesses = json::array();
        const bool read = store->RunTransaction("the figures' samples", false, [&](SqlDatabase& db, int64_t) {
            others.clear();
            otherProcesses = json::array();
            SqlStatement rows = db.Prepare(
                "SELECT process, host, pid, started_ms, at_ms, sample FROM metrics_samples "
                "WHERE at_ms >= ? AND process <> ? ORDER BY process, at_ms");
            rows.Bind(1, fromMs).Bind(2, self.id);
            std::string last;
            while (rows.Step()) {
                json sample = json::parse(rows.ColumnText(5), nullptr, false);
                if (!sample.is_object()) continue;  // a row no process of ours wrote: left out
                std::string process = rows.ColumnText(0);
                if (process != last) {
                    otherProcesses.push_back({{"id", process}, {"host", rows.ColumnText(1)}, {"pid", rows.ColumnInt(2)},
                                              {"startedMs", rows.ColumnInt(3)}});
                    last = process;
                }
                sample["process"] = std::move(process);
                sample["atMs"] = rows.ColumnInt(4);
                others.emplace_back(rows.ColumnInt(4), std::move(sample));
            }
            return !rows.Failed();
        });
        if (read) {
            for (json& p : otherProcesses) processes.push_back(std::move(p));
            for (auto& s : others) samples.push_back(std::move(s));
        }
    }
    std::stable_sort(samples.begin(), samples.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    json list = json::array();
    for (auto& s : samples) list.push_back(std::move(s.second));
    return json{{"processes", std::move(processes)}, {"samples", std::move(list)}, {"intervalSeconds", INTERVAL.count()}};
}

void MetricsHistory::Start(std::function<Metrics::Counters()> counters) {
    Stop();
    {
        std::lock_guard lock(threadMutex);
        stopping = false;
    }
    Sample(counters(), NowMs());
    sampler = std::thread([this, counters = std::move(counters)] {
        std::unique_lock lock(threadMutex);
        auto due = std::chrono::steady_clock::now() + INTERVAL;
        while (!wake.wait_until(lock, due, [this] { return stopping; })) {
            lock.unlock();
            Sample(counters(), NowMs());
            lock.lock();
            due += INTERVAL;
        }
    });
}

void MetricsHistory::Stop() {
    {
        std::lock_guard lock(threadMutex);
        stopping = true;
    }
    wake.notify_all();
    if (sampler.joinable()) sampler.join();
}

}  // namespace bh::server
