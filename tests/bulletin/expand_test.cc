#include "bulletin/expand.h"

#include <string>

#include <gtest/gtest.h>

#include "bulletin/bar.h"
#include "bulletin/code_dialects.h"
#include "bulletin/history.h"
#include "bulletin/run_settings.h"

namespace klov {
namespace {

constexpr char kDot = '\xFA';

std::string Repeated(std::size_t count, char c) { return std::string(count, c); }

class ExpandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    CurrentRecord = HistoryRecord();
    CurrentRecord.Net = 250;
    CurrentRecord.Node = 7;
    CurrentRecord.Hour = 9;
    CurrentRecord.FieldA = "Sysop";
    Listing = ListingValues();
    ResetFieldFormat();
  }
  void TearDown() override {
    RunSettings.Codes = CodeDialect::kTelegard;
    CurrentRecord = HistoryRecord();
    Listing = ListingValues();
    ResetFieldFormat();
  }

  static std::string Expand(const std::string& definition) {
    EXPECT_LE(definition.size(), Text::kCapacity) << "a definition text holds 255 at most";
    return std::string(ExpandLine(Text(definition)).View());
  }
};

TEST_F(ExpandTest, ExpandsCodesDirectivesAndLimits) {
  const struct {
    std::string definition;
    std::string field_a;
    std::string expanded;
  } kCases[] = {
      {"", "Sysop", ""},
      {"Node @HN/@HO at @HH", "Sysop", "Node 250/7 at 09"},
      {"`0EColour @HN|@HO", "Sysop", "`0EColour 250|7"},
      // Directives: side, fill, case of the letters, a second one replacing the first.
      {"[@JR06@HN]", "Sysop", "[250   ]"},
      {"[@JL06@HN]", "Sysop", "[   250]"},
      {"[@JL06^@HN]", "Sysop", "[" + Repeated(3, kDot) + "250]"},
      {"[@JR06^@HN]", "Sysop", "[250" + Repeated(3, kDot) + "]"},
      {"[@jr06@HN]", "Sysop", "[250   ]"},
      {"[@Jl06^@HN]", "Sysop", "[" + Repeated(3, kDot) + "250]"},
      {"[@JR06@JL04@HN]", "Sysop", "[ 250]"},
      {"[@JR03@HA]", "Sysop", "[Sys]"},
      {"[@JR03^@HA]", "Sysop", "[Sys]"},
      {"[@JR00@HA]", "Sysop", "[Sysop]"},
      // Width texts go through the lenient conversion.
      {"[@JR5^@HN]", "Sysop", "[250  ]"},
      {"[@JRab@HN]", "Sysop", "[250]"},
      {"[@JR@HN]", "Sysop", "[N]"},
      {"[@JR$A@HN]", "Sysop", "[250       ]"},
      {"@JR-1@HN", "Sysop", "250" + Repeated(252, ' ')},
      {"x@JR-1@HNyz", "Sysop", "x250" + Repeated(251, ' ')},
      // Code texts that are not in the table stand for themselves, unfitted.
      {"[@hn]", "Sysop", "[@hn]"},
      {"[@Hn][@hN]", "Sysop", "[@Hn][@hN]"},
      {"[@XY]", "Sysop", "[@XY]"},
      {"[@JR06@XY]@HN", "Sysop", "[@XY]250"},
      {"@HA", "", "@HA"},
      {"@JR04@HA", "", "    "},
      {"@@HN", "Sysop", "@@HN"},
      // Long codes: '@C', two characters, and one digit after them.
      {"@CA@HN", "Sysop", "@CA@HN"},
      {"@CA123@HN", "Sysop", "@CA123250"},
      {"@cx1@HN", "Sysop", "@cx1250"},
      {"@JR06@CAx@HN", "Sysop", "@CAx250"},
      // Codes cut off by the end of the text.
      {"a@", "Sysop", "a@"},
      {"a@H", "Sysop", "a@H"},
      {"x@C", "Sysop", "x@C"},
      {"x@CA", "Sysop", "x@CA"},
      {"x@J", "Sysop", "x@J"},
      {"x@JR", "Sysop", "x"},
      // System codes; the line-end bytes are never fitted but use up the directive.
      {"@SV", "Sysop", "KLOV.EXE v1.10"},
      {"@JR06@SV", "Sysop", "KLOV.E"},
      {"a@SMb", "Sysop", "a\n\rb"},
      {"@JR06@SM|@HN", "Sysop", "\n\r|250"},
      {"a@SRb", "Sysop", "a\rb"},
      // The 255-character limit: a value is cut, the rest of the text is dropped.
      {Repeated(250, 'a') + "@HA", "Sysop", Repeated(250, 'a') + "Sysop"},
      {Repeated(248, 'a') + "@HA@HN", "Sysop", Repeated(248, 'a') + "Sysop25"},
      {"@JR99@HN" + Repeated(151, 'a') + "@HA@HN", "Sysop",
       "250" + Repeated(96, ' ') + Repeated(151, 'a') + "Sysop"},
      {"@JR99@HN" + Repeated(153, 'a') + "@HA@HN", "Sysop",
       "250" + Repeated(96, ' ') + Repeated(153, 'a') + "Sys"},
      {"@JR99@HN" + Repeated(155, 'a') + "@SMxyz", "Sysop",
       "250" + Repeated(96, ' ') + Repeated(155, 'a') + "\n"},
  };
  for (const auto& c : kCases) {
    ResetFieldFormat();
    CurrentRecord.FieldA.Assign(c.field_a);
    EXPECT_EQ(Expand(c.definition), c.expanded) << "definition '" << c.definition << "'";
  }
}

