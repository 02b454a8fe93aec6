#include "hist/hist.h"
#include "import/text.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/fake_files.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

constexpr char kHeaderRow[] =
    "Index,Date,Time,Address,FieldA,FieldC,FieldT,FieldL,CounterR,CounterE,FieldU";
constexpr char kNullSymbol[] = "\xE2\x90\x80";  // U+2400, written for byte 0x00
constexpr char kSmile[] = "\xE2\x98\xBA";       // U+263A, the glyph of byte 0x01

HistoryRecord Entry(uint16_t year, uint16_t month, uint16_t day, uint16_t zone, uint16_t net,
                    uint16_t node, uint16_t point, int32_t counter_r, int32_t counter_e) {
  HistoryRecord r;
  r.Year = year;
  r.Month = month;
  r.Day = day;
  r.Zone = zone;
  r.Net = net;
  r.Node = node;
  r.Point = point;
  r.CounterR = counter_r;
  r.CounterE = counter_e;
  return r;
}

Bytes Encoded(const std::vector<HistoryRecord>& records) {
  Bytes bytes(records.size() * kHistoryRecordSize);
  for (std::size_t i = 0; i < records.size(); ++i) {
    EncodeHistoryRecord(records[i], bytes.data() + i * kHistoryRecordSize);
  }
  return bytes;
}

Bytes RecordAt(const Bytes& file, std::size_t index) {
  auto begin = file.begin() + static_cast<std::ptrdiff_t>(index * kHistoryRecordSize);
  return Bytes(begin, begin + static_cast<std::ptrdiff_t>(kHistoryRecordSize));
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

// Runs the tool in a temporary directory of its own; its output and messages are captured.
class HistToolTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.PathOf(name); }

  std::string Write(const std::string& name, const Bytes& bytes) const {
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return Path(name);
  }
  std::string WriteText(const std::string& name, const std::string& text) const {
    return Write(name, Bytes(text.begin(), text.end()));
  }
  Bytes Read(const std::string& path) const {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  static Outcome Run(std::vector<std::string> args) { return RunFrom(args, nullptr); }

  // With in as standard input.
  static Outcome RunFrom(std::vector<std::string> args, std::FILE* in) {
    args.insert(args.begin(), "klov-hist");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int code = in == nullptr ? RunHist(static_cast<int>(args.size()), argv.data(), out, err)
                             : RunHist(static_cast<int>(args.size()), argv.data(), in, out, err);
    Outcome outcome{code, testing_support::ReadWholeStream(out),
                    testing_support::ReadWholeStream(err)};
    std::fclose(out);
    std::fclose(err);
    return outcome;
  }

  // With the bytes as standard input.
  static Outcome RunWithInput(std::vector<std::string> args, const std::string& input) {
    std::FILE* in = std::tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    std::rewind(in);
    Outcome outcome = RunFrom(std::move(args), in);
    std::fclose(in);
    return outcome;
  }

  testing_support::TempDir dir_;
};

// ---- arguments ----

TEST(HistArgumentsTest, AcceptsEachCommandWithItsOptions) {
  const struct {
    std::vector<std::string> args;
    HistAction action;
    DumpFormat format;
    std::size_t operands;
  } cases[] = {
      {{"--help"}, HistAction::kHelp, DumpFormat::kPlain, 0},
      {{"dump", "x", "--version"}, HistAction::kVersion, DumpFormat::kPlain, 0},
      {{"make", "bad", "-h"}, HistAction::kHelp, DumpFormat::kPlain, 0},
      {{"dump", "h.his"}, HistAction::kDump, DumpFormat::kPlain, 1},
      {{"dump", "--csv", "h.his"}, HistAction::kDump, DumpFormat::kCsv, 1},
      {{"dump", "h.his", "--json"}, HistAction::kDump, DumpFormat::kJson, 1},
      {{"dump", "--", "--csv"}, HistAction::kDump, DumpFormat::kPlain, 1},
      {{"make", "h.csv", "h.his"}, HistAction::kMake, DumpFormat::kPlain, 2},
      {{"dump", "-"}, HistAction::kDump, DumpFormat::kPlain, 1},
      {{"make", "-", "-"}, HistAction::kMake, DumpFormat::kPlain, 2},
      {{"filter", "--from", "2000-02-29", "--to", "2024-02-29", "-", "-"},
       HistAction::kFilter,
       DumpFormat::kPlain,
       2},
      {{"filter", "--active", "a", "b", "--from=1994-01-02", "--to", "1994-01-02"},
       HistAction::kFilter,
       DumpFormat::kPlain,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    HistArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseHistArguments(c.args, &parsed, &error)) << error;
    EXPECT_EQ(parsed.action, c.action);
    EXPECT_EQ(parsed.format, c.format);
    EXPECT_EQ(parsed.operands.size(), c.operands);
  }

  HistArguments parsed;
  std::string error;
  ASSERT_TRUE(ParseHistArguments({"filter", "--address", "2:280/*.*", "--address=!*:*/*.5",
                                  "--from", "1993-12-31", "in", "out"},
                                 &parsed, &error));
  EXPECT_EQ(parsed.operands, (std::vector<std::string>{"in", "out"}));
  ASSERT_EQ(parsed.filter.addresses.size(), 2u);
  EXPECT_FALSE(parsed.filter.addresses[0].exclude);
  EXPECT_TRUE(parsed.filter.addresses[1].exclude);
  EXPECT_TRUE(parsed.filter.has_from);
  EXPECT_EQ(parsed.filter.from.year, 1993);
  EXPECT_EQ(parsed.filter.from.month, 12);
  EXPECT_EQ(parsed.filter.from.day, 31);
  EXPECT_FALSE(parsed.filter.has_to);
}

