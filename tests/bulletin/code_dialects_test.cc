#include "bulletin/code_dialects.h"

#include <cstdint>
#include <random>
#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace klov {
namespace {

using D = CodeDialect;

constexpr D kAllDialects[] = {D::kTelegard, D::kPipe, D::kSynchronet, D::kPcboard,
                              D::kWildcat,  D::kWwiv, D::kMystic};

// The whole text in its harmless form, as klov writes a value that ends its line.
std::string Harmless(D dialect, std::string text) {
  MakeHarmless(DialectOf(dialect), &text[0], text.size(), 0, text.size());
  return text;
}

// Whether any byte of the text begins a code of the dialect.
bool AnyCode(D dialect, const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (ReadCode(dialect, std::string_view(text).substr(i), kBulletinStartAttribute).length > 0) {
      return true;
    }
  }
  return false;
}

// The hostile texts of every dialect, and what each dialect makes of them: only its own
// codes change, and every control byte in all of them.
TEST(HarmlessTextTest, EachDialectDefusesItsOwnCodes) {
  const struct {
    D dialect;
    std::string text;
    std::string harmless;
  } kCases[] = {
      {D::kTelegard, "`0C~SP `0c ~sp `0G ~SPx", "'0C-SP `0c ~sp `0G -SPx"},
      {D::kTelegard, "|CL|PA @X0F@CLS@ @0F@", "|CL|PA @X0F@CLS@ @0F@"},
      {D::kPipe, "|CL|PA|16|31Mystic |pa |32",
       "|CL\xB3PA\xB3"
       "16\xB3"
       "31Mystic \xB3pa |32"},
      {D::kMystic, "|CL|PA|16|31Mystic |pa |UH",
       "\xB3"
       "CL\xB3PA\xB3"
       "16\xB3"
       "31Mystic |pa \xB3UH"},
      {D::kPcboard, "@X0F@CLS@@HANGUP@", "aX0FaCLS@aHANGUP@"},
      {D::kPcboard, "@POS:4294967297@ @USER:20@ @x1e user@host",
       "aPOS:4294967297@ aUSER:20@ ax1e user@host"},
      {D::kWildcat, "@0F@ @X0F@CLS@ @1e@", "a0F@ @X0F@CLS@ a1e@"},
      {D::kSynchronet,
       "\x01"
       "R\x01P\x01L red",
       "?R?P?L red"},
      {D::kWwiv,
       "\x03"
       "5 heart",
       "?5 heart"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(DialectName(c.dialect)) + ": " + c.text);
    EXPECT_EQ(Harmless(c.dialect, c.text), c.harmless);
    EXPECT_FALSE(AnyCode(c.dialect, c.harmless));
  }
}

// ESC, BEL, an xterm title and DEL are "?" in every dialect, with what surrounds them kept.
TEST(HarmlessTextTest, ControlBytesAreQuestionMarksEverywhere) {
  const std::string text = "a\x1b[2J\x1b]0;owned\x07z\x7f\t\r\n" + std::string(1, '\0');
  for (D dialect : kAllDialects) {
    SCOPED_TRACE(DialectName(dialect));
    EXPECT_EQ(Harmless(dialect, text), "a?[2J?]0;owned?z?????");
    TextHarm kind = TextHarm::kNone;
    EXPECT_EQ(HarmlessByte(DialectOf(dialect), "\x1b[m", &kind), '?');
    EXPECT_EQ(kind, TextHarm::kControl);
  }
}

// A byte is read with what follows it: the text's own end, or the line's bytes after it.
TEST(HarmlessTextTest, WhatFollowsDecides) {
  const struct {
    D dialect;
    std::string line;
    std::size_t value_end;  // the value is [0, value_end); the rest is the template's
    std::string written;
  } kCases[] = {
      {D::kTelegard, "Joe~SP", 4, "Joe-SP"},  // a cut value's tilde, then the template's SP
      {D::kTelegard, "Joe~ x", 4, "Joe~ x"},
      {D::kTelegard, "ab`0C", 3, "ab'0C"},
      {D::kTelegard, "ab`0", 4, "ab`0"},  // the line ends: no code
      {D::kPipe, "Bob|PA", 4, "Bob\xB3PA"},
      {D::kMystic, "Bob|CL", 4,
       "Bob\xB3"
       "CL"},
      {D::kPcboard, "Ann@CLS@", 4, "AnnaCLS@"},
      {D::kWildcat, "Ann@0F@", 4, "Anna0F@"},
      // The template's own bytes after the value are never changed, codes or not.
      {D::kTelegard, "x`0C`0C", 1, "x`0C`0C"},
      {D::kPcboard, "x@X0F", 1, "x@X0F"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(DialectName(c.dialect)) + ": " + c.line);
    std::string line = c.line;
    MakeHarmless(DialectOf(c.dialect), &line[0], line.size(), 0, c.value_end);
    EXPECT_EQ(line, c.written);
  }
}