TEST_F(ExpandTest, EveryCodeShowsItsValue) {
  CurrentRecord.Year = 1996;
  CurrentRecord.Month = 6;
  CurrentRecord.Day = 7;
  CurrentRecord.Minute = 5;
  CurrentRecord.Second = 0;
  CurrentRecord.Zone = 1;
  CurrentRecord.Point = 65535;
  CurrentRecord.FieldC = "Somewhere, Earth";
  CurrentRecord.FieldT = 200;
  CurrentRecord.FieldL = 1234;
  CurrentRecord.CounterR = -5;
  CurrentRecord.CounterE = 2147483647;
  CurrentRecord.FieldU = 42;
  Listing.TotalR = 3000000000;  // the totals are wider than 32 bits
  Listing.TotalE = -3;
  Listing.RecordNumber = 12;
  Listing.FirstDate = "06-07-96";
  Listing.FirstTime = "09:05:00";
  const struct {
    const char* code;
    const char* value;
    bool fitted;
  } kCases[] = {
      {"@HY", "1996", true},
      {"@HM", "06", true},
      {"@HD", "07", true},
      {"@HH", "09", true},
      {"@HI", "05", true},
      {"@HS", "00", true},
      {"@HZ", "1", true},
      {"@HN", "250", true},
      {"@HO", "7", true},
      {"@HP", "65535", true},
      {"@HA", "Sysop", true},
      {"@HC", "Somewhere, Earth", true},
      {"@HT", "200", true},
      {"@HL", "1234", true},
      {"@HR", "-5", true},
      {"@HE", "2147483647", true},
      {"@HU", "42", true},
      {"@HK", "3000000000", true},
      {"@HJ", "-3", true},
      {"@HV", "12", true},
      {"@HX", "06-07-96", true},
      {"@HW", "09:05:00", true},
      {"@SV", "KLOV.EXE v1.10", true},
      {"@SM", "\n\r", false},
      {"@SR", "\r", false},
  };
  for (const auto& c : kCases) {
    const std::string value = c.value;
    EXPECT_EQ(Expand(c.code), value) << c.code;
    const std::string fitted = c.fitted ? value + Repeated(20 - value.size(), kDot) : value;
    EXPECT_EQ(Expand(std::string("@JR20^") + c.code), fitted) << c.code << " after @JR20^";
    EXPECT_EQ(FieldFormat.FieldWidth, 0) << c.code;
  }
}

