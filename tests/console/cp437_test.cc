#include "console/cp437.h"

#include <cstdint>
#include <set>
#include <string_view>

#include <gtest/gtest.h>

namespace klov {
namespace {

// True when the bytes are one or more whole UTF-8 sequences of valid scalar values.
bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t extra = 0;
    uint32_t code = 0;
    if (lead < 0x80) {
      code = lead;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      extra = 1, code = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, code = lead & 0x0Fu;
    } else {
      return false;  // no glyph of the page needs four bytes
    }
    if (i + extra >= text.size()) return false;
    for (std::size_t k = 1; k <= extra; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0u) != 0x80u) return false;
      code = (code << 6) | (next & 0x3Fu);
    }
    if ((extra == 2 && code < 0x800) || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += extra + 1;
  }
  return !text.empty();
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
    EXPECT_TRUE(IsUtf8(glyph)) << byte;
    // 0x00 and 0x20 both show as a space; every other glyph appears once.
    if (byte != 0x20) {
      EXPECT_TRUE(seen.insert(glyph).second) << byte;
    }
  }
}

}  // namespace
}  // namespace klov
