// Number texts of the game's labels: whole numbers with thousands grouped by commas ("1,234,567",
// the "{0:n0}" and "{0:#,##0}" forms) and numbers with one decimal ("12.3", the "{0:F1}" form).
// Each comes in two shapes: one returns a new string; the Assign form rewrites a label's existing
// string in place (between an optional prefix and suffix such as "+" or "개") and allocates only
// when that string has to grow, so per-frame labels stay allocation-free. Nothing else allocates.
// Large amounts (goods, prices, damage, rewards) can also be written in Korean units ("1.234만",
// "9999억", "9조"), the player's choice on the options screen; off, they keep the grouped form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// "1,234,567"; negatives get a leading "-" ("-1,234").
std::string FormatGrouped(int64_t value);
void AssignGrouped(std::string& out, int64_t value, std::string_view prefix = {},
                   std::string_view suffix = {});

// How the large amounts of the game are written: grouped digits, or Korean units.
enum class NumberStyle { Grouped, KoreanUnits };

// From 10,000 on: the largest of 만 (10^4), 억 (10^8), 조 (10^12) and 경 (10^16) that fits, with at most
// four significant digits, cut (never rounded up) and without trailing zeros: 12,345 → "1.234만",
// 12,345,678 → "1234만", 10^12 → "1조". Below 10,000 the grouped form ("9,999"). Negatives get a "-".
std::string FormatKoreanUnits(int64_t value);
void AssignKoreanUnits(std::string& out, int64_t value, std::string_view prefix = {},
                       std::string_view suffix = {});
// Appends the Korean-unit form to `out` (allocating only when `out` has to grow).
void AppendKoreanUnits(std::string& out, int64_t value);
// The grouped or the Korean-unit form, as `style` says.
std::string FormatAmount(int64_t value, NumberStyle style);
void AssignAmount(std::string& out, int64_t value, NumberStyle style, std::string_view prefix = {},
                  std::string_view suffix = {});

// One decimal, rounded half away from zero ("19.96" → "20.0", "3.25" → "3.3"). A value that rounds
// to zero reads "0.0", never "-0.0" (a countdown that overshoots zero shows "0.0").
std::string FormatFixed1(float value);
void AssignFixed1(std::string& out, float value, std::string_view prefix = {}, std::string_view suffix = {});

}  // namespace bh