TEST(HistArgumentsTest, Charsets) {
  HistArguments parsed;
  std::string error;
  ASSERT_TRUE(ParseHistArguments({"dump", "--charset=cp866", "--json", "h.his"}, &parsed, &error))
      << error;
  EXPECT_EQ(parsed.charsets.code_page, Charset::kCp866);
  ASSERT_TRUE(ParseHistArguments({"make", "--charset", "cp437", "h.csv", "h.his"}, &parsed, &error))
      << error;
  EXPECT_EQ(parsed.charsets.code_page, Charset::kCp437);
  ASSERT_TRUE(ParseHistArguments(
      {"filter", "--nodelist", "N", "--charset", "keep", "--legacy-charset", "cp1251", "in", "out"},
      &parsed, &error))
      << error;
  EXPECT_TRUE(parsed.charsets.keep_bytes);
  EXPECT_TRUE(parsed.charsets.has_legacy);
  EXPECT_EQ(parsed.charsets.legacy, Charset::kCp1251);
}

TEST(HistArgumentsTest, RejectsBadUsage) {
  const std::vector<std::string> rejected[] = {
      {},
      {"list", "h.his"},
      {"--csv", "dump", "h.his"},
      {"dump"},
      {"dump", "a", "b"},
      {"dump", "--csv", "--json", "h.his"},
      {"dump", "--csv=yes", "h.his"},
      {"dump", "--active", "h.his"},
      {"make", "h.csv"},
      {"make", "--csv", "h.csv", "h.his"},
      {"filter", "in"},
      {"filter", "--from"},
      {"filter", "--from", "1994-1-2", "in", "out"},
      {"filter", "--from", "1994-13-01", "in", "out"},
      {"filter", "--to", "1994-01-00", "in", "out"},
      {"filter", "--from", "2026-02-30", "in", "out"},
      {"filter", "--to", "2023-02-29", "in", "out"},
      {"filter", "--from=1900-02-29", "in", "out"},
      {"filter", "--to", "2026-04-31", "in", "out"},
      {"filter", "--from", "2026-06-31", "in", "out"},
      {"filter", "--from", "1994-01-01", "--from", "1994-01-02", "in", "out"},
      {"filter", "--from", "1994-02-01", "--to", "1994-01-31", "in", "out"},
      {"filter", "--address", "2:280/5", "in", "out"},
      {"filter", "--unknown", "in", "out"},
      {"dump", "--charset", "keep", "h.his"},  // keep is for a nodelist's texts only
      {"dump", "--charset", "koi8-r", "h.his"},
      {"dump", "--legacy-charset", "cp866", "h.his"},
      {"make", "--charset", "h.csv", "h.his"},
      {"totals", "--charset", "cp866", "in", "out"},
      {"filter", "--charset", "cp866", "--charset", "cp437", "in", "out"},
      {"filter", "--legacy-charset", "utf-8", "in", "out"},
  };
  for (const auto& args : rejected) {
    SCOPED_TRACE(::testing::PrintToString(args));
    HistArguments parsed;
    std::string error;
    EXPECT_FALSE(ParseHistArguments(args, &parsed, &error));
    EXPECT_FALSE(error.empty());
  }
}

TEST(HistArgumentsTest, DatesAreDaysOfTheCalendar) {
  const struct {
    uint32_t year, month, day;
    bool valid;
  } cases[] = {
      {2026, 1, 31, true},  {2026, 2, 28, true},   {2026, 2, 29, false}, {2026, 2, 30, false},
      {2024, 2, 29, true},  {2000, 2, 29, true},   {1900, 2, 29, false}, {2100, 2, 29, false},
      {2026, 3, 31, true},  {2026, 4, 30, true},   {2026, 4, 31, false}, {2026, 6, 31, false},
      {2026, 9, 31, false}, {2026, 11, 31, false}, {2026, 12, 31, true}, {2026, 12, 32, false},
      {2026, 13, 1, false}, {2026, 0, 1, false},   {2026, 1, 0, false},  {9999, 12, 31, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsRealDate(c.year, static_cast<int>(c.month), static_cast<int>(c.day)), c.valid)
        << c.year << "-" << c.month << "-" << c.day;
  }
  HistDate date;
  EXPECT_TRUE(ParseHistDate("2024-02-29", &date));
  EXPECT_EQ(date.day, 29);
  EXPECT_FALSE(ParseHistDate("2026-02-30", &date));
}

TEST(HistArgumentsTest, ParsesAddressPatterns) {
  const struct {
    const char* text;
    int32_t part[4];
    bool exclude;
  } accepted[] = {
      {"2:280/5006.7", {2, 280, 5006, 7}, false},
      {"*:*/*.*", {-1, -1, -1, -1}, false},
      {"!1:*/0.*", {1, -1, 0, -1}, true},
      {"65535:0/00.65535", {65535, 0, 0, 65535}, false},
  };
  for (const auto& c : accepted) {
    SCOPED_TRACE(c.text);
    AddressPattern p;
    ASSERT_TRUE(ParseAddressPattern(c.text, &p));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(p.part[i], c.part[i]) << i;
    EXPECT_EQ(p.exclude, c.exclude);
  }
  for (const char* text : {"", "!", "2:280/5", "2:280.5/1", "2:280/5.1.2", "2:280/5.x",
                           "65536:1/1.0", "2:2*/1.0", "-1:1/1.0", "!!2:1/1.0", "2: 1/1.0"}) {
    AddressPattern p;
    EXPECT_FALSE(ParseAddressPattern(text, &p)) << text;
  }
}

// ---- filter ----

