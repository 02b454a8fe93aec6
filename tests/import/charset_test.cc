// The charset step of klov-hist's texts: UTF-8 and the legacy charsets into the bulletin's
// code page, for each pair of charsets that a Russian or a western node meets.
#include "import/charset.h"

#include <string>

#include <gtest/gtest.h>

#include "import/text.h"

namespace klov {
namespace {

TextCharsets Charsets(const char* code_page, const char* legacy) {
  TextCharsets charsets;
  EXPECT_TRUE(ParseBulletinCharset(code_page, &charsets)) << code_page;
  if (legacy != nullptr) {
    EXPECT_TRUE(ParseLegacyCharset(legacy, &charsets)) << legacy;
  }
  return charsets;
}

// "Москва" in each charset, as the mapping files give it.
constexpr char kMoscowUtf8[] = "\xD0\x9C\xD0\xBE\xD1\x81\xD0\xBA\xD0\xB2\xD0\xB0";
constexpr char kMoscowCp866[] = "\x8C\xAE\xE1\xAA\xA2\xA0";
constexpr char kMoscowKoi8r[] = "\xED\xCF\xD3\xCB\xD7\xC1";
constexpr char kMoscowCp1251[] = "\xCC\xEE\xF1\xEA\xE2\xE0";

TEST(ImportCharsetTest, TextsPerCharsetPair) {
  const struct {
    const char* code_page;  // --charset
    const char* legacy;     // --legacy-charset, or none
    std::string raw;
    std::string text;
  } cases[] = {
      // UTF-8 into code page 866: Cyrillic, Ё and ё, box drawing, a character without a glyph.
      {"cp866", nullptr, std::string("SYS ") + kMoscowUtf8, std::string("SYS ") + kMoscowCp866},
      {"cp866", nullptr, "\xD0\x81\xD0\xBB\xD0\xBA\xD0\xB0 \xD1\x91\xD0\xB6",
       "\xF0\xAB\xAA\xA0 \xF1\xA6"},                                               // Ёлка ёж
      {"cp866", nullptr, "\xE2\x94\x80\xE2\x94\x82\xE2\x95\xAC", "\xC4\xB3\xCE"},  // ─│╬
      {"cp866", nullptr, "\xE2\x84\x96 5", "\xFC 5"},  // №: only in 866
      {"cp866", nullptr, "\xE2\x82\xAC 5", "? 5"},     // €: no glyph
      {"cp866", nullptr, "K\xC3\xB6ln", "K?ln"},       // ö: only in 437
      // UTF-8 into code page 437, as before: no Cyrillic letter, the same box drawing.
      {"cp437", nullptr, kMoscowUtf8, "??????"},
      {"cp437", nullptr, "K\xC3\xB6ln", "K\x94ln"},
      {"cp437", nullptr, "\xE2\x94\x80\xE2\x94\x82\xE2\x95\xAC", "\xC4\xB3\xCE"},
      // Not UTF-8, without --legacy-charset: the bytes stay.
      {"cp866", nullptr, kMoscowKoi8r, kMoscowKoi8r},
      {"cp437", nullptr, kMoscowCp866, kMoscowCp866},
      // KOI8-R and Windows-1251 bytes into code page 866 (and into 437, which lacks them).
      {"cp866", "koi8-r", kMoscowKoi8r, kMoscowCp866},
      {"cp866", "koi8-r", "\xB3\xA3 \x80\x81\xBE", "\xF0\xF1 \xC4\xB3\xCE"},  // Ёё ─│╬
      {"cp866", "koi8-r", "\xBF", "?"},                                       // ©
      {"cp437", "koi8-r", kMoscowKoi8r, "??????"},
      {"cp866", "cp1251", kMoscowCp1251, kMoscowCp866},
      {"cp866", "cp1251", "\xA8\xB8 \xB9", "\xF0\xF1 \xFC"},  // Ёё №
      {"cp866", "cp1251", "\x98\x88", "??"},                  // unassigned; €
      // Code page 866 bytes: kept as they are under cp866, letters lost under cp437.
      {"cp866", "cp866", kMoscowCp866, kMoscowCp866},
      {"cp866", "cp866", "\xF0\xF1\xC4\xFC", "\xF0\xF1\xC4\xFC"},
      {"cp437", "cp866", std::string(kMoscowCp866) + " \xC4", "?????? \xC4"},
      // The western legacy charsets.
      {"cp437", "latin1", "K\xF6ln", "K\x94ln"},
      {"cp866", "latin1", "K\xF6ln", "K?ln"},
      {"cp437", "cp437", "K\x94ln \xE1", "K\x94ln \xE1"},
      {"cp866", "cp437", "K\x94ln \xC4", "K?ln \xC4"},
      // A text that is valid UTF-8 is read as UTF-8, whatever the legacy charset.
      {"cp866", "koi8-r", kMoscowUtf8, kMoscowCp866},
      // The escapes of the log come first; the cut to the room after the conversion.
      {"cp866", "cp1251", "\\xCC\\xEE\\xF1\\xEA\\xE2\\xE0", kMoscowCp866},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code_page) + " " + (c.legacy ? c.legacy : "-") + " " + c.raw);
    EXPECT_EQ(ImportCharset(c.raw, Charsets(c.code_page, c.legacy), 30), c.text);
  }
  // 30 Cyrillic letters of 2 UTF-8 bytes each fill the room of 30 bytes exactly.
  std::string long_name;
  for (int i = 0; i < 31; ++i) long_name += "\xD0\x96";  // Ж
  EXPECT_EQ(ImportCharset(long_name, Charsets("cp866", nullptr), 30), std::string(30, '\x86'));
}

TEST(ImportCharsetTest, KeepLeavesEveryByte) {
  TextCharsets keep = Charsets("keep", "koi8-r");
  EXPECT_EQ(ImportCharset(kMoscowUtf8, keep, 30), kMoscowUtf8);
  EXPECT_EQ(ImportCharset(kMoscowKoi8r, keep, 30), kMoscowKoi8r);
  EXPECT_EQ(ImportCharset("a\\x41\\x00b", keep, 30), "aA");
}

// The text rules after the conversion: a legacy charset's control bytes, and the glyph
// bytes below 0x20 that a conversion gives, become "?" under code page 866 too.
TEST(ImportCharsetTest, TextRulesApplyAfterTheConversion) {
  const TextCharsets charsets = Charsets("cp866", "koi8-r");
  EXPECT_EQ(ImportText(std::string(kMoscowKoi8r) + "\x1B[2J", charsets, 30),
            std::string(kMoscowCp866) + "?[2J");
  EXPECT_EQ(ImportText("\xE2\x98\xBA`0C~SP", charsets, 30), "?'0C-SP");  // ☺ is 0x01
}

TEST(ImportCharsetTest, OptionValues) {
  TextCharsets charsets;
  for (const char* bad : {"koi8-r", "cp1251", "latin1", "utf-8", "", "CP866"}) {
    EXPECT_FALSE(ParseBulletinCharset(bad, &charsets)) << bad;
  }
  for (const char* bad : {"keep", "utf-8", "cp850", ""}) {
    EXPECT_FALSE(ParseLegacyCharset(bad, &charsets)) << bad;
  }
  EXPECT_FALSE(charsets.has_legacy);
  EXPECT_TRUE(ParseBulletinCharset("keep", &charsets));
  EXPECT_TRUE(charsets.keep_bytes);
  EXPECT_TRUE(ParseBulletinCharset("cp866", &charsets));
  EXPECT_FALSE(charsets.keep_bytes);
  EXPECT_EQ(charsets.code_page, Charset::kCp866);
}

}  // namespace
}  // namespace klov
