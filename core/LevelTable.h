// The level tables of 64-bit integers (Power damage and price by level, kill gold and army and
// boss health by stage) and the reading of their text files. Owns the table type, the lookup by
// level and the parser, plus the small text helpers that the monster table parser shares. It does
// not know which table is which or clamp levels: the data manager picks the table and the width
// and keeps levels in range.
//
// File format: one line per row of `width` comma-separated decimal int64 values (blanks around a
// value allowed), exactly `rows` lines; an optional first line starting with '#' is a header; lines
// may end in "\r\n"; blank lines at the end of the file (any number of final line breaks, LF or
// CRLF) are skipped, an empty line between rows is an error.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bh {

struct LongData {
    std::vector<int64_t> M1;
};

struct DBLongType {
    std::vector<LongData> longData;
    // longData[level / width].M1[level % width]; 0 for a level or width outside the table.
    int64_t ValueAt(int32_t level, int32_t width) const;
};

// Fills `table` with `rows` rows of `width` values. Errors "<file>:<line>: <what>"; on error the
// table is left untouched.
bool ParseLevelTable(std::string_view text, std::string_view fileName, int32_t width, int32_t rows,
                     DBLongType& table, std::string& error);

// Text helpers of the table readers.
namespace tabletext {

// The text split at '\n'; the blank lines at its end (what any number of final line breaks
// leave, with or without '\r') are dropped. Carriage returns stay in place.
std::vector<std::string_view> SplitLines(std::string_view text);
// `text` split at every ','.
std::vector<std::string_view> SplitFields(std::string_view line);
// Without leading and trailing blanks, tabs, '\r', '\n', '\v' and '\f'.
std::string_view Trim(std::string_view text);
// A whole decimal number of the type, the text trimmed first; nullopt with `why` set otherwise.
std::optional<int32_t> ParseInt32(std::string_view text, std::string& why);
std::optional<int64_t> ParseInt64(std::string_view text, std::string& why);
// A finite decimal float with '.' as separator.
std::optional<float> ParseFloat(std::string_view text, std::string& why);

}  // namespace tabletext

}  // namespace bh