class HistFilterTest : public HistToolTest {
 protected:
  // Record 0 is the header record; it matches none of the filters below.
  const std::vector<HistoryRecord> records_ = {
      Entry(1993, 1, 1, 9, 9, 9, 9, 0, 0),           // 0
      Entry(1994, 1, 31, 2, 280, 5, 0, 100, 0),      // 1
      Entry(1994, 2, 1, 2, 280, 5, 1, 0, 0),         // 2
      Entry(1994, 2, 1, 2, 281, 5, 0, -1, 0),        // 3
      Entry(1994, 2, 7, 1, 280, 5, 0, 0, 5),         // 4
      Entry(1994, 2, 8, 2, 280, 6, 0, -1, -1),       // 5
      Entry(1994, 13, 1, 2, 280, 6, 0, 7, 7),        // 6: a month as stored, out of range
      Entry(1995, 1, 1, 3, 1, 1, 0, 2147483647, 0),  // 7
      Entry(1993, 12, 31, 2, 280, 5, 0, 0, 1),       // 8: older than record 0's neighbours
  };
};

TEST_F(HistFilterTest, KeepsRecordZeroAndExactlyTheMatchingEntries) {
  const struct {
    std::vector<std::string> filters;
    std::vector<std::size_t> kept;
  } cases[] = {
      {{}, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
      {{"--from", "1994-02-01"}, {0, 2, 3, 4, 5, 6, 7}},
      {{"--to", "1994-02-01"}, {0, 1, 2, 3, 8}},
      {{"--from", "1994-02-01", "--to", "1994-02-01"}, {0, 2, 3}},
      {{"--from", "1994-02-02", "--to", "1994-02-06"}, {0}},
      {{"--to", "1994-12-31"}, {0, 1, 2, 3, 4, 5, 8}},
      {{"--from", "1994-12-02"}, {0, 6, 7}},
      {{"--from", "1995-01-01"}, {0, 7}},
      {{"--address", "2:280/*.*"}, {0, 1, 2, 5, 6, 8}},
      {{"--address", "2:280/5.0"}, {0, 1, 8}},
      {{"--address", "*:280/5.*"}, {0, 1, 2, 4, 8}},
      {{"--address", "*:*/*.1"}, {0, 2}},
      {{"--address", "2:280/5.*", "--address", "3:*/*.*"}, {0, 1, 2, 7, 8}},
      {{"--address", "!2:280/*.*"}, {0, 3, 4, 7}},
      {{"--address", "!2:*/*.*", "--address", "!*:*/*.0"}, {0}},
      {{"--address", "2:*/*.*", "--address", "!*:280/6.*"}, {0, 1, 2, 3, 8}},
      {{"--address", "!2:280/6.0", "--address", "2:280/*.*"}, {0, 1, 2, 8}},
      {{"--active"}, {0, 1, 4, 6, 7, 8}},
      {{"--active", "--address", "2:280/*.*", "--from", "1994-01-01", "--to", "1994-12-31"},
       {0, 1}},
      {{"--address", "4:*/*.*"}, {0}},
  };
  const Bytes input = Encoded(records_);
  const std::string in = Write("in.his", input);
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.filters));
    std::vector<std::string> args = {"filter"};
    args.insert(args.end(), c.filters.begin(), c.filters.end());
    args.push_back(in);
    args.push_back(Path("out.his"));
    Outcome run = Run(args);
    ASSERT_EQ(run.code, kHistOk) << run.err;
    Bytes expected;
    for (std::size_t index : c.kept) {
      Bytes record = RecordAt(input, index);
      expected.insert(expected.end(), record.begin(), record.end());
    }
    EXPECT_EQ(Read(Path("out.his")), expected);
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"in.his", "out.his"}));
}

TEST_F(HistFilterTest, CopiesKeptRecordsAsTheyStand) {
  Bytes input = Encoded(records_);
  input[kHistoryRecordSize + 20] = 40;        // record 1: FieldA length above its room
  input[2 * kHistoryRecordSize + 60] = 0x99;  // record 2: a byte behind FieldC's text
  input.insert(input.end(), 50, 0x11);        // a trailing partial record
  const std::string in = Write("in.his", input);
  Outcome run = Run({"filter", "--to", "1994-02-01", in, Path("out.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_NE(run.err.find("50 bytes"), std::string::npos) << run.err;
  Bytes expected;
  for (std::size_t index : {0, 1, 2, 3, 8}) {
    Bytes record = RecordAt(input, index);
    expected.insert(expected.end(), record.begin(), record.end());
  }
  EXPECT_EQ(Read(Path("out.his")), expected);
  EXPECT_EQ(Read(in), input);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"in.his", "out.his"}));
}

TEST_F(HistFilterTest, RefusesAnOutputThatIsOneOfItsInputs) {
  const Bytes input = Encoded(records_);
  const std::string his = Write("p.his", input);
  const std::string csv_text = std::string(kHeaderRow) + "\n";
  const std::string csv = WriteText("a.csv", csv_text);
  fs::create_symlink("p.his", Path("link.his"));
  fs::create_hard_link(his, Path("hard.his"));
  fs::create_symlink(Path("a.csv"), Path("link.csv"));
  const std::vector<std::string> names = Listing();
  const struct {
    std::vector<std::string> args;
    const char* standard_input;  // a file opened as standard input, or none
  } cases[] = {
      {{"filter", his, his}, nullptr},
      {{"filter", "--active", his, Path("link.his")}, nullptr},
      {{"filter", Path("link.his"), his}, nullptr},
      {{"filter", his, Path("hard.his")}, nullptr},
      {{"make", csv, csv}, nullptr},
      {{"make", csv, Path("link.csv")}, nullptr},
      {{"filter", "-", his}, "p.his"},
      {{"make", "-", Path("link.csv")}, "a.csv"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    std::FILE* in =
        c.standard_input == nullptr ? nullptr : std::fopen(Path(c.standard_input).c_str(), "rb");
    Outcome run = RunFrom(c.args, in);
    if (in != nullptr) std::fclose(in);
    EXPECT_EQ(run.code, kHistBadInput);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.args.back() + " is the input "), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing written"), std::string::npos) << run.err;
    EXPECT_EQ(Read(his), input);
    EXPECT_EQ(Read(csv), Bytes(csv_text.begin(), csv_text.end()));
    EXPECT_EQ(Listing(), names);
  }
}

