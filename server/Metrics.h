// The server's counters and their Prometheus text form: calls by operation and status, the call
// latency histogram, open connections and chat sockets, chat lines pushed, requests refused before
// the service by reason, calls the service refused by category, the web root's files answered and
// their bytes. Thread-safe; counts only, never a token or a body. A copy of them all at once
// (Counters) is what the figures' history samples.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

namespace bh::server {

class Metrics {
public:
    static constexpr std::size_t MAX_CATEGORIES = 64;
    static constexpr std::array<double, 12> LATENCY_BUCKETS = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.025,
                                                               0.05,   0.1,   0.25,  0.5,   1.0,  2.5};

    // `op` is reduced to a known operation name or "other", so the label set stays small.
    void CountCall(std::string_view op, int status, double seconds);
    void CountRefused(std::string_view reason, int httpStatus);
    void CountPushed(int64_t chatLines, int64_t messages);
    // A call the service answered with a refusal (status 400 and up): its category when the answer
    // names one, else its error code. At most MAX_CATEGORIES distinct ones; the rest count as "other".
    void CountServiceRefusal(std::string_view category);
    // A file of the web root answered (200 or 304) and the body bytes it sent.
    void CountStatic(int httpStatus, uint64_t bytes);

    std::atomic<int64_t> openConnections{0};
    std::atomic<int64_t> openWebSockets{0};

    std::string Render() const;

    // Every counter at one moment, for the figures' history (server/MetricsHistory.h).
    struct Counters {
        std::map<std::string, int64_t> callsByOp;      // every answer status together
        int64_t chatLinesSent = 0;                     // chat.send calls the service took
        std::array<int64_t, LATENCY_BUCKETS.size()> latencyBuckets{};  // cumulative, as LATENCY_BUCKETS
        int64_t latencyCount = 0;
        int64_t openWebSockets = 0;
        int64_t openConnections = 0;
        int64_t throttled = 0;                         // requests answered 429, before the service or by it
        std::map<std::string, int64_t> refusals;       // before the service by reason, by the service by category
    };
    Counters Snapshot() const;

private:
    mutable std::mutex mutex;
    std::map<std::pair<std::string, int>, int64_t> calls;
    std::map<std::pair<std::string, int>, int64_t> refused;
    std::map<std::string, int64_t> serviceRefused;
    std::array<int64_t, LATENCY_BUCKETS.size()> latencyBuckets{};
    int64_t latencyCount = 0;
    double latencySum = 0;
    std::atomic<int64_t> chatLinesPushed{0};
    std::atomic<int64_t> pushMessages{0};
    std::map<int, int64_t> staticAnswers;
    int64_t staticBytes = 0;
};

}  // namespace bh::server
