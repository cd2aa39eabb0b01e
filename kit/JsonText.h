// Reading and writing JSON texts that come from outside the program (the cloud copy, the backend's
// answers) without an exception ever leaving the reader. Parsing refuses what is not JSON, a number
// no double can hold (1e999) and nesting deeper than a bound, and says what and where: the key
// being read when the fault was met ("key \"gold\" holds a number out of range: ...") and the
// library's line and column.
// Writing replaces bytes that are not UTF-8 instead of throwing. What the values mean, and whether
// they are of the right type, is the caller's to check. Header only, for the game and the service.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "kit/PrintableText.h"

namespace bh::jsontext {

// Deeper than any text this system writes or reads; bounds the work of everything that walks a value.
inline constexpr int MAX_DEPTH = 64;

namespace detail {

// The path of the value being parsed, kept from the parser's events: "gold", "upgradeLevel[2]".
class PathTracker {
public:
    bool OnEvent(int depth, nlohmann::json::parse_event_t event, const nlohmann::json& parsed) {
        using Event = nlohmann::json::parse_event_t;
        switch (event) {
            case Event::object_start: frames.push_back({false, {}, 0}); break;
            case Event::array_start: frames.push_back({true, {}, 0}); break;
            case Event::key:
                if (!frames.empty() && parsed.is_string()) frames.back().key = parsed.get_ref<const std::string&>();
                break;
            case Event::object_end:
            case Event::array_end:
                if (!frames.empty()) frames.pop_back();
                Completed();
                break;
            case Event::value: Completed(); break;
        }
        if (depth > MAX_DEPTH && !tooDeep) {
            tooDeep = true;
            deepPath = Path();
        }
        return !tooDeep;  // a value past the bound is not kept
    }

    std::string Path() const {
        std::string path;
        for (const Frame& f : frames) {
            if (f.array) {
                path += "[" + std::to_string(f.count) + "]";
            } else if (!f.key.empty()) {
                if (!path.empty()) path += '.';
                path += f.key;
            }
        }
        return path;
    }

    bool tooDeep = false;
    std::string deepPath;

private:
    struct Frame {
        bool array;
        std::string key;      // objects: the member whose value is being read
        std::size_t count;    // arrays: the elements read so far
    };
    // A value was read whole: an array counts it, an object is between members again.
    void Completed() {
        if (frames.empty()) return;
        if (frames.back().array) ++frames.back().count;
        else frames.back().key.clear();
    }
    std::vector<Frame> frames;
};

// The library's message without its "[json.exception.kind.nnn] " prefix, made safe to print: the
// piece of input it quotes may hold control characters or bytes that are not UTF-8, and can be as
// long as the input (an unterminated text).
inline std::string Reason(const nlohmann::json::exception& e) {
    std::string_view what = e.what();
    if (what.starts_with("[json.exception.")) {
        const std::size_t end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return text::Printable(what, 200);
}

// Where a fault was met: "key \"gold\"", "key \"upgradeLevel[2]\"", "the value at [0][1]". The keys
// are the input's own: escaped and cut as any quoted outside text.
inline std::string Place(const std::string& path) {
    const std::string shown = text::Printable(path, 48);
    return path.starts_with('[') ? "the value at " + shown : "key \"" + shown + "\"";
}

}  // namespace detail

// The value of the whole `text`; nullopt with `error` set when it is not JSON, holds a number out
// of range or nests deeper than MAX_DEPTH. Never throws.
inline std::optional<nlohmann::json> Parse(std::string_view text, std::string& error) {
    using nlohmann::json;
    detail::PathTracker tracker;
    json value;
    try {
        value = json::parse(
            text, [&tracker](int depth, json::parse_event_t event, json& parsed) { return tracker.OnEvent(depth, event, parsed); },
            false);
    } catch (...) {
        // The parser reports through the discarded value; only a failed allocation lands here.
        error = "the text could not be read (out of memory)";
        return std::nullopt;
    }
    if (tracker.tooDeep) {
        error = (tracker.deepPath.empty() ? std::string("the text") : detail::Place(tracker.deepPath)) +
                " nests deeper than " + std::to_string(MAX_DEPTH) + " levels";
        return std::nullopt;
    }
    if (!value.is_discarded()) return value;

    // Parsed once more only to learn why, with the path where the first pass stopped.
    const std::string path = tracker.Path();
    try {
        const json again = json::parse(text);
        (void)again;
        error = "not JSON";
    } catch (const json::out_of_range& e) {
        error = (path.empty() ? std::string("the text") : detail::Place(path)) + " holds a number out of range: " +
                detail::Reason(e);
    } catch (const json::parse_error& e) {
        error = "not JSON" + (path.empty() ? std::string() : " (in " + detail::Place(path) + ")") + ": " + detail::Reason(e);
    } catch (const json::exception& e) {
        error = "not JSON: " + detail::Reason(e);
    } catch (...) {
        error = "the text could not be read (out of memory)";
    }
    return std::nullopt;
}

// The text of `value`; bytes that are not UTF-8 become U+FFFD instead of throwing.
inline std::string Dump(const nlohmann::json& value, int indent = -1) {
    return value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace);
}

// A short form of `value` for a message: its text, cut between characters after at most `limit`
// bytes, with what JSON leaves as it is (DEL, C1 controls) escaped too.
inline std::string Brief(const nlohmann::json& value, std::size_t limit = 60) {
    return text::Printable(Dump(value), limit);
}

}  // namespace bh::jsontext