// Bars of full blocks: whole cells, then a left half block when half is set.
std::string Blocks(std::size_t whole, bool half = false) {
  return Repeated(whole, '\xDB') + (half ? "\xDD" : "");
}

void SetLargest(BarField field, int64_t value) {
  Listing.BarLargest[static_cast<std::size_t>(field)] = value;
}

// Bars against the largest values: FieldU of 12 out of 12, 6 (a half), 4 (a third), 1, 0
// and above the largest; negative counters; the default width of 40 and the widths 1 and
// 255; each glyph; fitted either side, with and without dots; long codes that are no bars.
TEST_F(ExpandTest, BarsOverTheLargestValues) {
  const struct {
    std::string definition;
    uint16_t field_u;
    std::string expanded;
  } kCases[] = {
      {"[@CBU]", 12, "[" + Blocks(40) + "]"},
      {"[@CBU]", 6, "[" + Blocks(20) + "]"},
      {"[@CBU]", 4, "[" + Blocks(13, true) + "]"},  // 26.67 half cells: 27
      {"[@CBU]", 1, "[" + Blocks(3, true) + "]"},   // 6.67 half cells: 7
      {"[@CBU]", 0, "[]"},
      {"[@CBU]", 20, "[" + Blocks(40) + "]"},  // grown since the largest was found
      {"[@JR00@CBU]", 4, "[" + Blocks(13, true) + "]"},
      {"[@JR40@CBU]", 4, "[" + Blocks(13, true) + Repeated(26, ' ') + "]"},
      // Width 1: two half cells; any value above 0 draws one at least.
      {"[@JR01@CBU]", 12, "[\xDB]"},
      {"[@JR01@CBU]", 6, "[\xDD]"},
      {"[@JR01@CBU]", 4, "[\xDD]"},
      {"[@JR01@CBU]", 1, "[\xDD]"},
      {"[@JR01@CBU]", 0, "[ ]"},
      {"[@JR01@CBU1]", 1, "[\xB2]"},
      {"[@JR01@CBU1]", 0, "[ ]"},
      // Width 255, which fills the line.
      {"@JR-1@CBU", 12, Blocks(255)},
      {"@JR-1@CBU", 6, Blocks(127, true) + Repeated(127, ' ')},
      {"@JR-1@CBU", 4, Blocks(85) + Repeated(170, ' ')},
      {"@JL-1^@CBU", 4, Repeated(170, kDot) + Blocks(85)},
      {Repeated(250, 'a') + "@CBU", 12, Repeated(250, 'a') + Blocks(5)},
      // The glyphs, in whole cells: 13.33 cells give 13.
      {"[@CBU0]", 4, "[" + Blocks(13, true) + "]"},
      {"[@CBU1]", 4, "[" + Repeated(13, '\xB2') + "]"},
      {"[@CBU2]", 4, "[" + Repeated(13, '\xB1') + "]"},
      {"[@CBU3]", 4, "[" + Repeated(13, '\xB0') + "]"},
      {"[@CBU4]", 4, "[" + Repeated(13, '\xFE') + "]"},
      {"[@CBU4]", 1, "[" + Repeated(3, '\xFE') + "]"},  // 3.33 cells
      {"[@CBU4]", 6, "[" + Repeated(20, '\xFE') + "]"},
      {"[@CBU5][@CBU6][@CBU7][@CBU8][@CBU9]", 6,
       "[" + Blocks(20) + "][" + Blocks(20) + "][" + Blocks(20) + "][" + Blocks(20) + "][" +
           Blocks(20) + "]"},
      {"[@CBU12]", 12, "[" + Repeated(40, '\xB2') + "2]"},  // one digit only
      // Fitted: the bar at the left with @JR, at the right with @JL; an empty bar is filled.
      {"[@JR10@CBU]", 6, "[" + Blocks(5) + "     ]"},
      {"[@JL10@CBU]", 6, "[     " + Blocks(5) + "]"},
      {"[@JR10^@CBU]", 6, "[" + Blocks(5) + Repeated(5, kDot) + "]"},
      {"[@JL10^@CBU]", 4, "[" + Repeated(6, kDot) + Blocks(3, true) + "]"},  // 6.67: 7
      {"[@jl10@CBU2]", 4, "[       \xB1\xB1\xB1]"},
      {"[@JR10@CBU2]", 4, "[\xB1\xB1\xB1       ]"},
      {"[@JL05^@CBU]", 0, "[" + Repeated(5, kDot) + "]"},
      {"[@JR06@CBU]@HN", 0, "[      ]250"},
      // The other fields: a negative counter draws nothing, the sum of the counters is
      // taken whole, FieldL and FieldT against their own largest values.
      {"[@CBR]", 12, "[]"},
      {"[@CBE][@CBB]", 12, "[" + Blocks(40) + "][" + Blocks(10) + "]"},
      {"[@JR10@CBL][@CBT3]", 12, "[" + Blocks(3, true) + "      ][" + Repeated(31, '\xB0') + "]"},
      // Long codes that are no bars stand for themselves and use up the directive.
      {"[@CBX][@CBu][@cBU][@CbU][@CAU]", 12, "[@CBX][@CBu][@cBU][@CbU][@CAU]"},
      {"[@JR06@CBX]@HN", 12, "[@CBX]250"},
      {"x@CB", 12, "x@CB"},
      {"@CBUx", 12, Blocks(40) + "x"},
  };
  SetLargest(BarField::kFieldU, 12);
  SetLargest(BarField::kCounterR, 100);
  SetLargest(BarField::kCounterE, INT32_MAX);
  SetLargest(BarField::kBoth, int64_t{4} * INT32_MAX);
  SetLargest(BarField::kFieldL, 65535);
  SetLargest(BarField::kFieldT, 255);
  CurrentRecord.CounterR = -5;
  CurrentRecord.CounterE = INT32_MAX;
  CurrentRecord.FieldL = 22000;  // 6.71 of 20 half cells: 7
  CurrentRecord.FieldT = 200;    // 31.37 of 40 cells: 31
  for (const auto& c : kCases) {
    ResetFieldFormat();
    CurrentRecord.FieldU = c.field_u;
    EXPECT_EQ(Expand(c.definition), c.expanded)
        << "definition '" << c.definition << "' with FieldU " << c.field_u;
    EXPECT_EQ(FieldFormat.FieldWidth, 0) << c.definition;
  }
}

