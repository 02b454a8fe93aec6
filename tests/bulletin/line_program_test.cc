#include "bulletin/line_program.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bulletin/bar.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"
#include "bulletin/run_settings.h"

namespace klov {
namespace {

// Records that give every value its edge: empty and full texts, extreme numbers.
void SetRecord(int variant) {
  CurrentRecord = HistoryRecord();
  Listing = ListingValues();
  HistoryRecord& r = CurrentRecord;
  switch (variant % 3) {
    case 0:
      r.Net = 250;
      r.Node = 7;
      r.Hour = 9;
      r.Year = 1996;
      r.FieldA = "Sysop";
      r.FieldC = "Toronto";
      r.CounterR = 1200;
      r.CounterE = -3;
      Listing.TotalR = 3000000000;
      Listing.RecordNumber = 14;
      Listing.FirstDate = "06/07/1996";
      break;
    case 1:  // everything empty or zero: empty texts show their code text
      break;
    default:
      r.Year = r.Month = r.Day = r.Hour = r.Minute = r.Second = 65535;
      r.Zone = r.Net = r.Node = r.Point = r.FieldL = r.FieldU = 65535;
      r.FieldT = 255;
      r.FieldA.Assign(std::string(30, 'a'));
      r.FieldC.Assign(std::string(37, 'c'));
      r.CounterR = INT32_MIN;
      r.CounterE = INT32_MAX;
      Listing.TotalR = INT64_MIN;
      Listing.TotalE = INT64_MAX;
      Listing.RecordNumber = INT64_MAX;
      Listing.FirstDate = "65535/65535/6";
      Listing.FirstTime = "65535:65535:6";
      break;
  }
}

// The compiled expansion of a usable definition must equal ExpandLine's, and leave the
// same FieldFormat behind. Returns whether the definition was compiled.
bool ExpectSameAsExpandLine(const std::string& definition, int variant) {
  SetRecord(variant);
  CompiledLine compiled;
  CompileDefinition(Text(definition), &compiled);
  if (!compiled.usable) return false;
  ResetFieldFormat();
  char out[255 + kCompiledLineSlack];
  std::string fast(out, ExpandCompiled(compiled, out));
  FieldFormatState after_fast = FieldFormat;
  ResetFieldFormat();
  std::string slow(ExpandLine(Text(definition)).View());
  EXPECT_EQ(fast, slow) << "definition: " << definition << " variant " << variant;
  EXPECT_EQ(after_fast.FieldWidth, FieldFormat.FieldWidth) << definition;
  EXPECT_EQ(after_fast.FieldAlign, FieldFormat.FieldAlign) << definition;
  EXPECT_EQ(after_fast.FieldDots, FieldFormat.FieldDots) << definition;
  return true;
}

TEST(CompiledLineTest, ExpandsLikeExpandLine) {
  const char* const kDefinitions[] = {
      "",
      "plain text only",
      "Node @HN/@HO at @HH",
      "`0B@JR07@HV `0E@JR24@HA @HM/@HD @HH:@HI `03@HN/@HO `0Ain @JL09@HR",
      "[@JL06^@HN] [@jr06@HA] [@JR03@HA] [@JR00@HA] [@JR5^@HN] [@JRab@HN] [@JR@HN]",
      "@HA @HC @HW @HX @JR04@HA|@JL04^@HC",
      "@SV @JR06@SV @JL20^@SV a@SMb@SRc",
      "[@hn] [@XY] [@JR06@XY]@HN @@HN @CA@HN @c1@HN @C12@HN",
      "@HY@HM@HD@HH@HI@HS@HZ@HN@HO@HP@HT@HL@HU@HR@HE@HK@HJ@HV",
      "@JL20@HK @JR20^@HJ @JL11@HR @JL11@HE",
      "x@H",
      "x@C",
      "ends in a cut code @",
  };
  for (const char* definition : kDefinitions) {
    for (int variant = 0; variant < 3; ++variant) ExpectSameAsExpandLine(definition, variant);
  }
}

// Numbers are built a digit a byte in words of eight: every count of digits from 1 to 19
// (the last of each length, the first and the one after), both signs, the extremes, plain,
// two-digit and fitted, cut and filled.
TEST(CompiledLineTest, NumbersOfEveryLength) {
  std::vector<int64_t> values = {INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  int64_t power = 1;
  for (int digits = 1; digits <= 19; ++digits) {
    for (const int64_t v : {power - 1, power, power + 1}) {
      values.push_back(v);
      values.push_back(-v);
    }
    if (digits < 19) power *= 10;
  }
  const char* const kDefinitions[] = {
      "[@HR] [@JL09@HR] [@JR09^@HR] [@JL03@HR] [@JR03@HR] [@JR12@HR]",
      "[@HV] [@JL08@HV] [@JR08^@HV] [@JL21@HK] [@JR02@HK]",
      "[@HK] [@HJ] [@JL14@HK] [@JR14^@HJ] [@JL20@HK] [@JR20@HJ] [@JL09@HK] [@JR10^@HJ]",
      "[@HM/@HD] [@JL03@HM] [@JR01@HD] [@HL] [@JR07@HL] [@HT]",
  };
  for (const int64_t value : values) {
    for (const char* definition : kDefinitions) {
      SetRecord(1);
      CurrentRecord.CounterR = static_cast<int32_t>(value);
      Listing.RecordNumber = value;
      Listing.TotalR = value;
      Listing.TotalE = value / 7;
      const auto small = static_cast<uint16_t>(static_cast<uint64_t>(value) % 1000);
      CurrentRecord.Month = CurrentRecord.Day = CurrentRecord.FieldL = small;
      CurrentRecord.FieldT = static_cast<uint8_t>(small);
      CompiledLine compiled;
      CompileDefinition(Text(definition), &compiled);
      ASSERT_TRUE(compiled.usable) << definition;
      char out[255 + kCompiledLineSlack];
      const std::string fast(out, ExpandCompiled(compiled, out));
      ResetFieldFormat();
      EXPECT_EQ(fast, std::string(ExpandLine(Text(definition)).View()))
          << definition << " for " << value;
    }
  }
}

// Bars in the compiled form: every field and glyph, fitted and not, at the widths 1, 40 and
// 255, for values from below 0 to above the largest and largest values from 0 on.
TEST(CompiledLineTest, BarsLikeExpandLine) {
  const char* const kDefinitions[] = {
      "[@CBR][@CBE][@CBB][@CBL][@CBU][@CBT]",
      "[@CBU0][@CBU1][@CBU2][@CBU3][@CBU4][@CBU9]",
      "[@JR01@CBU][@JL01^@CBB1][@JR40^@CBR][@JL40@CBE4][@JR07@CBL][@JL13^@CBT2]",
      "@JR-1@CBU",
      "x@JL-1^@CBR3",
      "@CBU@CBU@CBU4@HN@CBX@CBR",
      "`0E@JL05@HU `0A@JR20@CBU `0C@JL04@HT@JR10@CBT2",
  };
  const int64_t kLargest[] = {0, 1, 3, 12, 255, 65535, INT32_MAX, int64_t{2} * INT32_MAX};
  const int64_t kValues[] = {INT32_MIN, -1, 0, 1, 2, 4, 6, 11, 12, 13, 200, 65535, INT32_MAX};
  int compiled = 0;
  for (const char* definition : kDefinitions) {
    for (const int64_t largest : kLargest) {
      for (const int64_t value : kValues) {
        CurrentRecord = HistoryRecord();
        Listing = ListingValues();
        for (int64_t& l : Listing.BarLargest) l = largest;
        CurrentRecord.CounterR = static_cast<int32_t>(value);
        CurrentRecord.CounterE = static_cast<int32_t>(value / 3);
        CurrentRecord.FieldL = CurrentRecord.FieldU = static_cast<uint16_t>(value);
        CurrentRecord.FieldT = static_cast<uint8_t>(value);
        CompiledLine line;
        CompileDefinition(Text(definition), &line);
        if (!line.usable) continue;
        ++compiled;
        ResetFieldFormat();
        char out[255 + kCompiledLineSlack];
        const std::string fast(out, ExpandCompiled(line, out));
        ResetFieldFormat();
        EXPECT_EQ(fast, std::string(ExpandLine(Text(definition)).View()))
            << definition << " for " << value << " of " << largest;
      }
    }
  }
  // All but the one that could pass 255 characters.
  EXPECT_EQ(compiled, 6 * 8 * 13);
}

TEST(CompiledLineTest, AgreesOnRandomDefinitions) {
  // Definitions drawn from the characters that matter to the reader of codes.
  const std::string kAlphabet = "@@@@HHJJRLrlSCc^0123456789-VAXWMNOK x`";
  std::mt19937 random(20261222);
  int compiled = 0;
  for (int round = 0; round < 4000; ++round) {
    std::string definition;
    std::size_t length = random() % 40;
    for (std::size_t i = 0; i < length; ++i) definition += kAlphabet[random() % kAlphabet.size()];
    if (ExpectSameAsExpandLine(definition, round)) ++compiled;
  }
  EXPECT_GT(compiled, 2000);  // most random definitions take the compiled form
}

// The history's texts in their harmless form, as ExpandLine writes them: in every dialect,
// fitted, cut and next to the template's text and to each other.
TEST(CompiledLineTest, HistoryTextsAreHarmlessAsInExpandLine) {
  const char* const kDefinitions[] = {
      "@HA@HC",
      "`0E[@JR04@HA]SP [@JR04@HC]PA @JR04@HACLS@ @JR04@HC0F@",
      "@JL08^@HC|@JR30@HA|@HN@HA",
      "|07@HA|CL @X0B@HC@CLS@ @HA~SP",
  };
  const std::pair<std::string, std::string> kTexts[] = {
      {"Joe~SP`0C|CL|PA|16|31Mystic", "@X0F@CLS@@HANGUP@ @POS:4294967297@"},
      {"Bob|Ann@\x01P\x03"
       "5@0F@`",
       "\x1b]0;owned\x07\x1b[2J\x7f~"},
      {"", "~"},
  };
  for (const CodeDialect codes :
       {CodeDialect::kTelegard, CodeDialect::kPipe, CodeDialect::kSynchronet, CodeDialect::kPcboard,
        CodeDialect::kWildcat, CodeDialect::kWwiv, CodeDialect::kMystic}) {
    RunSettings.Codes = codes;
    for (const char* definition : kDefinitions) {
      for (const auto& [a, c] : kTexts) {
        SetRecord(0);
        CurrentRecord.FieldA.Assign(a);
        CurrentRecord.FieldC.Assign(c);
        CompiledLine compiled;
        CompileDefinition(Text(definition), &compiled);
        ASSERT_TRUE(compiled.usable) << definition;
        char out[255 + kCompiledLineSlack];
        const std::string fast(out, ExpandCompiled(compiled, out));
        ResetFieldFormat();
        EXPECT_EQ(fast, std::string(ExpandLine(Text(definition)).View()))
            << DialectName(codes) << ": " << definition << " with " << a << " and " << c;
      }
    }
  }
  RunSettings.Codes = CodeDialect::kTelegard;
}

TEST(CompiledLineTest, LeavesTheHardCasesToExpandLine) {
  const std::string kNotCompiled[] = {
      "x@JR06",                       // a directive left for the next line
      "@JL99@HA@JL99@HC@JL99@HR",     // could pass 255 characters
      std::string(250, 'x') + "@HA",  // could pass 255 characters
  };
  for (const std::string& definition : kNotCompiled) {
    CompiledLine compiled;
    CompileDefinition(Text(definition), &compiled);
    EXPECT_FALSE(compiled.usable) << definition;
  }
  CompiledLine compiled;
  CompileDefinition(Text(std::string(200, 'x') + "@HN@HA"), &compiled);
  EXPECT_TRUE(compiled.usable);
}

}  // namespace
}  // namespace klov
