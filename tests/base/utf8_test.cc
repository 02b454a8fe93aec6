#include "base/utf8.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace klov {
namespace {

TEST(Utf8Test, DecodesStrictly) {
  constexpr uint32_t kUntouched = 0xFFFFFFFF;
  const struct {
    std::string text;
    std::size_t start;
    Utf8 result;
    uint32_t code_point;  // when valid
    std::size_t end;      // *pos afterwards when valid
  } kCases[] = {
      // The shortest and longest value of each length.
      {std::string("\0", 1), 0, Utf8::kValid, 0x00, 1},
      {"A", 0, Utf8::kValid, 0x41, 1},
      {"\x7F", 0, Utf8::kValid, 0x7F, 1},
      {"\xC2\x80", 0, Utf8::kValid, 0x80, 2},
      {"\xDF\xBF", 0, Utf8::kValid, 0x7FF, 2},
      {"\xE0\xA0\x80", 0, Utf8::kValid, 0x800, 3},
      {"\xEF\xBF\xBF", 0, Utf8::kValid, 0xFFFF, 3},
      {"\xF0\x90\x80\x80", 0, Utf8::kValid, 0x10000, 4},
      {"\xF4\x8F\xBF\xBF", 0, Utf8::kValid, 0x10FFFF, 4},
      // Either side of the surrogates.
      {"\xED\x9F\xBF", 0, Utf8::kValid, 0xD7FF, 3},
      {"\xEE\x80\x80", 0, Utf8::kValid, 0xE000, 3},
      // One sequence only, from where *pos stands.
      {"\xE2\x98\xBA!", 0, Utf8::kValid, 0x263A, 3},
      {"caf\xC3\xA9.bul", 3, Utf8::kValid, 0xE9, 5},
      // Overlong forms.
      {"\xC0\x80", 0, Utf8::kInvalid, 0, 0},
      {"\xC1\xBF", 0, Utf8::kInvalid, 0, 0},
      {"\xE0\x9F\xBF", 0, Utf8::kInvalid, 0, 0},
      {"\xF0\x8F\xBF\xBF", 0, Utf8::kInvalid, 0, 0},
      // Surrogates.
      {"\xED\xA0\x80", 0, Utf8::kInvalid, 0, 0},
      {"\xED\xBF\xBF", 0, Utf8::kInvalid, 0, 0},
      // Above U+10FFFF, and bytes that never lead.
      {"\xF4\x90\x80\x80", 0, Utf8::kInvalid, 0, 0},
      {"\xF5\x80\x80\x80", 0, Utf8::kInvalid, 0, 0},
      {"\xF8\x88\x80\x80\x80", 0, Utf8::kInvalid, 0, 0},
      {"\xFF", 0, Utf8::kInvalid, 0, 0},
      {"\x80", 0, Utf8::kInvalid, 0, 0},
      {"\xBF", 0, Utf8::kInvalid, 0, 0},
      // Cut off by the end of the text after right bytes.
      {"\xC2", 0, Utf8::kIncompleteEnd, 0, 0},
      {"\xE0", 0, Utf8::kIncompleteEnd, 0, 0},
      {"\xE2\x98", 0, Utf8::kIncompleteEnd, 0, 0},
      {"\xF0\x9F\x98", 0, Utf8::kIncompleteEnd, 0, 0},
      {"ok\xF4\x8F", 2, Utf8::kIncompleteEnd, 0, 0},
      // At the end too, but already wrong: invalid, not incomplete.
      {"\xE0\x80", 0, Utf8::kInvalid, 0, 0},
      {"\xED\xA0", 0, Utf8::kInvalid, 0, 0},
      {"\xF0\x8F", 0, Utf8::kInvalid, 0, 0},
      {"\xF4\x90", 0, Utf8::kInvalid, 0, 0},
      // A byte that does not continue the sequence.
      {"\xC2"
       "A",
       0, Utf8::kInvalid, 0, 0},
      {"\xE2\x98"
       "A",
       0, Utf8::kInvalid, 0, 0},
      {"\xF0\x9F\x98"
       "A",
       0, Utf8::kInvalid, 0, 0},
      {"\xE2\xC0\x80", 0, Utf8::kInvalid, 0, 0},
      {"\xC3\xC3\xA9", 0, Utf8::kInvalid, 0, 0},
  };
  for (const auto& c : kCases) {
    const std::string& text = c.text;
    std::size_t pos = c.start;
    uint32_t code_point = kUntouched;
    EXPECT_EQ(NextUtf8(text, &pos, &code_point), c.result) << text;
    if (c.result == Utf8::kValid) {
      EXPECT_EQ(code_point, c.code_point) << text;
      EXPECT_EQ(pos, c.end) << text;
    } else {
      EXPECT_EQ(code_point, kUntouched) << text;
      EXPECT_EQ(pos, c.start) << text;
    }
  }
}

TEST(Utf8Test, ControlCodePointsAreC0DelAndC1) {
  const struct {
    uint32_t code_point;
    bool control;
  } kCases[] = {
      {0x00, true}, {0x1F, true}, {0x20, false}, {0x7E, false},   {0x7F, true},
      {0x80, true}, {0x9F, true}, {0xA0, false}, {0x2400, false}, {0x10FFFF, false},
  };
  for (const auto& c : kCases)
    EXPECT_EQ(IsControlCodePoint(c.code_point), c.control) << c.code_point;
}

TEST(Utf8Test, EscapesTextForMessages) {
  const struct {
    std::string text;
    std::string shown;
  } kCases[] = {
      {"OUTBOUND.HIS", "OUTBOUND.HIS"},
      {"calls.bul", "calls.bul"},
      {"", ""},
      // A backslash is doubled, so that "\x41" in a name cannot pass for an escaped byte.
      {"a b/c\\d", "a b/c\\\\d"},
      {"a\\b", "a\\\\b"},
      {"a\\x41", "a\\\\x41"},
      // C0 controls and DEL.
      {"\x1B]0;title\x07", "\\x1B]0;title\\x07"},
      {"\x1b]0;owned\a.bul", "\\x1B]0;owned\\x07.bul"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"tab\tcr\rlf\n\x7F", "tab\\x09cr\\x0Dlf\\x0A\\x7F"},
      {"a\nb\rc\x7f", "a\\x0Ab\\x0Dc\\x7F"},
      // Valid UTF-8 stays.
      {"M\xC3\xBCller \xE2\x98\xBA", "M\xC3\xBCller \xE2\x98\xBA"},
      {"dir/caf\xc3\xa9.bul", "dir/caf\xc3\xa9.bul"},
      {"\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80"},
      // C1 controls as UTF-8: every byte of the sequence; U+00A0 is no control.
      {"csi\xC2\x9B"
       "2J",
       "csi\\xC2\\x9B2J"},
      {"\xc2\x9b"
       "31m",
       "\\xC2\\x9B31m"},
      {"\xC2\x80\xC2\x9F\xC2\xA0", "\\xC2\\x80\\xC2\\x9F\xC2\xA0"},
      // Bytes that are not UTF-8, one by one: an 8-bit CSI, Latin-1, cut off, overlong,
      // a surrogate.
      {"\x9b"
       "31m",
       "\\x9B31m"},
      {"raw\x9B\xFF", "raw\\x9B\\xFF"},
      {"caf\xe9", "caf\\xE9"},
      {"cut\xE2\x98", "cut\\xE2\\x98"},
      {"\xC0\xAF", "\\xC0\\xAF"},
      {"\xED\xA0\x80", "\\xED\\xA0\\x80"},
      {"\xE2\x98"
       "A",
       "\\xE2\\x98A"},
  };
  for (const auto& c : kCases) EXPECT_EQ(EscapedText(c.text), c.shown) << c.text;
}

}  // namespace
}  // namespace klov