// ---- dump and make ----

// Texts that use the whole room, every byte value, and the characters CSV must quote.
std::vector<HistoryRecord> EdgeRecords() {
  std::vector<HistoryRecord> records;
  HistoryRecord header = Entry(1993, 11, 27, 0, 0, 0, 0, 0, 0);
  header.Hour = 23, header.Minute = 59, header.Second = 58;
  records.push_back(header);

  HistoryRecord high = Entry(65535, 65535, 65535, 65535, 65535, 65535, 65535, INT32_MIN, -1);
  high.Hour = high.Minute = high.Second = 65535;
  high.FieldT = 255;
  high.FieldL = 65535;
  high.FieldU = 65535;
  high.FieldA.Assign(std::string(30, 'A'));
  high.FieldC.Assign(std::string(37, 'C'));
  records.push_back(high);

  HistoryRecord quoting = Entry(1994, 2, 1, 2, 280, 5006, 7, INT32_MAX, 0);
  quoting.FieldA.Assign(" Sysop \"Bob\", Jr. ");
  quoting.FieldC.Assign(std::string("tab\t,CR\rLF\n\0end", 16));
  records.push_back(quoting);

  for (int start = 0; start < 256; start += 30) {
    HistoryRecord bytes = Entry(1994, 3, 1, 1, 1, 1, 1, -1, 1);
    std::string a, c;
    for (int b = start; b < start + 30 && b < 256; ++b) a += static_cast<char>(b);
    for (int b = 255 - start; b > 255 - start - 37 && b >= 0; --b) c += static_cast<char>(b);
    bytes.FieldA.Assign(a);
    bytes.FieldC.Assign(c);
    records.push_back(bytes);
  }
  return records;
}

TEST_F(HistToolTest, MakeOfADumpGivesTheSameBytes) {
  const Bytes input = Encoded(EdgeRecords());
  const std::string his = Write("edge.his", input);
  Outcome dump = Run({"dump", "--csv", his});
  ASSERT_EQ(dump.code, kHistOk) << dump.err;
  EXPECT_EQ(dump.out.substr(0, sizeof(kHeaderRow) + 1), std::string(kHeaderRow) + "\r\n");
  EXPECT_NE(dump.out.find("\r\n1,65535-65535-65535,65535:65535:65535,"
                          "65535:65535/65535.65535,AAAAAAAAAAAAAAAAAAAAAAAAAAAAAA,"),
            std::string::npos);
  EXPECT_NE(dump.out.find(",255,65535,-2147483648,-1,65535\r\n"), std::string::npos);
  EXPECT_NE(dump.out.find(",\" Sysop \"\"Bob\"\", Jr. \","), std::string::npos);
  EXPECT_NE(dump.out.find(kNullSymbol), std::string::npos);

  const std::string csv = WriteText("edge.csv", dump.out);
  Outcome make = Run({"make", csv, Path("back.his")});
  ASSERT_EQ(make.code, kHistOk) << make.err;
  EXPECT_EQ(Read(Path("back.his")), input);

  // An empty file dumps to the header row alone, which makes an empty file again.
  Write("empty.his", {});
  Outcome empty = Run({"dump", "--csv", Path("empty.his")});
  EXPECT_EQ(empty.out, std::string(kHeaderRow) + "\r\n");
  WriteText("empty.csv", empty.out);
  EXPECT_EQ(Run({"make", Path("empty.csv"), Path("empty2.his")}).code, kHistOk);
  EXPECT_EQ(Read(Path("empty2.his")), Bytes());
}

TEST_F(HistToolTest, DumpShowsTheTextsAsTheBulletinReaderSees) {
  HistoryRecord r = Entry(1994, 2, 1, 2, 280, 5006, 7, 1024, -1);
  r.FieldA.Assign(std::string(30, 'a'));
  r.FieldC.Assign(std::string(37, 'c'));
  Bytes input = Encoded({Entry(1993, 1, 1, 0, 0, 0, 0, 0, 0), r});
  const std::size_t at = kHistoryRecordSize;
  input[at + 20] = 40;   // FieldA: length byte above the room of 30
  input[at + 51] = 255;  // FieldC: above the room of 37; FieldT follows
  input[at + 89] = 'T';
  input[at + 90] = 0x01;  // FieldL = 1
  input.insert(input.end(), 101, 0xEE);
  const std::string his = Write("damaged.his", input);

  Outcome plain = Run({"dump", his});
  ASSERT_EQ(plain.code, kHistOk) << plain.err;
  std::istringstream lines(plain.out);
  std::vector<std::string> rows;
  for (std::string line; std::getline(lines, line);) rows.push_back(line);
  ASSERT_EQ(rows.size(), 4u) << plain.out;
  EXPECT_EQ(rows[0].find("  Index  Date        Time      Address "), 0u);
  EXPECT_EQ(rows[2], "      1  1994-02-01  00:00:00  2:280/5006.7             " +
                         std::string(30, 'a') + "  " + std::string(37, 'c') +
                         "      84       1         1024           -1       0");
  EXPECT_EQ(rows[3], "trailing partial record: 101 bytes at offset 204, not counted");
  EXPECT_EQ(rows[1].size(), rows[2].size());  // aligned

  Outcome csv = Run({"dump", "--csv", his});
  ASSERT_EQ(csv.code, kHistOk);
  EXPECT_NE(csv.out.find("," + std::string(30, 'a') + "," + std::string(37, 'c') + ",84,1,"),
            std::string::npos);
  EXPECT_NE(csv.err.find("101 bytes"), std::string::npos);

  Outcome json = Run({"dump", "--json", his});
  ASSERT_EQ(json.code, kHistOk);
  EXPECT_NE(json.out.find("\"FieldA\": \"" + std::string(30, 'a') + "\", \"FieldC\": \"" +
                          std::string(37, 'c') + "\", \"FieldT\": 84,"),
            std::string::npos);
  EXPECT_NE(json.out.find("\"TrailingBytes\": 101\n}\n"), std::string::npos);

  // Made back from its dump, the file is the clean form of what the reader saw.
  Outcome make = Run({"make", WriteText("damaged.csv", csv.out), Path("clean.his")});
  ASSERT_EQ(make.code, kHistOk) << make.err;
  const Bytes clean = Read(Path("clean.his"));
  ASSERT_EQ(clean.size(), 2 * kHistoryRecordSize);
  HistoryRecord back = DecodeHistoryRecord(clean.data() + at);
  HistoryRecord seen = DecodeHistoryRecord(input.data() + at);
  EXPECT_EQ(back.FieldA, seen.FieldA.View());
  EXPECT_EQ(back.FieldC, seen.FieldC.View());
  EXPECT_EQ(clean[at + 20], 30);
  EXPECT_EQ(clean[at + 51], 37);
}

