// Unicode text checks of the backend service over utf8proc: UTF-8 decoding, NFC normalisation,
// code point counts, control characters, and the chat word filter. Owns no limits; the service
// decides what length or which words count.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace bh {

// Code points of valid UTF-8; empty optional for anything else (overlong forms, surrogates...).
std::optional<std::u32string> DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view text);
// The NFC form of valid UTF-8; empty optional when the text is not valid UTF-8.
std::optional<std::string> NormalizeNfc(std::string_view text);
// Control, format, surrogate, private-use or unassigned code points (what a name or line may not hold).
bool HasForbiddenCodePoints(std::u32string_view text);
bool IsWhiteSpace(char32_t c);
// Every occurrence of a word of `words` (compared ignoring ASCII case, words given in lower case)
// has each of its code points replaced by `replacement`. `text` must be valid UTF-8.
std::string FilterWords(std::string_view text, std::span<const std::u32string_view> words, char32_t replacement);

}  // namespace bh
