#include "server/Metrics.h"

#include <algorithm>
#include <cstdio>

namespace bh::server {
namespace {

constexpr std::string_view KNOWN_OPS[] = {
    "init",        "server.time", "login.token", "login.federation", "logout",    "user.info",   "nickname.check",
    "nickname.update", "table.mine", "table.insert", "table.update", "rank.list", "rank.mine",  "log.insert",
    "coupon.list", "coupon.use",  "chat.status", "chat.channels",    "chat.join", "chat.leave",  "chat.send",
    "chat.poll"};

// The result points at static text, never into the argument, so it stays valid after the caller's
// string is gone. ServeCall takes the operation from the request body, so without this step a
// client could add a new map key, and a new output line, with each invented name.
std::string_view KnownOp(std::string_view op) {
    for (std::string_view known : KNOWN_OPS)
        if (known == op) return known;
    return "other";
}

}  // namespace

void Metrics::CountCall(std::string_view op, int status, double seconds) {
    std::lock_guard lock(mutex);
    ++calls[{std::string(KnownOp(op)), status}];
    // Buckets are cumulative, as the Prometheus histogram format wants: a call adds to each bound
    // it fits under. A call of 0.003 s skips the first three bounds and raises 0.005 and the eight
    // above it; one of 3 s raises none and shows up only in latencyCount.
    for (std::size_t i = 0; i < LATENCY_BUCKETS.size(); ++i)
        if (seconds <= LATENCY_BUCKETS[i]) ++latencyBuckets[i];
    ++latencyCount;
    latencySum += seconds;
}

// The reason is stored and printed as given, without escaping or a list of known values, so
// callers need to pass short fixed words free of quotes, backslashes and line breaks.
void Metrics::CountRefused(std::string_view reason, int httpStatus) {
    std::lock_guard lock(mutex);
    ++refused[{std::string(reason), httpStatus}];
}

// Takes no lock; a Render running between the two additions may show the new lines without their
// messages.
void Metrics::CountPushed(int64_t chatLines, int64_t messages) {
    chatLinesPushed += chatLines;
    pushMessages += messages;
}

void Metrics::CountStatic(int httpStatus, uint64_t bytes) {
    std::lock_guard lock(mutex);
    ++staticAnswers[httpStatus];
    staticBytes += static_cast<int64_t>(bytes);
}

std::string Metrics::Render() const {
    std::string out;
    char line[1024];
    std::lock_guard lock(mutex);
    out += "# HELP brinehulk_calls_total Calls served by the service, by operation and answer status.\n";
    out += "# TYPE brinehulk_calls_total counter\n";
    for (const auto& [key, count] : calls) {
        std::snprintf(line, sizeof line, "brinehulk_calls_total{op=\"%s\",status=\"%d\"} %lld\n", key.first.c_str(),
                      key.second, static_cast<long long>(count));
        out += line;
    }
    out += "# HELP brinehulk_refused_total Requests refused before the service, by reason and HTTP status.\n";
    out += "# TYPE brinehulk_refused_total counter\n";
    for (const auto& [key, count] : refused) {
        std::snprintf(line, sizeof line, "brinehulk_refused_total{reason=\"%s\",status=\"%d\"} %lld\n",
                      key.first.c_str(), key.second, static_cast<long long>(count));
        out += line;
    }
    out += "# HELP brinehulk_static_answers_total Files of the web root answered, by HTTP status.\n";
    out += "# TYPE brinehulk_static_answers_total counter\n";
    for (const auto& [status, count] : staticAnswers) {
        std::snprintf(line, sizeof line, "brinehulk_static_answers_total{status=\"%d\"} %lld\n", status,
                      static_cast<long long>(count));
        out += line;
    }
    std::snprintf(line, sizeof line,
                  "# HELP brinehulk_static_bytes_total Body bytes sent for files of the web root.\n"
                  "# TYPE brinehulk_static_bytes_total counter\nbrinehulk_static_bytes_total %lld\n",
                  static_cast<long long>(staticBytes));
    out += line;
    out += "# HELP brinehulk_call_seconds Time from a call's arrival to its answer.\n";
    out += "# TYPE brinehulk_call_seconds histogram\n";
    for (std::size_t i = 0; i < LATENCY_BUCKETS.size(); ++i) {
        std::snprintf(line, sizeof line, "brinehulk_call_seconds_bucket{le=\"%g\"} %lld\n", LATENCY_BUCKETS[i],
                      static_cast<long long>(latencyBuckets[i]));
        out += line;
    }
    std::snprintf(line, sizeof line,
                  "brinehulk_call_seconds_bucket{le=\"+Inf\"} %lld\nbrinehulk_call_seconds_sum %.6f\n"
                  "brinehulk_call_seconds_count %lld\n",
                  static_cast<long long>(latencyCount), latencySum, static_cast<long long>(latencyCount));
    out += line;
    std::snprintf(line, sizeof line,
                  "# HELP brinehulk_open_connections Open HTTP and WebSocket connections.\n"
                  "# TYPE brinehulk_open_connections gauge\nbrinehulk_open_connections %lld\n"
                  "# HELP brinehulk_open_websockets Open chat sockets.\n"
                  "# TYPE brinehulk_open_websockets gauge\nbrinehulk_open_websockets %lld\n",
                  static_cast<long long>(openConnections.load()), static_cast<long long>(openWebSockets.load()));
    out += line;
    std::snprintf(line, sizeof line,
                  "# HELP brinehulk_chat_lines_pushed_total Chat lines pushed over chat sockets.\n"
                  "# TYPE brinehulk_chat_lines_pushed_total counter\nbrinehulk_chat_lines_pushed_total %lld\n"
                  "# HELP brinehulk_chat_pushes_total Event messages pushed over chat sockets.\n"
                  "# TYPE brinehulk_chat_pushes_total counter\nbrinehulk_chat_pushes_total %lld\n",
                  static_cast<long long>(chatLinesPushed.load()), static_cast<long long>(pushMessages.load()));
    out += line;
    return out;
}

}  // namespace bh::server