TEST_F(HistToolTest, DumpJsonEscapesAndListsEveryRecord) {
  HistoryRecord r = Entry(1994, 2, 1, 2, 280, 5, 0, 1, 2);
  r.FieldA.Assign(std::string("a\"b\\c\x01\0", 7));
  Outcome json = Run({"dump", "--json", Write("one.his", Encoded({r}))});
  ASSERT_EQ(json.code, kHistOk);
  EXPECT_EQ(json.out,
            "{\n  \"Records\": [\n    {\"Index\": 0, \"Year\": 1994, \"Month\": 2, \"Day\": 1, "
            "\"Hour\": 0, \"Minute\": 0, \"Second\": 0, \"Zone\": 2, \"Net\": 280, \"Node\": 5, "
            "\"Point\": 0, \"FieldA\": \"a\\\"b\\\\c" +
                std::string(kSmile) + kNullSymbol +
                "\", \"FieldC\": \"\", \"FieldT\": 0, \"FieldL\": 0, \"CounterR\": 1, "
                "\"CounterE\": 2, \"FieldU\": 0}\n  ],\n  \"TrailingBytes\": 0\n}\n");
  Outcome empty = Run({"dump", "--json", Write("empty.his", {})});
  EXPECT_EQ(empty.out, "{\n  \"Records\": [],\n  \"TrailingBytes\": 0\n}\n");
}

TEST_F(HistToolTest, MakeRefusesABadRowWithItsLineAndWritesNothing) {
  const std::string good = "1,1994-02-01,12:00:00,2:280/5.0,Name,Place,0,60,1,2,0";
  const std::string h = std::string(kHeaderRow) + "\r\n";
  const struct {
    std::string csv;
    int line;
    const char* message;
  } cases[] = {
      {"", 1, "no header row"},
      {"Index,Date\r\n", 1, "header row"},
      {h + good + "\r\n" + "2,1994-02-01,12:00:00,2:280/5.0,Name,Place,0,60,1,2\r\n", 3,
       "expected 11 columns, found 10"},
      {h + "\r\n\r\n" + good + ",x\r\n", 4, "found 12"},
      {h + "x,1994-02-01,12:00:00,2:280/5.0,,,0,0,0,0,0\n", 2, "Index"},
      {h + "1,1994-02,12:00:00,2:280/5.0,,,0,0,0,0,0\n", 2, "Date"},
      {h + "1,1994-02-01,12:00,2:280/5.0,,,0,0,0,0,0\n", 2, "Time"},
      {h + "1,1994-02-01,12:00:00,2:280/5,,,0,0,0,0,0\n", 2, "Address"},
      {h + "1,1994-02-01,12:00:00,2:65536/5.0,,,0,0,0,0,0\n", 2, "Address"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0," + std::string(31, 'a') + ",,0,0,0,0,0\n", 2,
       "FieldA: 31 characters, the room is 30"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,," + std::string(38, 'c') + ",0,0,0,0,0\n", 2,
       "FieldC: 38 characters, the room is 37"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,\xE2\x82\xAC,,0,0,0,0,0\n", 2, "U+20AC"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,a\tb,,0,0,0,0,0\n", 2, "U+0009"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,\xC3,,0,0,0,0,0\n", 2, "malformed UTF-8"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,,,256,0,0,0,0\n", 2, "FieldT"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,,,0,65536,0,0,0\n", 2, "FieldL"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,,,0,0,2147483648,0,0\n", 2, "CounterR"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,,,0,0,0,-2147483649,0\n", 2, "CounterE"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,,,0,0,0,0,-1\n", 2, "FieldU"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,,,0,0,0,0, 1\n", 2, "FieldU"},
      {h + good + "\n" + "2,1994-02-01,12:00:00,2:280/5.0,\"open,,0,0,0,0,0\n", 3, "not closed"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,\"a\"b,,0,0,0,0,0\n", 2, "closing quote"},
      {h + "1,1994-02-01,12:00:00,2:280/5.0,a\"b,,0,0,0,0,0\n", 2, "quote inside"},
      // Rows are bounded: 65536 bytes are read (and found wrong), one more is refused.
      {h + std::string(65536, 'x') + "\r\n", 2, "expected 11 columns, found 1"},
      {h + std::string(65536, ',') + "\n", 2, "found 65537"},
      {h + good + "\n" + std::string(65537, 'x') + "\n", 3, "the row is longer than 65536 bytes"},
      {h + std::string(65537, ',') + "\n", 2, "the row is longer than 65536 bytes"},
      {h + "\"" + std::string(65535, 'q') + "\"\n", 2, "the row is longer than 65536 bytes"},
      {h + "\"" + std::string(40000, 'a') + "\n" + std::string(30000, 'b') + "\",\n", 2,
       "the row is longer than 65536 bytes"},
      {h + std::string(200000, 'z'), 2, "the row is longer than 65536 bytes"},
      // A quoted line break belongs to its field (and has no glyph); the row's first line counts.
      {h + good + "\n" + "2,1994-02-01,12:00:00,2:280/5.0,\"two\nlines\",,0,0,0,0,0\n", 3,
       "U+000A"},
  };
  const Bytes old = {'o', 'l', 'd'};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.csv);
    const std::string csv = WriteText("bad.csv", c.csv);
    for (const std::string& target : {std::string("new.his"), std::string("old.his")}) {
      if (target == "old.his") Write(target, old);
      Outcome run = Run({"make", csv, Path(target)});
      EXPECT_EQ(run.code, kHistBadInput);
      EXPECT_NE(run.err.find(csv + ":" + std::to_string(c.line) + ": "), std::string::npos)
          << run.err;
      EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    }
    EXPECT_FALSE(fs::exists(Path("new.his")));
    EXPECT_EQ(Read(Path("old.his")), old);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"bad.csv", "old.his"}));
    fs::remove(Path("old.his"));
  }
}

