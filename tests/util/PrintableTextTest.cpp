// Outside text quoted in messages: control characters and bytes that are not UTF-8 escaped, cuts
// between characters, and the places that quote a file's keys or a server's texts using it.
#include "kit/PrintableText.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/Backend.h"
#include "kit/Text.h"
#include "kit/JsonText.h"

namespace bh {
namespace {

// One message line: valid UTF-8, no control character of any kind.
void ExpectOneCleanLine(const std::string& line, const std::string& what) {
    EXPECT_TRUE(DecodeUtf8(line).has_value()) << what << ": " << line;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const auto byte = static_cast<unsigned char>(line[i]);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << what << ": byte " << int(byte) << " at " << i;
        EXPECT_FALSE(byte == 0xC2 && i + 1 < line.size() && static_cast<unsigned char>(line[i + 1]) < 0xA0)
            << what << ": a C1 control at " << i;
    }
}

TEST(PrintableTextTest, ControlsAndBytesThatAreNotUtf8AreEscaped) {
    const struct {
        std::string_view in;
        std::string_view out;
    } cases[] = {
        {"plain words", "plain words"},
        {"한글 그대로 ✓ 🐙", "한글 그대로 ✓ 🐙"},
        {"line\nforged: line\r\n", "line\\x0aforged: line\\x0d\\x0a"},
        {"\x1b]0;title\x07\x1b[31m", "\\x1b]0;title\\x07\\x1b[31m"},
        {std::string_view("a\0b", 3), "a\\x00b"},
        {"\b\t\x7f", "\\x08\\x09\\x7f"},
        {"\xc2\x9b" "2J \xc2\x85", "\\u009b2J \\u0085"},   // C1: CSI and NEL
        {"\xc2\xa0", "\xc2\xa0"},                          // U+00A0 is printable
        {"\xff\xfe", "\\xff\\xfe"},
        {"\xc0\xaf", "\\xc0\\xaf"},                        // an overlong '/'
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},               // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},      // above U+10FFFF
        {"cut \xea\xb0", "cut \\xea\\xb0"},                // a character left unfinished
        {"\xe2\x82\xac\x80", "\xe2\x82\xac\\x80"},         // a stray continuation byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(text::Printable(c.in), c.out) << c.out;
        ExpectOneCleanLine(text::Printable(c.in), std::string(c.out));
    }
}

TEST(PrintableTextTest, CutsFallBetweenCharacters) {
    const std::string korean = "가나다";  // three bytes each
    const struct {
        std::size_t limit;
        std::string_view kept;
    } cases[] = {{9, "가나다"}, {8, "가나"}, {6, "가나"}, {5, "가"}, {3, "가"}, {2, ""}, {0, ""}};
    for (const auto& c : cases) EXPECT_EQ(text::CutAtCharacter(korean, c.limit), c.kept) << c.limit;
    EXPECT_EQ(text::CutAtCharacter("a🐙", 4), "a");  // a four-byte character
    EXPECT_EQ(text::CutAtCharacter("\x80\x80\x80\x80\x80\x80", 4), "\x80\x80\x80\x80");  // not UTF-8: at the limit
    EXPECT_EQ(text::Printable(korean, 7), "가나...");
    EXPECT_EQ(text::Printable("a\nb", 2), "a\\x0a...");
}

// Keys of a file being read (an import, the settings file, a cloud copy, a server's answer) are
// quoted in the parse error: a key holding terminal controls, and one long enough to be cut.
TEST(PrintableTextTest, JsonMessagesQuoteKeysAndValuesEscapedAndWhole) {
    const std::string longKorean = [] {
        std::string key;
        for (int i = 0; i < 40; ++i) key += "골";
        return key;
    }();
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"terminal controls in a key", R"({"\u001b]0;pwned\u0007\n\b\u007f\u009b": 1e999})"},
        {"a break in a nested key", R"({"a": {"x\ny": [1, 2, }})"},
        {"a long Korean key", R"({")" + longKorean + R"(": 1e999})"},
        {"a long Korean key, nested", R"({")" + longKorean + R"(": [[[1e999]]]})"},
        {"raw controls in a text", "{\"a\": \"\x1b[2J\n\x07"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(jsontext::Parse(c.text, error).has_value()) << c.what;
        ASSERT_FALSE(error.empty()) << c.what;
        ExpectOneCleanLine(error, c.what);
    }
    std::string error;
    jsontext::Parse(R"({"\u001b]0;pwned\u0007": 1e999})", error);
    EXPECT_NE(error.find("key \"\\x1b]0;pwned\\x07\""), std::string::npos) << error;

    for (std::size_t limit = 0; limit < 64; ++limit) {
        const std::string brief = jsontext::Brief(nlohmann::json(longKorean + "\u007f\u009b"), limit);
        ExpectOneCleanLine(brief, "Brief cut at " + std::to_string(limit));
    }
    ExpectOneCleanLine(jsontext::Brief(nlohmann::json("\u007f\u009b")), "Brief of DEL and CSI");
}

TEST(PrintableTextTest, AServersTextsReachTheLogOnOneLine) {
    const std::string hostile = "refused\n2031-01-01 00:00:00 [error] forged line\x1b[2J\r\xc2\x9b";
    const BackendReturnObject result("500", "Internal\nError", hostile, nlohmann::json{{"note", hostile}}, "");
    ExpectOneCleanLine(result.ToString(), "BackendReturnObject");
    EXPECT_NE(result.ToString().find("refused\\x0a2031"), std::string::npos) << result.ToString();
    const ErrorInfo error{ErrorCategory::Exception, hostile};
    ExpectOneCleanLine(error.ToString(), "ErrorInfo");
}

}  // namespace
}  // namespace bh
