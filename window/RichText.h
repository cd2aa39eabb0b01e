// Rich-text markup of the game's labels, as the window draws them: `<color=name>` and
// `<color=#RRGGBB[AA]>` ... `</color>`, `<size=N>` ... `</size>`, `<b>` ... `</b>` and line breaks.
// Parsing turns a label into lines of runs with one colour and size each; tags nest, a closing tag
// returns to the enclosing value, and anything that is not a known tag is shown as it stands.
// It measures and draws nothing (TextCache does).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/Math.h"

namespace bh::window {

struct TextRun {
    std::string text;  // UTF-8, no line break
    Color color;
    int32_t size = 0;
    bool bold = false;
    friend bool operator==(const TextRun&, const TextRun&) = default;
};

struct TextLine {
    std::vector<TextRun> runs;  // empty for an empty line
};

// A colour by the names rich text knows (yellow, red, lime ...) or as #RGB, #RRGGBB or #RRGGBBAA.
std::optional<Color> ParseRichColor(std::string_view value);

// Splits `text` into lines at '\n' and into runs at every tag. Runs start in `baseColor`/`baseSize`.
std::vector<TextLine> ParseRichText(std::string_view text, Color baseColor, int32_t baseSize);

// The text without its tags (what a player reads).
std::string StripRichText(std::string_view text);

}  // namespace bh::window
