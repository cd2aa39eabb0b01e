#include "kit/Text.h"

#include <utf8proc.h>

#include <cstdlib>

namespace bh {

std::optional<std::u32string> DecodeUtf8(std::string_view text) {
    std::u32string out;
    out.reserve(text.size());
    auto* p = reinterpret_cast<const utf8proc_uint8_t*>(text.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(text.size());
    while (left > 0) {
        utf8proc_int32_t cp = 0;
        const utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0 || cp < 0) return std::nullopt;
        out.push_back(static_cast<char32_t>(cp));
        p += n;
        left -= n;
    }
    return out;
}

std::string EncodeUtf8(std::u32string_view text) {
    std::string out;
    out.reserve(text.size());
    utf8proc_uint8_t buffer[4];
    for (char32_t c : text) {
        const utf8proc_ssize_t n = utf8proc_encode_char(static_cast<utf8proc_int32_t>(c), buffer);
        out.append(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(n));
    }
    return out;
}

std::optional<std::string> NormalizeNfc(std::string_view text) {
    if (!DecodeUtf8(text)) return std::nullopt;
    if (text.empty()) return std::string();
    utf8proc_uint8_t* result = nullptr;
    const utf8proc_ssize_t n =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
                     &result, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (n < 0) {
        std::free(result);
        return std::nullopt;
    }
    std::string out(reinterpret_cast<const char*>(result), static_cast<std::size_t>(n));
    std::free(result);
    return out;
}

bool HasForbiddenCodePoints(std::u32string_view text) {
    for (char32_t c : text) {
        switch (utf8proc_category(static_cast<utf8proc_int32_t>(c))) {
            case UTF8PROC_CATEGORY_CC:
            case UTF8PROC_CATEGORY_CF:
            case UTF8PROC_CATEGORY_CS:
            case UTF8PROC_CATEGORY_CO:
            case UTF8PROC_CATEGORY_CN:
            case UTF8PROC_CATEGORY_ZL:
            case UTF8PROC_CATEGORY_ZP: return true;
            default: break;
        }
    }
    return false;
}

bool IsWhiteSpace(char32_t c) {
    return c == U' ' || c == U'\t' || c == U'\u3000' ||
           utf8proc_category(static_cast<utf8proc_int32_t>(c)) == UTF8PROC_CATEGORY_ZS;
}

namespace {
char32_t FoldAscii(char32_t c) { return c >= U'A' && c <= U'Z' ? c - U'A' + U'a' : c; }
}  // namespace

std::string FilterWords(std::string_view text, std::span<const std::u32string_view> words, char32_t replacement) {
    auto decoded = DecodeUtf8(text);
    if (!decoded) return std::string(text);
    std::u32string& line = *decoded;
    std::u32string folded = line;
    for (char32_t& c : folded) c = FoldAscii(c);
    bool changed = false;
    for (std::u32string_view word : words) {
        if (word.empty()) continue;
        for (std::size_t at = folded.find(word); at != std::u32string::npos; at = folded.find(word, at + word.size())) {
            for (std::size_t i = 0; i < word.size(); ++i) line[at + i] = replacement;
            changed = true;
        }
    }
    return changed ? EncodeUtf8(line) : std::string(text);
}

}  // namespace bh
