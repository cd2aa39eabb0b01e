#include "core/LevelTable.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "kit/PrintableText.h"

namespace bh {

// With width 10, level 23 is row 2, column 3. The first check must precede the casts: level -1
// would give column -1, which becomes a huge std::size_t, and width 0 would divide by zero. The
// row is tested before longData[row] is touched.
int64_t DBLongType::ValueAt(int32_t level, int32_t width) const {
    if (level < 0 || width <= 0) return 0;
    const auto row = static_cast<std::size_t>(level / width);
    const auto column = static_cast<std::size_t>(level % width);
    if (row >= longData.size() || column >= longData[row].M1.size()) return 0;
    return longData[row].M1[column];
}

namespace tabletext {

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            // A final '\n' leaves nothing after it and adds no line: "a\nb\n" gives "a" and "b".
            if (start < text.size()) lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    // Blank lines after the last row are the editor's, not the table's.
    while (!lines.empty() && Trim(lines.back()).empty()) lines.pop_back();
    return lines;
}

// Empty fields are kept so that the callers' column counts stay exact: "1,,2" gives three fields,
// "1,2," also three, and an empty line gives one empty field.
std::vector<std::string_view> SplitFields(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t end = line.find(',', start);
        if (end == std::string_view::npos) {
            fields.push_back(line.substr(start));
            return fields;
        }
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
}

std::string_view Trim(std::string_view text) {
    constexpr std::string_view BLANKS = " \t\r\n\v\f";
    const std::size_t first = text.find_first_not_of(BLANKS);
    // Without this return, `first` would be npos and substr would throw std::out_of_range.
    if (first == std::string_view::npos) return {};
    const std::size_t last = text.find_last_not_of(BLANKS);
    return text.substr(first, last - first + 1);
}

namespace {

// The text between single quotes, control characters escaped (a control character would garble the message line). Messages are
// built by appending, which also keeps GCC 12's -Wrestrict false positive on "literal" + std::string out of optimised builds.
std::string Quoted(std::string_view text) {
    std::string quoted(1, '\'');
    quoted += text::Printable(text);
    quoted += '\'';
    return quoted;
}

// Succeeds only when from_chars consumes the whole trimmed text: "12a" stops at the 'a' and is
// refused, and so is "+5", since from_chars takes no plus sign. As an int32_t, "3000000000" is
// reported as out of range.
template <typename T>
std::optional<T> ParseWhole(std::string_view raw, std::string& why, const char* kind) {
    const std::string_view text = Trim(raw);
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (text.empty()) {
        why = std::string("empty field where ") + kind + " was expected";
    } else if (ec == std::errc::result_out_of_range) {
        why = Quoted(text) + " is out of range of " + kind;
    } else if (ec != std::errc{} || ptr != end) {
        why = Quoted(text) + " is not " + kind;
    } else {
        return value;
    }
    return std::nullopt;
}

}  // namespace

std::optional<int32_t> ParseInt32(std::string_view text, std::string& why) {
    return ParseWhole<int32_t>(text, why, "a 32-bit integer");
}

std::optional<int64_t> ParseInt64(std::string_view text, std::string& why) {
    return ParseWhole<int64_t>(text, why, "a 64-bit integer");
}

std::optional<float> ParseFloat(std::string_view text, std::string& why) {
    auto value = ParseWhole<float>(text, why, "a decimal number");
    // from_chars also accepts "inf" and "nan", which have to be turned away here.
    if (value && !std::isfinite(*value)) {
        why = Quoted(Trim(text)) + " is not a finite decimal number";
        return std::nullopt;
    }
    return value;
}

}  // namespace tabletext

bool ParseLevelTable(std::string_view text, std::string_view fileName, int32_t width, int32_t rows,
                     DBLongType& table, std::string& error) {
    const auto fail = [&](std::size_t line, const std::string& what) {
        error = std::string(fileName) + ":" + std::to_string(line) + ": " + what;
        return false;
    };
    // Has to come before the casts to std::size_t below, where a negative count would turn into a
    // huge one.
    if (width <= 0 || rows <= 0)
        return fail(1, "table shape " + std::to_string(rows) + " x " + std::to_string(width) + " is not positive");

    const std::vector<std::string_view> lines = tabletext::SplitLines(text);
    std::size_t first = 0;
    // Only the very first line can be a header; a '#' line further down is read as data and fails.
    if (!lines.empty() && lines[0].starts_with('#')) first = 1;

    DBLongType parsed;
    parsed.longData.reserve(static_cast<std::size_t>(rows));
    for (std::size_t i = first; i < lines.size(); ++i) {
        const std::size_t lineNumber = i + 1;
        std::string_view line = lines[i];
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (tabletext::Trim(line).empty()) return fail(lineNumber, "empty line");
        if (parsed.longData.size() == static_cast<std::size_t>(rows))
            return fail(lineNumber, "more than " + std::to_string(rows) + " rows");

        const std::vector<std::string_view> fields = tabletext::SplitFields(line);
        if (fields.size() != static_cast<std::size_t>(width))
            return fail(lineNumber, "expected " + std::to_string(width) + " values, found " +
                                        std::to_string(fields.size()));
        LongData row;
        row.M1.reserve(fields.size());
        for (std::size_t f = 0; f < fields.size(); ++f) {
            std::string why;
            const auto value = tabletext::ParseInt64(fields[f], why);
            if (!value) return fail(lineNumber, "value " + std::to_string(f + 1) + ": " + why);
            row.M1.push_back(*value);
        }
        parsed.longData.push_back(std::move(row));
    }
    if (parsed.longData.size() != static_cast<std::size_t>(rows))
        return fail(lines.size() + 1, "expected " + std::to_string(rows) + " rows, found " +
                                          std::to_string(parsed.longData.size()));
    table = std::move(parsed);
    return true;
}

}  // namespace bh
