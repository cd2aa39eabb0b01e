// Text from outside the program (a file, a server's answer, a typed option, a JSON key) made fit
// to quote in one line of a message or the log: control characters (C0, DEL, C1) and bytes that
// are not UTF-8 are written as escapes, so that quoted text can neither break the line nor steer
// a terminal, and a text cut short is cut between characters. Owns no quoting style: the caller
// puts its own quotes around the result. Header only, for the game, the platform and the service.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace bh::text {

namespace detail {

inline bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of `text` (no overlong forms, no
// surrogates, nothing above U+10FFFF); 0 when there is none.
inline std::size_t SequenceLength(std::string_view text) {
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = at(0);
    if (lead < 0x80) return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;  // the allowed range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead == 0xE0) length = 3, low = 0xA0;
    else if (lead == 0xED) length = 3, high = 0x9F;
    else if (lead >= 0xE1 && lead <= 0xEF) length = 3;
    else if (lead == 0xF0) length = 4, low = 0x90;
    else if (lead >= 0xF1 && lead <= 0xF3) length = 4;
    else if (lead == 0xF4) length = 4, high = 0x8F;
    else return 0;
    if (text.size() < length || at(1) < low || at(1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (!IsContinuation(at(i))) return 0;
    return length;
}

inline void AppendHex(std::string& out, const char* prefix, unsigned value, int digits) {
    constexpr char HEX[] = "0123456789abcdef";
    out += prefix;
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) out += HEX[(value >> shift) & 0xf];
}

}  // namespace detail

// The longest start of `text` of at most `limit` bytes that does not end inside a UTF-8 character.
inline std::string_view CutAtCharacter(std::string_view text, std::size_t limit) {
    if (text.size() <= limit) return text;
    std::size_t cut = limit;
    // A character is at most four bytes: further back than three the text is not UTF-8 anyway.
    for (int back = 0; back < 3 && cut > 0 && detail::IsContinuation(static_cast<unsigned char>(text[cut])); ++back) --cut;
    if (detail::IsContinuation(static_cast<unsigned char>(text[cut]))) cut = limit;
    return text.substr(0, cut);
}

// `text` fit for one message line: C0 controls and DEL as \xNN (a line break is "\x0a"), C1
// controls as \uNNNN, each byte that is not part of well-formed UTF-8 as \xNN; everything else as
// it is. Beyond `limit` bytes of `text` it is cut between characters and "..." follows.
inline std::string Printable(std::string_view text, std::size_t limit = std::string_view::npos) {
    const std::string_view kept = CutAtCharacter(text, limit);
    std::string out;
    out.reserve(kept.size() + 8);
    for (std::size_t i = 0; i < kept.size();) {
        const auto byte = static_cast<unsigned char>(kept[i]);
        const std::size_t length = detail::SequenceLength(kept.substr(i));
        if (length == 0 || byte < 0x20 || byte == 0x7f) {
            detail::AppendHex(out, "\\x", byte, 2);
            ++i;
        } else if (byte == 0xC2 && static_cast<unsigned char>(kept[i + 1]) < 0xA0) {  // U+0080 to U+009F
            detail::AppendHex(out, "\\u00", static_cast<unsigned char>(kept[i + 1]), 2);
            i += 2;
        } else {
            out.append(kept, i, length);
            i += length;
        }
    }
    if (kept.size() < text.size()) out += "...";
    return out;
}

}  // namespace bh::text
