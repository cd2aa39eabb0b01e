#include "engine/Log.h"

#include <array>
#include <atomic>
#include <cstdio>
#include <mutex>

namespace bh {
namespace {

// The recent lines live in a fixed ring of strings that are overwritten in place, so that once
// the ring has gone round a line allocates only when it is longer than the one it replaces.
struct LogState {
    std::atomic<LogLevel> level{LogLevel::Debug};
    std::atomic<bool> quiet{false};
    std::mutex mutex;  // guards the ring and orders the printed lines as the kept ones
    std::array<std::string, Log::RECENT_CAPACITY> ring;
    std::size_t first = 0;  // index of the oldest kept line
    std::size_t count = 0;

    const std::string& At(std::size_t i) const { return ring[(first + i) % ring.size()]; }
};

LogState& State() {
    static LogState state;
    return state;
}

const char* LevelName(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "debug";
        case LogLevel::Info: return "info";
        case LogLevel::Warning: return "warning";
        case LogLevel::Error: return "error";
    }
    return "?";
}

}  // namespace

void Log::SetLevel(LogLevel level) { State().level.store(level, std::memory_order_relaxed); }
LogLevel Log::Level() { return State().level.load(std::memory_order_relaxed); }
void Log::SetQuiet(bool quiet) { State().quiet.store(quiet, std::memory_order_relaxed); }

void Log::Write(LogLevel level, std::string_view text) {
    LogState& s = State();
    if (level < s.level.load(std::memory_order_relaxed)) return;
    const bool quiet = s.quiet.load(std::memory_order_relaxed);
    std::lock_guard lock(s.mutex);
    if (!quiet) std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(text.size()), text.data());
    if (s.count == s.ring.size()) {
        s.ring[s.first].assign(text);
        s.first = (s.first + 1) % s.ring.size();
    } else {
        s.ring[(s.first + s.count) % s.ring.size()].assign(text);
        ++s.count;
    }
}

std::vector<std::string> Log::Recent() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    std::vector<std::string> lines;
    lines.reserve(s.count);
    for (std::size_t i = 0; i < s.count; ++i) lines.push_back(s.At(i));
    return lines;
}

bool Log::Contains(std::string_view fragment) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    for (std::size_t i = 0; i < s.count; ++i)
        if (s.At(i).find(fragment) != std::string::npos) return true;
    return false;
}

std::size_t Log::Count(std::string_view fragment) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.count; ++i)
        if (s.At(i).find(fragment) != std::string::npos) ++n;
    return n;
}

void Log::ClearRecent() {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    s.first = 0;
    s.count = 0;
}

}  // namespace bh
