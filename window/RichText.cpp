/*
 * Reads markup in one pass over the bytes: plain characters gather in a buffer, and a tag, a line
 * break or the end of the text turns the buffer into a run with the style then in force. Colour
 * and size each have a stack whose first entry is the caller's base value, and bold is a depth
 * count, so tags of different kinds may close in any order. A tag that does not parse stays as
 * text. Stripping reuses the same parse, so it removes exactly the tags that drawing would.
 */
#include "window/RichText.h"

#include <array>
#include <charconv>
#include <utility>

namespace bh::window {

namespace {

struct NamedColor {
    std::string_view name;
    uint32_t rgba;
};

// The colour names of the rich-text markup the game's labels are written in.
constexpr std::array<NamedColor, 19> NAMED_COLORS{{
    {"aqua", 0x00FFFFFF},   {"black", 0x000000FF},     {"blue", 0x0000FFFF},    {"brown", 0xA52A2AFF},
    {"cyan", 0x00FFFFFF},   {"darkblue", 0x0000A0FF},  {"fuchsia", 0xFF00FFFF}, {"green", 0x008000FF},
    {"grey", 0x808080FF},   {"lightblue", 0xADD8E6FF}, {"lime", 0x00FF00FF},    {"magenta", 0xFF00FFFF},
    {"maroon", 0x800000FF}, {"navy", 0x000080FF},      {"orange", 0xFFA500FF},  {"purple", 0x800080FF},
    {"red", 0xFF0000FF},    {"white", 0xFFFFFFFF},     {"yellow", 0xFFFF00FF},
}};

// Unpacks 0xRRGGBBAA, red in the top byte: 0xFFA500FF becomes 1, 0.647, 0, 1.
Color FromRgba(uint32_t v) {
    return {static_cast<float>((v >> 24) & 0xFF) / 255.0f, static_cast<float>((v >> 16) & 0xFF) / 255.0f,
            static_cast<float>((v >> 8) & 0xFF) / 255.0f, static_cast<float>(v & 0xFF) / 255.0f};
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// One tag at the start of `rest` ("<...>"), or nothing when it is not a tag we know.
struct Tag {
    enum class Kind { Color, EndColor, Size, EndSize, Bold, EndBold } kind;
    Color color{};
    int32_t size = 0;
    std::size_t length = 0;
};

// The text passed in must begin with '<'; the body is what lies between it and the next '>'. Tag
// words are matched by exact case, colour names are not. When nothing is returned, the caller
// shows the '<' as text and reads on from the next character.
std::optional<Tag> ReadTag(std::string_view rest) {
    const std::size_t close = rest.find('>');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view body = rest.substr(1, close - 1);
    Tag tag{Tag::Kind::EndColor, {}, 0, close + 1};
    if (body == "/color") return tag;
    if (body == "/size") return tag.kind = Tag::Kind::EndSize, tag;
    if (body == "b") return tag.kind = Tag::Kind::Bold, tag;
    if (body == "/b") return tag.kind = Tag::Kind::EndBold, tag;
    if (body.starts_with("color=")) {
        std::string_view value = body.substr(6);
        // Quotes come off only as a matching pair, so "red" and 'red' both read as red.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        const std::optional<Color> color = ParseRichColor(value);
        if (!color) return std::nullopt;
        tag.kind = Tag::Kind::Color;
        tag.color = *color;
        return tag;
    }
    if (body.starts_with("size=")) {
        const std::string_view value = body.substr(5);
        int32_t size = 0;
        const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), size);
        // The whole value must be a number from 1 to 400: 20px stops at the p and is refused.
        if (ec != std::errc() || end != value.data() + value.size() || size <= 0 || size > 400)
            return std::nullopt;
        tag.kind = Tag::Kind::Size;
        tag.size = size;
        return tag;
    }
    return std::nullopt;
}

}  // namespace

std::optional<Color> ParseRichColor(std::string_view value) {
    if (value.empty()) return std::nullopt;
    if (value.front() != '#') {
        for (const NamedColor& c : NAMED_COLORS)
            if (EqualsIgnoreCase(c.name, value)) return FromRgba(c.rgba);
        return std::nullopt;
    }
    const std::string_view hex = value.substr(1);
    if (hex.size() != 3 && hex.size() != 6 && hex.size() != 8) return std::nullopt;
    uint32_t v = 0;
    const auto [end, ec] = std::from_chars(hex.data(), hex.data() + hex.size(), v, 16);
    if (ec != std::errc() || end != hex.data() + hex.size()) return std::nullopt;
    if (hex.size() == 3) {
        const uint32_t r = (v >> 8) & 0xF, g = (v >> 4) & 0xF, b = v & 0xF;
        // A 4-bit digit times 17 doubles it: #F80 has digits 15, 8 and 0, giving 255, 136, 0 and v
        // = 0xFF8800FF.
        v = (r * 17) << 24 | (g * 17) << 16 | (b * 17) << 8 | 0xFF;
    } else if (hex.size() == 6) {
        v = v << 8 | 0xFF;
    }
    return FromRgba(v);
}

std::vector<TextLine> ParseRichText(std::string_view text, Color baseColor, int32_t baseSize) {
    std::vector<TextLine> lines(1);
    std::vector<Color> colors{baseColor};
    std::vector<int32_t> sizes{baseSize};
    int32_t boldDepth = 0;
    std::string pending;
    // Closes the run in progress with the style on top of the stacks, so it must run before a tag
    // changes them. Neighbours of equal style are joined: a bold tag opened and closed with
    // nothing inside leaves one run, not two.
    auto flush = [&] {
        if (pending.empty()) return;
        std::vector<TextRun>& runs = lines.back().runs;
        const TextRun run{std::move(pending), colors.back(), sizes.back(), boldDepth > 0};
        if (!runs.empty() && runs.back().color == run.color && runs.back().size == run.size &&
            runs.back().bold == run.bold)
            runs.back().text += run.text;
        else
            runs.push_back(run);
        // The string was moved from, so its content is unspecified until cleared.
        pending.clear();
    };
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\n') {
            flush();
            lines.emplace_back();
            ++i;
            continue;
        }
        if (c == '\r') {
            ++i;
            continue;
        }
        if (c == '<') {
            if (const std::optional<Tag> tag = ReadTag(text.substr(i))) {
                flush();
                switch (tag->kind) {
                    case Tag::Kind::Color:
                        colors.push_back(tag->color);
                        break;
                    case Tag::Kind::EndColor:
                        // The base colour stays, so a stray closing tag changes nothing, though it
                        // is still left out of the text.
                        if (colors.size() > 1) colors.pop_back();
                        break;
                    case Tag::Kind::Size:
                        sizes.push_back(tag->size);
                        break;
                    case Tag::Kind::EndSize:
                        if (sizes.size() > 1) sizes.pop_back();
                        break;
                    case Tag::Kind::Bold:
                        ++boldDepth;
                        break;
                    case Tag::Kind::EndBold:
                        if (boldDepth > 0) --boldDepth;
                        break;
                }
                i += tag->length;
                continue;
            }
        }
        pending += c;
        ++i;
    }
    flush();
    return lines;
}

std::string StripRichText(std::string_view text) {
    std::string out;
    for (const TextLine& line : ParseRichText(text, Color::White(), 1)) {
        for (const TextRun& run : line.runs) out += run.text;
        out += '\n';
    }
    // The parse returns at least one line, and each added a break; the last one goes, so a label
    // of two lines keeps one break.
    if (!out.empty()) out.pop_back();
    return out;
}

}  // namespace bh::window
