// The checks on the values of the programs' command-line options (brinehulk and brinehulk-sim), as
// CLI11 validators. Each reads the text as it was typed, without exceptions, before CLI11 converts
// it, and a refusal is one short phrase of what was expected and what came instead ("a positive
// number of seconds, got 'abc'"), which CLI11 puts after the option's name. Numbers are finite and
// decimal (no nan, inf, hexadecimal or trailing text); whole numbers must fit their type, never
// clamped; texts that name a file or directory must not be empty. Also the parse itself with its
// --help, --version and one-line refusal, for the programs that print those directly. Header only:
// the programs link CLI11, the game does not.
#pragma once

#include <CLI/CLI.hpp>
#include <charconv>
#include <iostream>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "kit/PrintableText.h"

namespace bh::options {

// The typed text between single quotes, cut short and with control characters escaped so that a
// message stays one short line whatever was typed.
inline std::string Got(std::string_view text) {
    std::string out = "got '";  // appended, as GCC 12 warns falsely on "literal" + std::string when optimising
    out += text::Printable(text, 40);
    out += '\'';
    return out;
}

// A bound as people write it: 40, 0.5, 5e+304.
inline std::string Bound(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

// The whole text as a finite decimal number; nullopt for anything else, an out-of-range one included.
inline std::optional<double> FiniteNumber(std::string_view text) {
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, std::chars_format::general);
    if (text.empty() || ec != std::errc{} || ptr != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

// The whole text as an unsigned 64-bit number; nullopt for a sign, a fraction, text or a value above 2^64 - 1.
inline std::optional<uint64_t> WholeNumber(std::string_view text) {
    uint64_t value = 0;
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value, 10);
    if (text.empty() || ec != std::errc{} || ptr != end) return std::nullopt;
    return value;
}

// A number greater than 0 and at most `maximum`: "a positive number of <unit>".
inline CLI::Validator PositiveNumberOf(std::string unit, double maximum = std::numeric_limits<double>::max()) {
    return CLI::Validator(
        [unit, maximum](std::string& text) {
            const std::optional<double> value = FiniteNumber(text);
            if (!value || *value <= 0) return "a positive number of " + unit + ", " + Got(text);
            if (*value > maximum) return "a positive number of " + unit + " up to " + Bound(maximum) + ", " + Got(text);
            return std::string();
        },
        "POSITIVE");
}

// A number from `low` to `high` inclusive: "a number of <unit> from <low> to <high>".
inline CLI::Validator NumberOfBetween(std::string unit, double low, double high) {
    return CLI::Validator(
        [unit, low, high](std::string& text) {
            const std::optional<double> value = FiniteNumber(text);
            if (value && *value >= low && *value <= high) return std::string();
            if (high == std::numeric_limits<double>::max())
                return "a number of " + unit + " from " + Bound(low) + " up, " + Got(text);
            return "a number of " + unit + " from " + Bound(low) + " to " +
                   Bound(high) + ", " + Got(text);
        },
        high == std::numeric_limits<double>::max() ? "from " + Bound(low) + " up" : Bound(low) + " to " + Bound(high));
}

// A whole number from 0 to 2^64 - 1.
inline CLI::Validator WholeNumber64() {
    return CLI::Validator(
        [](std::string& text) {
            if (WholeNumber(text)) return std::string();
            return "a whole number from 0 to " + std::to_string(std::numeric_limits<uint64_t>::max()) + ", " + Got(text);
        },
        "");
}

// Any text but the empty one: "<what>" such as "a directory".
inline CLI::Validator NotEmpty(std::string what) {
    return CLI::Validator(
        [what](std::string& text) { return text.empty() ? what + ", " + Got(text) : std::string(); }, "NOT EMPTY");
}

// Parses a program's command line: --help prints the usage (0), a bad option one line naming the
// program (2), --version the version line (0); empty when the program should run.
inline std::optional<int> ParseOrExit(CLI::App& app, int argc, char** argv, std::string_view program,
                                      const bool& version, const std::string& versionLine) {
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help() << '\n';
        return 0;
    } catch (const CLI::ParseError& e) {
        std::cerr << program << ": " << e.what() << " (see --help)\n";
        return 2;
    }
    if (version) {
        std::cout << versionLine << '\n';
        return 0;
    }
    return std::nullopt;
}

}  // namespace bh::options
