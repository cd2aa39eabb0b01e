// The text form of a local date and time as the save keeps it ("2026-12-23 03:20:48"), and its
// reading back. Owns only the format; which clock supplies the time is the caller's choice.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace bh {

std::string FormatLocalTime(std::chrono::system_clock::time_point time);
// nullopt for any text that is not a date and time in that form, and for a date the clock cannot
// hold (after the year 2262).
std::optional<std::chrono::system_clock::time_point> ParseLocalTime(std::string_view text);

}  // namespace bh
