// The server's counters and their Prometheus text form: calls by operation and status, the call
// latency histogram, open connections and chat sockets, chat lines pushed, requests refused before
// the service by reason, the web root's files answered and their bytes. Thread-safe; counts only,
// never a token or a body.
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
    // `op` is reduced to a known operation name or "other", so the label set stays small.
    void CountCall(std::string_view op, int status, double seconds);
    void CountRefused(std::string_view reason, int httpStatus);
    void CountPushed(int64_t chatLines, int64_t messages);
    // A file of the web root answered (200 or 304) and the body bytes it sent.
    void CountStatic(int httpStatus, uint64_t bytes);

    std::atomic<int64_t> openConnections{0};
    std::atomic<int64_t> openWebSockets{0};

    std::string Render() const;

    static constexpr std::array<double, 12> LATENCY_BUCKETS = {0.0005, 0.001, 0.002, 0.005, 0.01, 0.025,
                                                               0.05,   0.1,   0.25,  0.5,   1.0,  2.5};

private:
    mutable std::mutex mutex;
    std::map<std::pair<std::string, int>, int64_t> calls;
    std::map<std::pair<std::string, int>, int64_t> refused;
    std::array<int64_t, LATENCY_BUCKETS.size()> latencyBuckets{};
    int64_t latencyCount = 0;
    double latencySum = 0;
    std::atomic<int64_t> chatLinesPushed{0};
    std::atomic<int64_t> pushMessages{0};
    std::map<int, int64_t> staticAnswers;
    int64_t staticBytes = 0;
};

}  // namespace bh::server