TEST_F(HistToolTest, MakeAcceptsWhatSpreadsheetsWrite) {
  // A byte order mark, LF line ends, a blank line, an empty index, quoted numbers.
  const std::string csv = WriteText(
      "sheet.csv", std::string("\xEF\xBB\xBF") + kHeaderRow + "\n" +
                       ",1994-2-1,1:2:3,2:280/5006.7,M\xC3\xBCller \xC3\xA9,\"\",\"3\",60,-5,"
                       "0007,9\n\n");
  Outcome run = Run({"make", csv, Path("out.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  const Bytes out = Read(Path("out.his"));
  ASSERT_EQ(out.size(), kHistoryRecordSize);
  HistoryRecord r = DecodeHistoryRecord(out.data());
  EXPECT_EQ(r.Year, 1994);
  EXPECT_EQ(r.Month, 2);
  EXPECT_EQ(r.Day, 1);
  EXPECT_EQ(r.Second, 3);
  EXPECT_EQ(r.Node, 5006);
  EXPECT_EQ(r.Point, 7);
  EXPECT_EQ(r.FieldA, "M\x81ller \x82");  // ü and é in code page 437
  EXPECT_EQ(r.FieldT, 3);
  EXPECT_EQ(r.CounterR, -5);
  EXPECT_EQ(r.CounterE, 7);
  EXPECT_EQ(r.FieldU, 9);
}

TEST_F(HistToolTest, FilesThatCannotBeReadOrWritten) {
  const std::string his = Write("h.his", Encoded({Entry(1993, 1, 1, 0, 0, 0, 0, 0, 0)}));
  const std::string csv = WriteText("h.csv", std::string(kHeaderRow) + "\n");
  const std::string nowhere = Path("missing/dir/out.his");
  const std::string missing = ": No such file or directory\n";
  const struct {
    std::vector<std::string> args;
    std::string message;  // the whole of standard error: the path, then the host's reason
  } cases[] = {
      {{"dump", Path("missing.his")}, "cannot read " + Path("missing.his") + missing},
      {{"dump", dir_.Path()}, "cannot read " + dir_.Path() + ": Is a directory\n"},
      {{"dump", "--csv", dir_.Path()}, "cannot read " + dir_.Path() + ": Is a directory\n"},
      {{"dump", "--json", dir_.Path()}, "cannot read " + dir_.Path() + ": Is a directory\n"},
      {{"make", Path("missing.csv"), Path("out.his")},
       "cannot read " + Path("missing.csv") + missing},
      {{"make", dir_.Path(), "-"}, "cannot read " + dir_.Path() + ": Is a directory\n"},
      {{"make", csv, nowhere}, "cannot write " + nowhere + missing},
      {{"filter", Path("missing.his"), Path("out.his")},
       "cannot read " + Path("missing.his") + missing},
      {{"filter", dir_.Path(), "-"}, "cannot read " + dir_.Path() + ": Is a directory\n"},
      {{"filter", his, nowhere}, "cannot write " + nowhere + missing},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome run = Run(c.args);
    EXPECT_EQ(run.code, kHistFileError);
    EXPECT_EQ(run.out, "");  // nothing before the error, not even the dump's header
    EXPECT_EQ(run.err, "klov-hist: " + c.message);
  }
  EXPECT_EQ(Listing(), (std::vector<std::string>{"h.csv", "h.his"}));
}

// A failed create, write, close or rename of the output: "cannot write", exit code 2, the
// previous file kept and no temporary file left, for make and for filter alike.
TEST_F(HistToolTest, FailedOutputKeepsThePreviousFile) {
  const Bytes history =
      Encoded({Entry(1993, 1, 1, 0, 0, 0, 0, 0, 0), Entry(1994, 2, 1, 2, 280, 5, 0, 100, 0)});
  const Outcome csv = Run({"dump", "--csv", Write("h.his", history)});
  ASSERT_EQ(csv.code, kHistOk);

  testing_support::FakeFiles files;
  files.Put("/h/in.his", std::string(history.begin(), history.end()));
  files.Put("/h/in.csv", csv.out);
  const std::vector<std::string> commands[] = {
      {"make", "/h/in.csv", "/h/out.his"},
      {"filter", "/h/in.his", "/h/out.his"},
  };
  const struct {
    testing_support::FileCall call;
    int error;
    const char* reason;
  } failures[] = {
      {testing_support::FileCall::kCreate, EACCES, "Permission denied"},
      {testing_support::FileCall::kWrite, ENOSPC, "No space left on device"},
      {testing_support::FileCall::kClose, EIO, "Input/output error"},
      {testing_support::FileCall::kRename, EXDEV, "Invalid cross-device link"},
  };
  for (const auto& command : commands) {
    for (const auto& f : failures) {
      SCOPED_TRACE(::testing::PrintToString(command) + " failing call " +
                   std::to_string(static_cast<int>(f.call)));
      files.Put("/h/out.his", "old");
      files.FailNext(f.call, 0, f.error);
      Outcome run = Run(command);
      EXPECT_EQ(run.code, kHistFileError);
      EXPECT_EQ(run.err, std::string("klov-hist: cannot write /h/out.his: ") + f.reason + "\n");
      EXPECT_EQ(files.Contents("/h/out.his"), "old");
      EXPECT_EQ(files.Paths(), (std::vector<std::string>{"/h/in.csv", "/h/in.his", "/h/out.his"}));
    }
    // Without a failure the output is made, through a temporary file renamed over it.
    Outcome run = Run(command);
    EXPECT_EQ(run.code, kHistOk) << run.err;
    EXPECT_EQ(files.Contents("/h/out.his"), std::string(history.begin(), history.end()));
    EXPECT_EQ(files.Log().back(), "rename /h/.out.his.tmp /h/out.his");
  }
}

TEST_F(HistToolTest, MessagesShowControlBytesOfNamesEscaped) {
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"dump", Path("\x1B]0;owned\x07.his")},
       "klov-hist: cannot read " + Path("\\x1B]0;owned\\x07.his") +
           ": No such file or directory\n"},
      {{"make", Path("a\rb\x9B.csv"), "-"},
       "klov-hist: cannot read " + Path("a\\x0Db\\x9B.csv") + ": No such file or directory\n"},
      {{"dump", "--\x1B[2J", "x"},
       "klov-hist: unknown option --\\x1B[2J\nTry 'klov-hist --help'.\n"},
      {{"filter", "--from", "\x1B[31m", "a", "b"},
       "klov-hist: bad date '\\x1B[31m' for --from (YYYY-MM-DD, a day of the calendar)\n"
       "Try 'klov-hist --help'.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Outcome run = Run(c.args);
    EXPECT_NE(run.code, kHistOk);
    EXPECT_EQ(run.err, c.message);
  }
  // A row error names the file with its control bytes escaped too.
  const std::string csv = WriteText("\x1B.csv", "Index\n");
  Outcome run = Run({"make", csv, "-"});
  EXPECT_EQ(run.code, kHistBadInput);
  EXPECT_EQ(run.err.find("klov-hist: " + Path("\\x1B.csv") + ":1: expected the header row"), 0u)
      << run.err;
}

TEST_F(HistToolTest, DashIsStandardInputAndStandardOutput) {
  Bytes input = Encoded(EdgeRecords());
  const std::string his = Write("edge.his", input);
  const std::string his_bytes(input.begin(), input.end());
  for (const char* format : {"--csv", "--json", "--"}) {
    SCOPED_TRACE(format);
    Outcome from_file = Run({"dump", format, his});
    Outcome from_input = RunWithInput({"dump", format, "-"}, his_bytes);
    ASSERT_EQ(from_input.code, kHistOk) << from_input.err;
    EXPECT_EQ(from_input.out, from_file.out);
  }
  const std::string csv = Run({"dump", "--csv", his}).out;
  WriteText("edge.csv", csv);

  Outcome made = RunWithInput({"make", "-", Path("made.his")}, csv);
  ASSERT_EQ(made.code, kHistOk) << made.err;
  EXPECT_EQ(Read(Path("made.his")), input);

  Outcome to_output = Run({"make", Path("edge.csv"), "-"});
  ASSERT_EQ(to_output.code, kHistOk) << to_output.err;
  EXPECT_EQ(to_output.out, his_bytes);
  Outcome both = RunWithInput({"make", "-", "-"}, csv);
  EXPECT_EQ(both.out, his_bytes);

  Outcome filtered = Run({"filter", "--active", his, "-"});
  ASSERT_EQ(filtered.code, kHistOk) << filtered.err;
  Outcome filtered_to_file = Run({"filter", "--active", his, Path("active.his")});
  ASSERT_EQ(filtered_to_file.code, kHistOk);
  const Bytes active = Read(Path("active.his"));
  EXPECT_EQ(filtered.out, std::string(active.begin(), active.end()));
  EXPECT_EQ(RunWithInput({"filter", "--active", "-", "-"}, his_bytes).out, filtered.out);

  // A trailing partial record of standard input is named so.
  Outcome partial = RunWithInput({"dump", "--csv", "-"}, his_bytes + "xyz");
  EXPECT_EQ(partial.err, "klov-hist: standard input: trailing partial record: 3 bytes at offset " +
                             std::to_string(input.size()) + ", not counted\n");
  // No file is ever named "-".
  EXPECT_EQ(Listing(),
            (std::vector<std::string>{"active.his", "edge.csv", "edge.his", "made.his"}));
}

// More than the megabyte held in memory goes through a scratch file, which is copied whole.
TEST_F(HistToolTest, LargeOutputReachesStandardOutputWholeOrNotAtAll) {
  std::vector<HistoryRecord> records;
  for (int i = 0; i < 16000; ++i) {
    HistoryRecord r =
        Entry(1994, 1 + i % 12, 1 + i % 28, 2, 280, static_cast<uint16_t>(i), 0, i, -i);
    r.FieldA.Assign("system " + std::to_string(i));
    records.push_back(r);
  }
  const Bytes input = Encoded(records);
  const std::string his = Write("big.his", input);
  Outcome csv = Run({"dump", "--csv", his});
  ASSERT_EQ(csv.code, kHistOk) << csv.err;
  ASSERT_GT(csv.out.size(), 1u << 20);
  const std::string last = HistCsvRow(15999, records.back()) + "\r\n";
  EXPECT_EQ(csv.out.substr(csv.out.size() - last.size()), last);
  Outcome made = RunWithInput({"make", "-", "-"}, csv.out);
  ASSERT_EQ(made.code, kHistOk) << made.err;
  EXPECT_EQ(made.out, std::string(input.begin(), input.end()));

  // A bad row at the very end: none of the records before it reaches standard output.
  Outcome bad = RunWithInput({"make", "-", "-"}, csv.out + "x\r\n");
  EXPECT_EQ(bad.code, kHistBadInput);
  EXPECT_EQ(bad.out, "");
  EXPECT_NE(bad.err.find("standard input:16002: expected 11 columns, found 1"), std::string::npos)
      << bad.err;
}

// A scratch limit of a test's own while it lives.
class ScratchLimitForTest {
 public:
  explicit ScratchLimitForTest(uint64_t bytes) { SetScratchLimitForTesting(bytes); }
  ~ScratchLimitForTest() { SetScratchLimitForTesting(0); }
  ScratchLimitForTest(const ScratchLimitForTest&) = delete;
  ScratchLimitForTest& operator=(const ScratchLimitForTest&) = delete;
};

// Output held back for standard output fits the scratch limit to the byte, or the run fails
// with the limit in its message and nothing reaches standard output: an input without end
// cannot fill the temporary folder. The limit is far above the megabyte held in memory.
TEST_F(HistToolTest, HeldOutputIsBoundedByTheScratchLimit) {
  const Bytes input(21000 * kHistoryRecordSize, 0);  // 2,142,000 bytes: it spills to the file
  const std::string his = Write("zeros.his", input);
  const std::string input_bytes(input.begin(), input.end());
  const std::string plain = Run({"dump", his}).out;
  ASSERT_GT(plain.size(), input.size());
  const std::string csv = Run({"dump", "--csv", his}).out;  // less than a megabyte
  WriteText("zeros.csv", csv);
  const struct {
    std::vector<std::string> args;
    uint64_t limit;
    std::string out;  // when it fits
  } cases[] = {
      {{"filter", his, "-"}, input.size(), input_bytes},
      {{"filter", his, "-"}, input.size() - 1, ""},
      {{"make", Path("zeros.csv"), "-"}, input.size(), input_bytes},
      {{"make", Path("zeros.csv"), "-"}, 2 << 20, ""},
      {{"dump", "--csv", his}, csv.size(), csv},
      {{"dump", "--csv", his}, csv.size() - 1, ""},
      {{"dump", his}, plain.size(), plain},
      {{"dump", his}, 3 << 20, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " under " + std::to_string(c.limit));
    ScratchLimitForTest limit(c.limit);
    Outcome run = Run(c.args);
    if (!c.out.empty()) {
      EXPECT_EQ(run.code, kHistOk) << run.err;
      EXPECT_TRUE(run.out == c.out);
      continue;
    }
    EXPECT_EQ(run.code, kHistFileError);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "klov-hist: " + ScratchTooLargeMessage("the output") + "\n");
  }
  // The size in the message, in the largest unit that divides it.
  const struct {
    uint64_t limit;
    const char* size;
  } sizes[] = {
      {0, "4 GiB"}, {3 << 20, "3 MiB"}, {2049 << 10, "2049 KiB"}, {2142000, "2142000 bytes"}};
  for (const auto& s : sizes) {
    ScratchLimitForTest limit(s.limit);
    EXPECT_EQ(ScratchTooLargeMessage("the output"),
              std::string("cannot keep the output in a scratch file in $TMPDIR or /tmp: it would "
                          "be larger than ") +
                  s.size);
  }
}