// The sum of two counters at their largest is not wrapped; without a largest value, as in
// the opening and closing lines, no bar is drawn, whatever the value.
TEST_F(ExpandTest, BarsOfLargeSumsAndWithoutLargestValues) {
  CurrentRecord.CounterR = INT32_MAX;
  CurrentRecord.CounterE = INT32_MAX;
  CurrentRecord.FieldU = 9;
  EXPECT_EQ(Expand("[@CBB][@CBR][@JR04@CBU]"), "[][][    ]");
  SetLargest(BarField::kBoth, int64_t{2} * INT32_MAX);
  SetLargest(BarField::kCounterR, int64_t{4} * INT32_MAX);
  EXPECT_EQ(Expand("[@CBB][@CBR3]"), "[" + Blocks(40) + "][" + Repeated(10, '\xB0') + "]");
}

TEST_F(ExpandTest, DirectiveCarriesToNextExpandedLine) {
  EXPECT_EQ(Expand("x@JR06"), "x");
  EXPECT_EQ(Expand(""), "");
  EXPECT_EQ(Expand("[@HN]"), "[250   ]");
  EXPECT_EQ(Expand("[@HN]"), "[250]");

  // The code after the directive fell beyond the full line, so it never used the directive.
  const std::string wide = "250" + Repeated(96, ' ') + Repeated(156, 'b');
  EXPECT_EQ(Expand("@JR99@HN@JL06^" + Repeated(156, 'b') + "@HN"), wide);
  EXPECT_EQ(Expand("[@HN]"), "[" + Repeated(3, kDot) + "250]");
}

