// The server's figures over the last hour, for the operators' console: every 10 s a sample of the
// /metrics counters turned into rates over the interval (calls per second by operation, the calls'
// p99, open chat sockets, chat lines, 429s and refusals by category per second), kept in a ring made
// once. Each process also writes its samples to the store (metrics_samples, an hour kept), so that
// the console of any process of a cluster on one store shows every process. Owns the sampling, its
// thread and the answer's JSON; not the counters (Metrics) nor the route (the admin route table).
#pragma once

#include <nlohmann/json.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/Metrics.h"

namespace bh {
class BackendService;
}

namespace bh::server {

// Which process a sample came from: "host:pid:startedMs" as its id.
struct ProcessIdentity {
    std::string id;
    std::string host;
    int64_t pid = 0;
    int64_t startedMs = 0;

    static ProcessIdentity OfThisProcess(int64_t startedMs);
};

class MetricsHistory {
public:
    static constexpr std::chrono::seconds INTERVAL{10};
    static constexpr std::chrono::minutes KEPT{60};
    static constexpr std::size_t CAPACITY = 360;  // KEPT / INTERVAL

    // `store`: where the samples of every process meet; null keeps this process's own alone.
    MetricsHistory(ProcessIdentity self, std::shared_ptr<BackendService> store);
    ~MetricsHistory();
    MetricsHistory(const MetricsHistory&) = delete;
    MetricsHistory& operator=(const MetricsHistory&) = delete;

    // Takes one sample of `counters` at `nowMs`: the rates since the previous sample, into the ring
    // and the store (which forgets samples older than KEPT). The first sample only sets the base.
    void Sample(const Metrics::Counters& counters, int64_t nowMs);

    // The answer of GET /admin/api/metrics/history?minutes=N (N is kept within 1..60):
    // {"processes":[{"id","host","pid","startedMs"}], "samples":[{"process","atMs","callsPerSecond":{op:n},
    // "p99Ms","sockets","chatLines","throttled","refusals":{category:n}}]}, oldest first. This process's
    // samples come from its ring, the others' from the store (left out when the store fails).
    nlohmann::json History(int minutes, int64_t nowMs) const;

    // Samples `counters()` every INTERVAL on a thread of its own until Stop() (or destruction).
    void Start(std::function<Metrics::Counters()> counters);
    void Stop();

    // The p99 of the calls between two cumulative histograms, in milliseconds, interpolated within
    // its bucket; at least the last bucket's bound when it lies beyond; negative without calls.
    static double P99Ms(const std::array<int64_t, Metrics::LATENCY_BUCKETS.size()>& before, int64_t countBefore,
                        const std::array<int64_t, Metrics::LATENCY_BUCKETS.size()>& after, int64_t countAfter);

private:
    struct Slot {
        int64_t atMs = 0;
        nlohmann::json sample;
    };

    ProcessIdentity self;
    std::shared_ptr<BackendService> store;

    mutable std::mutex mutex;
    std::vector<Slot> ring;  // CAPACITY slots, made once; `next` is the oldest once full
    std::size_t next = 0;
    std::size_t filled = 0;
    bool haveBase = false;
    Metrics::Counters base;
    int64_t baseMs = 0;

    std::mutex threadMutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread sampler;
};

}  // namespace bh::server
