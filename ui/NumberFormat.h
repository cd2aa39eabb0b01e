// Number texts of the game's labels: whole numbers with thousands grouped by commas ("1,234,567",
// the "{0:n0}" and "{0:#,##0}" forms) and numbers with one decimal ("12.3", the "{0:F1}" form).
// Each comes in two shapes: one returns a new string; the Assign form rewrites a label's existing
// string in place (between an optional prefix and suffix such as "+" or "개") and allocates only
// when that string has to grow, so per-frame labels stay allocation-free. Nothing else allocates.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace bh {

// "1,234,567"; negatives get a leading "-" ("-1,234").
std::string FormatGrouped(int64_t value);
void AssignGrouped(std::string& out, int64_t value, std::string_view prefix = {},
                   std::string_view suffix = {});

// One decimal, rounded half away from zero ("19.96" → "20.0", "3.25" → "3.3"). A value that rounds
// to zero reads "0.0", never "-0.0" (a countdown that overshoots zero shows "0.0").
std::string FormatFixed1(float value);
void AssignFixed1(std::string& out, float value, std::string_view prefix = {}, std::string_view suffix = {});

}  // namespace bh