TEST_F(ExpandTest, ValuesAreNeverScannedAgain) {
  CurrentRecord.FieldA = "a@HN";
  EXPECT_EQ(Expand("@HA"), "a@HN");
  EXPECT_EQ(Expand("[@JR06@HA]@HN"), "[a@HN  ]250");
  CurrentRecord.FieldA = "@JR06";
  EXPECT_EQ(Expand("@HA@HN"), "@JR06250");
}

// The history's texts are data in the bulletin's dialect: control bytes "?", and what would
// begin a code of the dialect, read with the rest of the line, its look-alike. The template's
// own text and codes, and the other values, stay as they are.
TEST_F(ExpandTest, HistoryTextsAreHarmlessInTheRunsDialect) {
  const struct {
    CodeDialect codes;
    std::string field_a;
    std::string field_c;
    std::string definition;
    std::string line;
  } kCases[] = {
      // Telegard, the default: a value cut by its width before the template's SP.
      {CodeDialect::kTelegard, "Joe~Smith", "", "`0E[@JR04@HASP]", "`0E[Joe-SP]"},
      {CodeDialect::kTelegard, "Joe~Smith", "", "[@JR05@HASP]", "[Joe~SSP]"},
      {CodeDialect::kTelegard, "a`0Cb\x1b", "~SP", "@HA|@HC~SP", "a'0Cb?|-SP~SP"},
      // Two values that meet: the first's grave accent and the second's digits.
      {CodeDialect::kTelegard, "x`", "0Cy", "@HA@HC", "x'0Cy"},
      {CodeDialect::kTelegard, "x`", "", "@HA@HN", "x'250"},  // the number's digits make "`25"
      {CodeDialect::kTelegard, "x`", "", "@HA @HN", "x` 250"},
      {CodeDialect::kMystic, "|CL|PA|16|31Mystic", "", "|07@HA|CL",
       "|07\xB3"
       "CL\xB3PA\xB3"
       "16\xB3"
       "31Mystic|CL"},
      {CodeDialect::kMystic, "Bob|Smith", "", "@JR04@HACL",
       "Bob\xB3"
       "CL"},
      {CodeDialect::kPipe, "|04red", "", "@HA",
       "\xB3"
       "04red"},
      {CodeDialect::kPcboard, "@X0F@CLS@@HANGUP@", "", "@X0B@HA@CLS@",
       "@X0BaX0FaCLS@aHANGUP@@CLS@"},
      {CodeDialect::kPcboard, "Ann@", "", "@HACLS@", "AnnaCLS@"},
      {CodeDialect::kWildcat, "@0F@x", "", "@HA", "a0F@x"},
      {CodeDialect::kSynchronet, "\x01R\x01PRed", "", "@HA", "?R?PRed"},
      {CodeDialect::kWwiv,
       "\x03"
       "5x",
       "", "@HA", "?5x"},
      // An empty text's code text is the template's, and stays.
      {CodeDialect::kPcboard, "", "", "@HA@HC", "@HA@HC"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(DialectName(c.codes)) + ": " + c.definition);
    RunSettings.Codes = c.codes;
    CurrentRecord.FieldA.Assign(c.field_a);
    CurrentRecord.FieldC.Assign(c.field_c);
    EXPECT_EQ(Expand(c.definition), c.line);
  }
}

// Every control byte of a text is "?" in every dialect, the full line's cut included.
TEST_F(ExpandTest, ControlBytesOfTextsAreQuestionMarks) {
  CurrentRecord.FieldA.Assign(std::string("\x1b]0;owned\x07\x1b[2J\x7f\x00\x1a", 17));
  for (CodeDialect codes :
       {CodeDialect::kTelegard, CodeDialect::kPipe, CodeDialect::kSynchronet, CodeDialect::kPcboard,
        CodeDialect::kWildcat, CodeDialect::kWwiv, CodeDialect::kMystic}) {
    RunSettings.Codes = codes;
    EXPECT_EQ(Expand("<@HA>"),
              "<?]0;owned??[2J??"
              "?>")
        << DialectName(codes);
    EXPECT_EQ(Expand(Repeated(250, 'x') + "@HA"), Repeated(250, 'x') + "?]0;o")
        << DialectName(codes);
  }
}

}  // namespace
}  // namespace klov