// klov writes the code text of an empty value in its place ("@HA", "@HC"); it begins no
// code of any dialect whatever follows, so it comes through as it is.
TEST(HarmlessTextTest, CodeTextsOfEmptyValuesStay) {
  for (D dialect : kAllDialects) {
    for (const std::string after : {"", "@", "@X", ":20@", "0F@", "SP", "|PA", "@HC@"}) {
      for (const std::string code : {"@HA", "@HC"}) {
        const std::string line = code + after;
        std::string written = line;
        MakeHarmless(DialectOf(dialect), &written[0], written.size(), 0, code.size());
        EXPECT_EQ(written, line) << DialectName(dialect);
      }
    }
  }
}

// The harmless rule skips every byte that is neither a control byte nor one of the
// dialect's introducers: no code of a reader begins with any other byte, whatever follows.
TEST(HarmlessTextTest, CodesBeginOnlyWithTheirIntroducers) {
  const std::string alphabet =
      std::string("`~|@\x01\x03:^", 8) + "0123456789ABCDEFabcdefXxSPApauseMORECLSUHRGBKHIN[]<>";
  std::mt19937 random(20270104);
  for (D dialect : kAllDialects) {
    const Dialect& row = DialectOf(dialect);
    for (int byte = 0x20; byte < 0x100; ++byte) {
      if (byte == 0x7F || row.introducers.find(static_cast<char>(byte)) != std::string::npos) {
        continue;
      }
      for (int round = 0; round < 200; ++round) {
        std::string text(1, static_cast<char>(byte));
        const std::size_t length = random() % 40;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        ASSERT_EQ(row.read(text, kBulletinStartAttribute).length, 0u) << row.name << ": " << text;
      }
    }
  }
}

// Random texts of every dialect's introducers: nothing of the harmless form begins a code,
// and only the bytes that did are changed.
TEST(HarmlessTextTest, RandomTextsBeginNoCode) {
  const std::string alphabet =
      std::string("`~|@\x01\x03\x1b\x07:", 9) + "0123456789ABCDEFXSPAPAUSECLSHANGUPOSUSER ";
  std::mt19937 random(4711);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    for (D dialect : kAllDialects) {
      const std::string harmless = Harmless(dialect, text);
      ASSERT_EQ(harmless.size(), text.size());
      for (char c : harmless) ASSERT_FALSE(static_cast<uint8_t>(c) < 0x20 || c == 0x7F) << text;
      ASSERT_FALSE(AnyCode(dialect, harmless)) << DialectName(dialect) << ": " << text;
      for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<uint8_t>(text[i]);
        if (byte >= 0x20 && byte != 0x7F && harmless[i] != text[i]) {
          ASSERT_NE(DialectOf(dialect).introducers.find(text[i]), std::string::npos) << text;
        }
      }
    }
  }
}

// A control byte or a code at any place of a longer text is found, in the words of eight
// bytes that plain text is passed over in and in the bytes after the last whole word.
TEST(HarmlessTextTest, FoundAtEveryPlace) {
  const std::pair<D, std::string> kCodes[] = {
      {D::kTelegard, "~SP"},
      {D::kPipe, "|04"},
      {D::kSynchronet, "\x01R"},
      {D::kPcboard, "@CLS@"},
      {D::kWildcat, "@0F@"},
      {D::kWwiv,
       "\x03"
       "5"},
      {D::kMystic, "|CL"},
  };
  for (const auto& [dialect, code] : kCodes) {
    for (std::size_t at = 0; at < 24; ++at) {
      std::string text(24, 'x');
      text.replace(at, code.size(), code);
      text.resize(24);
      const std::string harmless = Harmless(dialect, text);
      if (at + code.size() <= 24) {
        EXPECT_FALSE(AnyCode(dialect, harmless)) << DialectName(dialect) << " at " << at;
        EXPECT_NE(harmless[at], text[at]) << DialectName(dialect) << " at " << at;
      }
      for (const char control : {'\x00', '\x1b', '\x07', '\x1f', '\x7f'}) {
        std::string with_control(24, 'x');
        with_control[at] = control;
        EXPECT_EQ(Harmless(dialect, with_control)[at], '?') << DialectName(dialect) << " at " << at;
      }
    }
  }
}

// PCBoard's @POS: argument saturates at the last column a byte holds, whatever its digits.
TEST(PcboardCodeTest, PositionSaturates) {
  const struct {
    std::string code;
    uint8_t column;
  } kCases[] = {
      {"@POS:40@", 40},
      {"@POS:255@", 255},
      {"@POS:256@", 255},
      {"@POS:4294967297@", 255},
      {"@POS:" + std::string(26, '9') + "@", 255},
  };
  for (const auto& c : kCases) {
    const CodeEffect effect = ReadCode(D::kPcboard, c.code, kBulletinStartAttribute);
    EXPECT_EQ(effect.length, c.code.size()) << c.code;
    EXPECT_EQ(effect.action, CodeAction::kColumn) << c.code;
    EXPECT_EQ(effect.value, c.column) << c.code;
  }
}

}  // namespace
}  // namespace klov
