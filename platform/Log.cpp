#include "platform/Log.h"

#include <cstdio>
#include <mutex>

namespace bh {
namespace {

struct LogState {
    LogLevel level = LogLevel::Debug;
    bool quiet = false;
    std::deque<std::string> recent;
    std::mutex mutex;  // lines come from the main thread and the save writer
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

void Log::SetLevel(LogLevel level) { State().level = level; }
LogLevel Log::Level() { return State().level; }
void Log::SetQuiet(bool quiet) { State().quiet = quiet; }

void Log::Write(LogLevel level, std::string_view text) {
    LogState& s = State();
    std::lock_guard lock(s.mutex);
    if (level < s.level) return;
    if (!s.quiet) std::fprintf(stderr, "[%s] %.*s\n", LevelName(level), static_cast<int>(text.size()), text.data());
    if (s.recent.size() == RECENT_CAPACITY) s.recent.pop_front();
    s.recent.emplace_back(text);
}

const std::deque<std::string>& Log::Recent() { return State().recent; }

bool Log::Contains(std::string_view fragment) {
    std::lock_guard lock(State().mutex);
    for (const std::string& line : State().recent)
        if (line.find(fragment) != std::string::npos) return true;
    return false;
}

void Log::ClearRecent() {
    std::lock_guard lock(State().mutex);
    State().recent.clear();
}

}  // namespace bh