TEST_F(HistToolTest, HelpVersionAndUsageErrors) {
  Outcome version = Run({"--version"});
  EXPECT_EQ(version.code, kHistOk);
  EXPECT_EQ(version.out, "klov-hist 1.10\n");
  Outcome help = Run({"--help"});
  EXPECT_EQ(help.code, kHistOk);
  EXPECT_EQ(help.out.find("Usage: klov-hist dump"), 0u);
  Outcome bad = Run({"dump"});
  EXPECT_EQ(bad.code, kHistBadInput);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "klov-hist: dump takes one FILE\nTry 'klov-hist --help'.\n");
}

// ---- texts ----

TEST(HistTextTest, EveryByteRoundTripsThroughUtf8) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::string utf8 = TextToUtf8(all);
  std::string back;
  std::string error;
  ASSERT_TRUE(Utf8ToText(utf8, &back, &error)) << error;
  EXPECT_EQ(back, all);
  EXPECT_EQ(TextToUtf8(std::string(1, '\0')), kNullSymbol);
  EXPECT_EQ(TextToUtf8(" A~"), " A~");
  EXPECT_EQ(TextToUtf8("\x01"), kSmile);
  for (int b = 1; b < 256; ++b) {  // each glyph alone comes back as its byte
    std::string one(1, static_cast<char>(b));
    ASSERT_TRUE(Utf8ToText(TextToUtf8(one), &back, &error)) << b;
    EXPECT_EQ(back, one) << b;
  }
}

TEST(HistTextTest, RejectsWhatHasNoByte) {
  const struct {
    const char* utf8;
    const char* message;
  } cases[] = {
      {"\xE2\x82\xAC", "U+20AC"},  // euro sign
      {"a\rb", "U+000D"},          // a raw control character is not a glyph
      {"\x7F", "U+007F"},
      {"\xC0\xAF", "malformed"},      // overlong
      {"\xED\xA0\x80", "malformed"},  // surrogate
      {"ok\xE2\x94", "malformed"},    // truncated
      {"\xF0\x9F\x98\x80", "U+1F600"},
      {"\xFF", "malformed"},
  };
  for (const auto& c : cases) {
    std::string text;
    std::string error;
    EXPECT_FALSE(Utf8ToText(c.utf8, &text, &error)) << c.utf8;
    EXPECT_NE(error.find(c.message), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace klov
