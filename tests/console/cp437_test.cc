#include "console/cp437.h"

#include <cstdint>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

#include "base/utf8.h"

namespace klov {
namespace {

// True when the bytes are exactly one valid UTF-8 sequence: one character.
bool IsOneCharacter(std::string_view text, uint32_t* code_point) {
  std::size_t pos = 0;
  return !text.empty() && NextUtf8(text, &pos, code_point) == Utf8::kValid && pos == text.size();
}

TEST(Cp437Test, KnownGlyphs) {
  const struct {
    uint8_t byte;
    const char* glyph;
  } kCases[] = {
      {0x00, " "},      {0x01, "\u263A"}, {0x1F, "\u25BC"}, {0x20, " "},
      {0x41, "A"},      {0x7F, "\u2302"}, {0x82, "\u00E9"}, {0xB3, "\u2502"},
      {0xC4, "\u2500"}, {0xFA, "\u00B7"}, {0xFE, "\u25A0"}, {0xFF, "\u00A0"},
  };
  for (const auto& c : kCases) EXPECT_EQ(Cp437Glyph(c.byte), c.glyph) << int{c.byte};
}

TEST(Cp437Test, EveryByteHasItsOwnValidGlyph) {
  std::set<std::string_view> seen;
  for (int byte = 0; byte < 256; ++byte) {
    std::string_view glyph = Cp437Glyph(static_cast<uint8_t>(byte));
    uint32_t code_point = 0;
    EXPECT_TRUE(IsOneCharacter(glyph, &code_point)) << byte;
    // 0x00 and 0x20 both show as a space; every other glyph appears once.
    if (byte != 0x20) {
      EXPECT_TRUE(seen.insert(glyph).second) << byte;
    }
  }
}

// Every byte but 0x00 is found again from its glyph's code point.
TEST(Cp437Test, ByteOfGlyphIsTheByte) {
  for (int byte = 1; byte < 256; ++byte) {
    uint32_t code_point = 0;
    ASSERT_TRUE(IsOneCharacter(Cp437Glyph(static_cast<uint8_t>(byte)), &code_point)) << byte;
    uint8_t found = 0;
    EXPECT_TRUE(Cp437ByteOf(code_point, &found)) << byte;
    EXPECT_EQ(found, byte);
  }
}

TEST(Cp437Test, ByteOfCodePointWithoutGlyph) {
  const uint32_t kNone[] = {0x00, 0x0D, 0x7F, 0x80, 0x2400, 0x20AC, 0x1F600, 0x10FFFF};
  for (uint32_t code_point : kNone) {
    uint8_t byte = 0x55;
    EXPECT_FALSE(Cp437ByteOf(code_point, &byte)) << code_point;
    EXPECT_EQ(byte, 0x55) << code_point;
  }
}

}  // namespace
}  // namespace klov
