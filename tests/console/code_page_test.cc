#include "console/code_page.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/utf8.h"
#include "console/cp437.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

// The code points of a UTF-8 text, in order.
std::u32string CodePoints(std::string_view utf8) {
  std::u32string points;
  for (std::size_t pos = 0; pos < utf8.size();) {
    uint32_t code_point = 0;
    if (NextUtf8(utf8, &pos, &code_point) != Utf8::kValid) return U"(malformed)";
    points.push_back(code_point);
  }
  return points;
}

// The tables against the host's iconv, byte for byte: each charset's 256 bytes (less those
// it leaves unassigned) read by iconv must give the code points the table gives. iconv's
// tables come from the same mapping files, kept apart from this program's.
TEST(CodePageTest, TablesMatchIconv) {
  const struct {
    Charset charset;
    const char* iconv_name;
  } kCharsets[] = {{Charset::kCp437, "CP437"},
                   {Charset::kCp866, "CP866"},
                   {Charset::kKoi8r, "KOI8-R"},
                   {Charset::kCp1251, "CP1251"},
                   {Charset::kLatin1, "ISO-8859-1"}};
  testing_support::TempDir dir;
  if (std::system("iconv --version > /dev/null 2>&1") != 0) GTEST_SKIP() << "no iconv";
  for (const auto& c : kCharsets) {
    SCOPED_TRACE(c.iconv_name);
    std::string bytes;
    std::u32string expected;
    for (int b = 0; b < 256; ++b) {
      uint32_t code_point = 0;
      if (!CharsetCodePoint(c.charset, static_cast<uint8_t>(b), &code_point)) continue;
      bytes.push_back(static_cast<char>(b));
      expected.push_back(code_point);
    }
    const std::string in = dir.Write("in", bytes);
    const std::string out = dir.PathOf("out");
    const std::string command =
        std::string("iconv -f ") + c.iconv_name + " -t UTF-8 '" + in + "' > '" + out + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::u32string got = CodePoints(testing_support::ReadWholeFile(out));
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i], expected[i]) << "byte " << static_cast<int>(static_cast<uint8_t>(bytes[i]));
    }
  }
  // Windows-1251 leaves 0x98 unassigned, and iconv refuses it too.
  uint32_t code_point = 0;
  EXPECT_FALSE(CharsetCodePoint(Charset::kCp1251, 0x98, &code_point));
  const std::string in = dir.Write("in", "\x98");
  EXPECT_NE(std::system(("iconv -f CP1251 -t UTF-8 '" + in + "' > /dev/null 2>&1").c_str()), 0);
}

// Code page 866 on the screen: the lower half and the box drawing are code page 437's, the
// rest the Cyrillic letters and signs; every glyph is one character and leads back to its
// byte.
TEST(CodePageTest, Cp866Glyphs) {
  for (int b = 0; b < 256; ++b) {
    const uint8_t byte = static_cast<uint8_t>(b);
    if (b < 0x80 || (b >= 0xB0 && b < 0xE0)) {
      EXPECT_EQ(CodePageGlyph(Charset::kCp866, byte), Cp437Glyph(byte)) << b;
    }
    const std::u32string glyph = CodePoints(CodePageGlyph(Charset::kCp866, byte));
    ASSERT_EQ(glyph.size(), 1u) << b;
    uint8_t found = 0;
    if (b == 0) {
      EXPECT_EQ(glyph[0], U' ');  // 0x00 shows as a blank; the blank's byte is 0x20
      continue;
    }
    EXPECT_TRUE(CodePageByteOf(Charset::kCp866, glyph[0], &found)) << b;
    EXPECT_EQ(found, byte);
  }
  const struct {
    uint8_t byte;
    const char* glyph;
  } kCases[] = {{0x80, "А"}, {0x9F, "Я"}, {0xA0, "а"}, {0xAF, "п"}, {0xE0, "р"}, {0xEF, "я"},
                {0xF0, "Ё"}, {0xF1, "ё"}, {0xC4, "─"}, {0xFC, "№"}, {0xFE, "■"}, {0xFF, "\u00A0"}};
  for (const auto& c : kCases) EXPECT_EQ(CodePageGlyph(Charset::kCp866, c.byte), c.glyph);
  uint8_t byte = 0;
  EXPECT_FALSE(CodePageByteOf(Charset::kCp866, 0x00E9, &byte));  // é: only in code page 437
  EXPECT_TRUE(CodePageByteOf(Charset::kCp437, 0x00E9, &byte));
  EXPECT_EQ(byte, 0x82);
  EXPECT_FALSE(CodePageByteOf(Charset::kCp437, 0x0416, &byte));  // Ж: only in code page 866
}

TEST(CodePageTest, NamesAndFonts) {
  for (Charset c :
       {Charset::kCp437, Charset::kCp866, Charset::kKoi8r, Charset::kCp1251, Charset::kLatin1}) {
    Charset parsed = Charset::kLatin1;
    EXPECT_TRUE(ParseCharset(CharsetName(c), &parsed)) << CharsetName(c);
    EXPECT_EQ(parsed, c);
  }
  Charset parsed = Charset::kCp437;
  for (const char* bad : {"", "CP866", "koi8r", "utf-8", "cp850", "keep"}) {
    EXPECT_FALSE(ParseCharset(bad, &parsed)) << bad;
  }
  EXPECT_TRUE(IsBulletinCodePage(Charset::kCp866));
  EXPECT_FALSE(IsBulletinCodePage(Charset::kKoi8r));
  EXPECT_EQ(SauceFontName(Charset::kCp866), "IBM VGA 866");
  EXPECT_EQ(SauceFontName(Charset::kCp437), "");
}

}  // namespace
}  // namespace klov
