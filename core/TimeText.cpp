#include "core/TimeText.h"

#include <cstdio>
#include <ctime>

namespace bh {
namespace {

// The last second the clock can hold, less a day for the arithmetic done on it.
const std::time_t LATEST_TIME_T =
    std::chrono::system_clock::to_time_t(std::chrono::system_clock::time_point::max()) - 24 * 3600;

}  // namespace

std::string FormatLocalTime(std::chrono::system_clock::time_point time) {
    const std::time_t t = std::chrono::system_clock::to_time_t(time);
    std::tm local{};
    localtime_r(&t, &local);
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M:%S", &local);
    return buffer;
}

std::optional<std::chrono::system_clock::time_point> ParseLocalTime(std::string_view text) {
    if (text.size() != 19) return std::nullopt;
    const std::string s(text);
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, consumed = 0;
    if (std::sscanf(s.c_str(), "%4d-%2d-%2d %2d:%2d:%2d%n", &year, &month, &day, &hour, &minute, &second,
                    &consumed) != 6 ||
        consumed != 19)
        return std::nullopt;
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60 || year < 1970)
        return std::nullopt;
    std::tm local{};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_hour = hour;
    local.tm_min = minute;
    local.tm_sec = second;
    local.tm_isdst = -1;
    const std::time_t t = std::mktime(&local);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    // mktime normalises impossible dates (31 February); refuse them instead.
    if (local.tm_mday != day || local.tm_mon != month - 1) return std::nullopt;
    // The clock counts nanoseconds in 64 bits, up to the year 2262: a later date is no time of it.
    if (t > LATEST_TIME_T) return std::nullopt;
    return std::chrono::system_clock::from_time_t(t);
}

}  // namespace bh
