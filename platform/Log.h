// Debug log of the engine layer: levelled lines to stderr, and an in-memory ring of the
// most recent lines that tests and the headless report read back.
// Owns only formatting and the sink; what is logged is the caller's business.
#pragma once

#include <cstddef>
#include <deque>
#include <functional>
#include <string>
#include <string_view>

namespace bh {

enum class LogLevel { Debug = 0, Info = 1, Warning = 2, Error = 3 };

class Log {
public:
    // Lines below this level are neither printed nor kept.
    static void SetLevel(LogLevel level);
    static LogLevel Level();
    // Quiet mode keeps lines in memory without printing them (tests, the simulator).
    static void SetQuiet(bool quiet);

    static void Debug(std::string_view text) { Write(LogLevel::Debug, text); }
    static void Info(std::string_view text) { Write(LogLevel::Info, text); }
    static void Warning(std::string_view text) { Write(LogLevel::Warning, text); }
    static void Error(std::string_view text) { Write(LogLevel::Error, text); }
    static void Write(LogLevel level, std::string_view text);

    // The most recent lines (at most RECENT_CAPACITY), oldest first.
    static const std::deque<std::string>& Recent();
    static bool Contains(std::string_view fragment);
    static void ClearRecent();

    static constexpr std::size_t RECENT_CAPACITY = 512;
};

}  // namespace bh
