// Debug log of the engine layer: levelled lines to stderr, and an in-memory ring of the
// most recent lines that tests and the headless report read back.
// Owns only formatting and the sink; what is logged is the caller's business.
// Safe to call from any thread: a line is printed and kept whole, in one order for both.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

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

    // A copy of the most recent lines (at most RECENT_CAPACITY), oldest first. A copy, because
    // other threads may write while the caller reads it.
    static std::vector<std::string> Recent();
    static bool Contains(std::string_view fragment);
    // How many of the recent lines hold the fragment.
    static std::size_t Count(std::string_view fragment);
    static void ClearRecent();

    static constexpr std::size_t RECENT_CAPACITY = 512;
};

}  // namespace bh
