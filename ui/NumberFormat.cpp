/*
 * Writes numbers backwards into a fixed stack buffer, last character first, so digits come
 * straight from remainders and need no reversing. Each public form makes a fresh Digits, lets one
 * Write function fill it, and copies the view into the result. Anything added to a Write function
 * must therefore be pushed from right to left: unit name, decimals, point, whole part, sign.
 */
#include "ui/NumberFormat.h"

#include <cmath>
#include <cstdio>

namespace bh {
namespace {

// Room for "-9,223,372,036,854,775,808" and for any one-decimal text this file writes.
constexpr std::size_t BUFFER_SIZE = 48;

// Push relies on its caller to stay within BUFFER_SIZE, while PushText stops when the buffer is
// full. View points into this object, so it must be copied out before the object goes.
struct Digits {
    char buffer[BUFFER_SIZE];
    std::size_t begin = BUFFER_SIZE;  // the text is buffer[begin, BUFFER_SIZE)
    void Push(char c) { buffer[--begin] = c; }
    void PushText(std::string_view text) {
        for (std::size_t i = text.size(); i-- > 0 && begin > 0;) Push(text[i]);
    }
    std::string_view View() const { return {buffer + begin, BUFFER_SIZE - begin}; }
};

void WriteGrouped(Digits& out, uint64_t magnitude, bool negative) {
    int written = 0;
    do {
        // The comma goes in before the fourth, seventh and later digits from the right, so 1234
        // pushes 4, 3, 2, comma, 1 and no number starts with a comma.
        if (written > 0 && written % 3 == 0) out.Push(',');
        out.Push(static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
        ++written;
    } while (magnitude > 0);
    if (negative) out.Push('-');
}

// The units in UTF-8, from the largest; each is 10^4 times the next.
struct Unit {
    uint64_t size;
    std::string_view name;
};
constexpr Unit KOREAN_UNITS[] = {
    {10'000'000'000'000'000ull, "경"}, {1'000'000'000'000ull, "조"}, {100'000'000ull, "억"}, {10'000ull, "만"}};
constexpr int SIGNIFICANT_DIGITS = 4;

// Zero counts as one digit.
int DigitCount(uint64_t v) {
    int n = 1;
    while (v >= 10) v /= 10, ++n;
    return n;
}

// For 12,345 the unit is 10^4, whole is 1 and rest 2345; one whole digit leaves three decimals, 2,
// 3 and 4, and the final 5 is cut. Whole never exceeds four digits, since the next unit is 10^4
// times larger and the largest unit fits at most 922 times into an int64_t, so decimals cannot go
// negative.
void WriteKorean(Digits& out, uint64_t magnitude, bool negative) {
    const Unit* unit = nullptr;
    for (const Unit& u : KOREAN_UNITS)
        if (magnitude >= u.size) {
            unit = &u;
            break;
        }
    if (!unit) {
        WriteGrouped(out, magnitude, negative);
        return;
    }
    out.PushText(unit->name);
    const uint64_t whole = magnitude / unit->size;
    uint64_t rest = magnitude % unit->size;
    // The first decimals of the rest, cut to what four significant digits leave.
    int decimals = SIGNIFICANT_DIGITS - DigitCount(whole);
    // Long division, one decimal per pass: scale falls to a tenth and rest keeps what is left for
    // the next digit.
    uint64_t scale = unit->size;
    uint64_t fraction = 0;
    for (int i = 0; i < decimals; ++i) {
        scale /= 10;
        fraction = fraction * 10 + rest / scale;
        rest %= scale;
    }
    while (decimals > 0 && fraction % 10 == 0) fraction /= 10, --decimals;
    // Counting decimals rather than the digits of fraction keeps leading zeros: 10,500 leaves
    // fraction 5 with two decimals, written as 05 after the point.
    for (int i = 0; i < decimals; ++i, fraction /= 10) out.Push(static_cast<char>('0' + fraction % 10));
    if (decimals > 0) out.Push('.');
    uint64_t w = whole;
    do {
        out.Push(static_cast<char>('0' + w % 10));
        w /= 10;
    } while (w > 0);
    if (negative) out.Push('-');
}

uint64_t Magnitude(int64_t value) {
    // Negating through unsigned arithmetic keeps INT64_MIN defined.
    return value < 0 ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
}

// Tenths beyond this are written by the C library; game values never come near it.
constexpr double MAX_EXACT_TENTHS = 9.0e15;

void WriteFixed1(Digits& out, float value) {
    // A float times ten is exact in double, so the value is rounded only once.
    const double v = static_cast<double>(value);
    // NaN has to leave first: it fails both tests below and would reach the integer cast.
    if (std::isnan(v)) {
        out.PushText("NaN");
        return;
    }
    const double tenths = std::round(std::abs(v) * 10.0);  // half away from zero
    if (std::isinf(v) || tenths > MAX_EXACT_TENTHS) {
        if (std::isinf(v)) {
            out.PushText(v < 0 ? "-Infinity" : "Infinity");
            return;
        }
        char text[BUFFER_SIZE];
        const int n = std::snprintf(text, sizeof text, "%.1f", v);  // at most 41 characters for a float
        // A failed or truncated conversion adds no text.
        if (n > 0)
            out.PushText({text, static_cast<std::size_t>(n) < sizeof text ? static_cast<std::size_t>(n) : 0});
        return;
    }
    // Working in whole tenths lets a carry run through: 19.96 becomes 200, written as 0, the
    // point, then 20.
    uint64_t whole = static_cast<uint64_t>(tenths);
    out.Push(static_cast<char>('0' + whole % 10));
    out.Push('.');
    whole /= 10;
    do {
        out.Push(static_cast<char>('0' + whole % 10));
        whole /= 10;
    } while (whole > 0);
    // The test on tenths drops the sign of a value such as -0.04, which rounds to zero.
    if (v < 0 && tenths > 0) out.Push('-');
}

void Assign(std::string& out, std::string_view prefix, std::string_view body, std::string_view suffix) {
    // The body and suffix must not be views of out, which is overwritten before they are read.
    out.assign(prefix);
    out.append(body);
    out.append(suffix);
}

}  // namespace

std::string FormatGrouped(int64_t value) {
    Digits d;
    WriteGrouped(d, Magnitude(value), value < 0);
    return std::string(d.View());
}

void AssignGrouped(std::string& out, int64_t value, std::string_view prefix, std::string_view suffix) {
    Digits d;
    WriteGrouped(d, Magnitude(value), value < 0);
    Assign(out, prefix, d.View(), suffix);
}

std::string FormatKoreanUnits(int64_t value) {
    Digits d;
    WriteKorean(d, Magnitude(value), value < 0);
    return std::string(d.View());
}

void AssignKoreanUnits(std::string& out, int64_t value, std::string_view prefix, std::string_view suffix) {
    Digits d;
    WriteKorean(d, Magnitude(value), value < 0);
    Assign(out, prefix, d.View(), suffix);
}

void AppendKoreanUnits(std::string& out, int64_t value) {
    Digits d;
    WriteKorean(d, Magnitude(value), value < 0);
    out.append(d.View());
}

std::string FormatAmount(int64_t value, NumberStyle style) {
    return style == NumberStyle::KoreanUnits ? FormatKoreanUnits(value) : FormatGrouped(value);
}

void AssignAmount(std::string& out, int64_t value, NumberStyle style, std::string_view prefix,
                  std::string_view suffix) {
    if (style == NumberStyle::KoreanUnits)
        AssignKoreanUnits(out, value, prefix, suffix);
    else
        AssignGrouped(out, value, prefix, suffix);
}

std::string FormatFixed1(float value) {
    Digits d;
    WriteFixed1(d, value);
    return std::string(d.View());
}

void AssignFixed1(std::string& out, float value, std::string_view prefix, std::string_view suffix) {
    Digits d;
    WriteFixed1(d, value);
    Assign(out, prefix, d.View(), suffix);
}

}  // namespace bh
