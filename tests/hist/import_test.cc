#include "hist/import.h"

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "import/text.h"
#include "platform/files.h"
#include "support/fake_files.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

// The charsets of --charset keep, or of the default (cp437, no legacy charset).
TextCharsets KeptOrCp437(bool keep) {
  TextCharsets charsets;
  charsets.keep_bytes = keep;
  return charsets;
}

namespace fs = std::filesystem;
using testing_support::TempDir;

// ---- building sources ----

void PutU16(std::string* s, std::size_t at, uint32_t v) {
  (*s)[at] = static_cast<char>(v & 0xFF);
  (*s)[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void PutU32(std::string* s, std::size_t at, uint32_t v) {
  PutU16(s, at, v & 0xFFFF);
  PutU16(s, at + 2, v >> 16);
}

// binkd's fdinhist/fdouthist record.
std::string FdHist(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, uint32_t start,
                   uint32_t end, const std::string& name, const std::string& location,
                   uint32_t received, uint32_t sent, uint32_t cost = 0) {
  std::string r(116, '\0');
  PutU16(&r, 0, zone), PutU16(&r, 2, net), PutU16(&r, 4, node), PutU16(&r, 6, point);
  r.replace(8, 7, "fidonet");
  PutU32(&r, 24, start), PutU32(&r, 28, end);
  r.replace(32, std::min<std::size_t>(name.size(), 32), name.substr(0, 32));
  r.replace(64, std::min<std::size_t>(location.size(), 40), location.substr(0, 40));
  PutU32(&r, 104, received), PutU32(&r, 108, sent), PutU32(&r, 112, cost);
  return r;
}

// The 28-byte record of binkd's binlog and Argus's binary_log.
std::string Binlog(uint16_t zone, uint16_t net, uint16_t node, uint16_t point, uint32_t start,
                   uint32_t duration, uint32_t received, uint32_t sent, uint16_t status) {
  std::string r(28, '\0');
  PutU16(&r, 0, zone), PutU16(&r, 2, net), PutU16(&r, 4, node), PutU16(&r, 6, point);
  PutU32(&r, 8, start), PutU32(&r, 12, duration), PutU32(&r, 16, received), PutU32(&r, 20, sent);
  r[24] = 1, r[25] = 2;
  PutU16(&r, 26, status);
  return r;
}

std::string HistEntry(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s,
                      uint16_t node, uint16_t seconds, int32_t received) {
  HistoryRecord r;
  r.Year = y, r.Month = mo, r.Day = d, r.Hour = h, r.Minute = mi, r.Second = s;
  r.Zone = 2, r.Net = 280, r.Node = node;
  r.FieldA.Assign("Name");
  r.FieldL = seconds;
  r.CounterR = received;
  std::string bytes(kHistoryRecordSize, '\0');
  EncodeHistoryRecord(r, reinterpret_cast<unsigned char*>(&bytes[0]));
  return bytes;
}

// The entry with all four parts of its address 0.
std::string WithoutAddress(std::string entry) {
  std::fill(entry.begin() + 12, entry.begin() + 20, '\0');
  return entry;
}

// 2026-12-24 18:21:45 as seconds since 1970.
constexpr uint32_t kChristmasEve = 1798136505;

// ---- reading the result ----

// An entry as one line: start, address, [FieldA] [FieldC] FieldT FieldL CounterR CounterE
// FieldU; text bytes outside printable ASCII as \xNN.
std::string Describe(const unsigned char* bytes) {
  HistoryRecord r = DecodeHistoryRecord(bytes);
  const auto text = [](std::string_view t) {
    std::string s;
    for (char c : t) {
      unsigned char u = static_cast<unsigned char>(c);
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", u);
      s += u >= 0x20 && u < 0x7F ? std::string(1, c) : std::string(hex);
    }
    return s;
  };
  char line[256];
  std::snprintf(line, sizeof(line),
                "%04u-%02u-%02u %02u:%02u:%02u %u:%u/%u.%u [%s] [%s] %u %u %d %d %u", r.Year,
                r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Zone, r.Net, r.Node, r.Point,
                text(r.FieldA).c_str(), text(r.FieldC).c_str(), r.FieldT, r.FieldL, r.CounterR,
                r.CounterE, r.FieldU);
  return line;
}

struct Outcome {
  int code;
  std::string out;
  std::string err;
};

class ImportTest : public ::testing::Test {
 protected:
  // The sources in UTC are shown in a zone two hours east of it.
  static void SetUpTestSuite() {
    const char* tz = ::getenv("TZ");
    saved_tz_ = tz != nullptr ? new std::string(tz) : nullptr;
    ::setenv("TZ", "XST-2", 1);
    ::tzset();
  }
  static void TearDownTestSuite() {
    if (saved_tz_ != nullptr) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
    delete saved_tz_;
    saved_tz_ = nullptr;
  }

  std::string Path(const std::string& name) const { return dir_.PathOf(name); }
  std::string Write(const std::string& name, const std::string& bytes) const {
    return dir_.Write(name, bytes);
  }
  std::string Read(const std::string& name) const {
    return testing_support::ReadWholeFile(Path(name));
  }
  std::vector<std::string> Listing() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir_.Path())) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }
  // Record 0 and then every entry of a history file, described.
  std::vector<std::string> Records(const std::string& name) const {
    const std::string bytes = Read(name);
    std::vector<std::string> records;
    for (std::size_t at = 0; at + kHistoryRecordSize <= bytes.size(); at += kHistoryRecordSize) {
      records.push_back(Describe(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
    }
    EXPECT_EQ(bytes.size() % kHistoryRecordSize, 0u);
    return records;
  }
  std::vector<std::string> Entries(const std::string& name) const {
    std::vector<std::string> records = Records(name);
    if (!records.empty()) records.erase(records.begin());
    return records;
  }

  static Outcome Import(std::vector<std::string> args) {
    args.insert(args.begin(), {"klov-hist", "import"});
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int code = RunHist(static_cast<int>(args.size()), argv.data(), out, err);
    Outcome outcome{code, testing_support::ReadWholeStream(out),
                    testing_support::ReadWholeStream(err)};
    std::fclose(out);
    std::fclose(err);
    return outcome;
  }

  TempDir dir_;
  static std::string* saved_tz_;
};

std::string* ImportTest::saved_tz_ = nullptr;

// ---- the pieces ----

TEST(ImportTextTest, DecodesConvertsAndCuts) {
  const std::string a31(31, 'a');
  std::string u31;
  for (int i = 0; i < 31; ++i) u31 += "\xC3\xBC";
  const struct {
    std::string raw;
    bool keep;
    std::string text;
  } cases[] = {
      {"plain", false, "plain"},
      {"a\\x5Cb", false, "a\\b"},
      {"\\x5Cx41", false, "\\x41"},  // decoded once, left to right
      {"\\x41\\x4", false, "A\\x4"},
      {"\\x4g", false, "\\x4g"},
      {"ab\\x00cd", false, "ab"},
      {std::string("ab\0cd", 5), false, "ab"},
      {"M\xC3\xBCller", false, "M\x81ller"},
      {"M\\xC3\\xBCller", false, "M\x81ller"},
      {"\xE2\x98\xBA \xCE\xB1 \xC2\xA0", false, "? \xE0 \xFF"},  // glyphs; 0x01 is Ctrl-A
      {"\xE2\x82\xAC 1", false, "? 1"},                          // no glyph
      {"\xF0\x9F\x98\x80!", false, "?!"},                        // one "?" a code point
      {"a\tb", false, "a?b"},                                    // a control character
      {"ok\xC3", false, "ok"},                                   // cut inside its last character
      {"ok\xE2\x82", false, "ok"},
      {"\xC3\xBC\xF0\x9F\x98", false, "\x81"},
      {"M\xFCller", false, "M\xFCller"},  // not UTF-8: the bytes stay
      {"bad\xC3(", false, "bad\xC3("},
      {"\xC3\xBC\xFF", false, "\xC3\xBC\xFF"},
      {"\xE0\x80\x80", false, "\xE0\x80\x80"},  // overlong
      {"\xED\xA0\x80", false, "\xED\xA0\x80"},  // surrogate
      {"\xC0", false, "\xC0"},
      {a31, false, std::string(30, 'a')},
      {u31, false, std::string(30, '\x81')},  // cut after the conversion
      {"M\xC3\xBCller", true, "M\xC3\xBCller"},
      {"\\x41\\x00b", true, "A"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(ImportText(c.raw, KeptOrCp437(c.keep), 30), c.text);
  }
}

// A hostile remote's texts carry no code and no control byte into the history, whatever
// their charset and under --charset keep.
TEST(ImportTextTest, TextsCarryNoCodes) {
  const struct {
    std::string raw;
    std::string text;
  } cases[] = {
      {"Evil\x1B[2J\x1B]0;owned\x07\xFF", "Evil?[2J?]0;owned?\xFF"},  // not UTF-8
      {"Evil\\x1B[2J\\x07", "Evil?[2J?"},                             // escaped in the log
      {"\x7F\x01\x1F", "???"},
      {"\xE2\x98\xBA\xE2\x99\xAA", "??"},  // glyphs of 0x01 and 0x0D
      {"LOC ~SP`8F", "LOC -SP'8F"},
      {"~sp ~1 ~~X a~", "-sp ~1 ~-X a-"},
      {"it`s", "it's"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    for (bool keep : {false, true}) {
      const std::string text = ImportText(c.raw, KeptOrCp437(keep), 60);
      // Kept bytes stay UTF-8: only the cases without multibyte glyphs read the same.
      if (!keep || c.raw.find("\xE2") == std::string::npos) {
        EXPECT_EQ(text, c.text);
      }
      for (char b : text) {
        const unsigned char u = static_cast<unsigned char>(b);
        EXPECT_TRUE(u >= 0x20 && u != 0x7F && b != '`') << static_cast<int>(u);
      }
    }
  }
}

TEST(ImportTextTest, CalendarArithmetic) {
  EXPECT_EQ(DaysFromCivil(1970, 1, 1), 0);
  EXPECT_EQ(DaysFromCivil(1969, 12, 31), -1);
  EXPECT_EQ(DaysFromCivil(2000, 3, 1), 11017);
  LocalFields t = WallFields(4294967295);
  EXPECT_EQ(t.year, 2106);
  EXPECT_EQ(t.month, 2);
  EXPECT_EQ(t.day, 7);
  EXPECT_EQ(t.hour, 6);
  EXPECT_EQ(t.minute, 28);
  EXPECT_EQ(t.second, 15);
  t = WallFields(951782400);
  EXPECT_EQ(t.month * 100 + t.day, 229);
  EXPECT_EQ(WallSeconds(t), 951782400);
  EXPECT_TRUE(IsRealDate(2000, 2, 29));
  EXPECT_TRUE(IsRealDate(2024, 2, 29));
  EXPECT_FALSE(IsRealDate(1900, 2, 29));
  EXPECT_FALSE(IsRealDate(2027, 2, 29));
  EXPECT_FALSE(IsRealDate(2026, 4, 31));
  EXPECT_FALSE(IsRealDate(2026, 13, 1));
}

TEST(ImportTextTest, AddressesAndCounters) {
  const struct {
    const char* text;
    AddressRead result;
    uint16_t part[4];
  } cases[] = {
      {"2:5020/1", AddressRead::kOk, {2, 5020, 1, 0}},
      {"2:5020/1.5@fidonet", AddressRead::kOk, {2, 5020, 1, 5}},
      {"65535:65535/65535.65535", AddressRead::kOk, {65535, 65535, 65535, 65535}},
      {"2:65536/1", AddressRead::kOutOfRange, {}},
      {"99999999999999999999999:1/1.0", AddressRead::kOutOfRange, {}},
      {"2:5020", AddressRead::kMalformed, {}},
      {"2:5020/1.", AddressRead::kMalformed, {}},
      {"2:5020/x", AddressRead::kMalformed, {}},
      {"2:5020/1@", AddressRead::kMalformed, {}},
      {"2/5020:1", AddressRead::kMalformed, {}},
      {"2:5020/1.2.3", AddressRead::kMalformed, {}},
      {"?", AddressRead::kMalformed, {}},
      {"2:5020/1@a@b", AddressRead::kOk, {2, 5020, 1, 0}},
      {"2:5020@x/1", AddressRead::kMalformed, {}},
      {"2:5020/1/2", AddressRead::kMalformed, {}},
      {"2::5020/1", AddressRead::kMalformed, {}},
      {"99999:1/x", AddressRead::kMalformed, {}},  // malformed before out of range
      {"", AddressRead::kMalformed, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    uint16_t part[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseFtnAddress(c.text, part), c.result);
    if (c.result == AddressRead::kOk) {
      EXPECT_EQ(std::vector<uint16_t>(part, part + 4), std::vector<uint16_t>(c.part, c.part + 4));
    }
  }
  uint64_t v = 0;
  EXPECT_TRUE(ParseSaturating("99999999999999999999999", &v));
  EXPECT_EQ(v, UINT64_MAX);
  EXPECT_FALSE(ParseSaturating("", &v));
  EXPECT_FALSE(ParseSaturating("1x", &v));
  EXPECT_EQ(CappedCounter(2147483648u), 2147483647);
  EXPECT_EQ(CappedCounter(5), 5);
  EXPECT_EQ(CappedSeconds(-5), 0);
  EXPECT_EQ(CappedSeconds(65536), 65535);
}

// ---- binkd's text log ----

// Two years' ends, interleaved PIDs, a PID reused, a failed session, one without an address,
// texts in \xNN and UTF-8, counters past 2^31 and past 2^64, a day on line.
const char kBinkdLog[] =
    "\n"
    "  31 Dec 23:50:00 [100] BEGIN, binkd/1.1a-115/Linux -s binkd.cfg\n"
    "+ 31 Dec 23:50:01 [101] call to 2:5020/2@fidonet\n"
    "+ 31 Dec 23:50:02 [101] outgoing session with node2.example:24554 [192.0.2.2]\n"
    "- 31 Dec 23:50:02 [101] SYS Node\\x5CTwo\n"
    "- 31 Dec 23:50:02 [101] LOC Z\\xC3\\xBCrich\r\n"
    "+ 31 Dec 23:50:03 [102] incoming session with host3 [192.0.2.3]\n"
    "- 31 Dec 23:50:03 [102] SYS M\xC3\xBCller BBS\n"
    "- 31 Dec 23:50:03 [102] ZYZ Hans M\xC3\xBCller\n"
    "- 31 Dec 23:50:03 [102] LOC Nowhere\n"
    "- 31 Dec 23:50:04 [102] LOC Somewhere\n"
    "+ 01 Jan 00:00:10 [101] done (to 2:5020/2@fidonet, OK, S/R: 3/1 (3000000000/5 bytes))\n"
    "+ 01 Jan 00:01:00 [102] done (from 3:633/267.5@fidonet, failed, S/R: 0/0 (0/0 bytes))\n"
    "+ 01 Jan 00:02:00 [102] incoming session with host4 [192.0.2.4]\n"
    "- 01 Jan 00:02:00 [102] SYS Fourth\n"
    "? 01 Jan 00:02:01 [103] incoming session with host5 [192.0.2.5]\n"
    "+ 01 Jan 00:02:02 [103] done (?, failed, S/R: 0/0 (0/0 bytes))\n"
    "+ 02 Jan 00:02:00 [102] done (from 1:2/3, OK, S/R: 1/2 (99999999999999999999999/7 bytes))\n"
    "+ 02 Jan 00:03:00 [104] done (from 1:2/4, OK, S/R: 1/2 (1/1 bytes))\n"
    "+ 02 Jan 00:04:00 [107] incoming session with host7\n"
    "+ 02 Jan 00:04:30 [107] outgoing session with host7:24554\n"
    "- 02 Jan 00:04:30 [107] SYS Bell\\x07Box\n"
    "+ 02 Jan 00:04:20 [107] done (to 1:2/7, OK, S/R: 0/0 (10/0 bytes))\n"
    "+ 02 Jan 00:05:00 [105] outgoing session with x:1\n"
    "this is not a line of the log\n"
    "  02 Jan 00:05:01 [105] done (to 1:2/5, OK, S/R: 1/1 bytes)\n"
    "  30 Feb 00:00:00 [106] a day that does not exist";

TEST_F(ImportTest, BinkdLogSessions) {
  const std::string log = Write("binkd.log", kBinkdLog);
  Outcome run = Import({"--verbose", "--year", "2027", log, Path("out.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "klov-hist: import: 4 sessions written, 1 of them failed, 1 skipped, "
            "3 lines not understood\n");
  EXPECT_EQ(Records("out.his"),
            (std::vector<std::string>{
                "2026-12-31 23:50:02 0:0/0.0 [] [] 0 0 0 0 0",
                "2026-12-31 23:50:02 2:5020/2.0 [Node\\Two] [Z\\x81rich] 0 608 5 2147483647 0",
                "2026-12-31 23:50:03 3:633/267.5 [M\\x81ller BBS] [Somewhere] 1 657 0 0 0",
                "2027-01-01 00:02:00 1:2/3.0 [Fourth] [] 0 65535 7 2147483647 0",
                "2027-01-02 00:04:30 1:2/7.0 [Bell?Box] [] 0 0 0 10 0",
            }));

  // Without --year the file's modification time gives the last line's year; --charset keep
  // keeps the texts' bytes, --ok-only and --direction leave sessions out.
  run = Import({"--charset=keep", "--ok-only", "--direction", "out", "--year=2001", log, "-"});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  const std::string out = Write("stdout.his", run.out);
  EXPECT_EQ(Entries("stdout.his"),
            (std::vector<std::string>{
                "2000-12-31 23:50:02 2:5020/2.0 [Node\\Two] [Z\\xC3\\xBCrich] 0 608 5 2147483647 0",
                "2001-01-02 00:04:30 1:2/7.0 [Bell?Box] [] 0 0 0 10 0",
            }));
  run = Import({"--direction=in", "--since", "2027-01-01", "--year", "2027", log, Path("in.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(
      Entries("in.his"),
      (std::vector<std::string>{"2027-01-01 00:02:00 1:2/3.0 [Fourth] [] 0 65535 7 2147483647 0"}));
}

// A log long enough to be walked in parts. The year turns three times (December to January
// twice, and February back to January: a step back of more than a day), in different parts;
// 1 January back to 30 December, a day and a half, is no step back of the clock.
TEST_F(ImportTest, BinkdLogYearsOfALongLog) {
  const std::string pad = std::string(60, 'x');
  const auto session = [](const char* when, int pid, int node) {
    const std::string p = " [" + std::to_string(pid) + "] ";
    return std::string("+ ") + when + p + "incoming session with h\n+ " + when + p +
           "done (from 1:1/" + std::to_string(node) + ", OK, S/R: 0/0 (1/1 bytes))\n";
  };
  const auto filler = [&pad](const char* when, std::size_t bytes) {
    const std::string line = std::string("  ") + when + " [1] " + pad + "\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) text += line;
    return text;
  };
  constexpr std::size_t kMiB = 1 << 20;
  // Parts start at multiples of a quarter of the length.
  std::string log = session("31 Dec 10:00:00", 2, 1) + filler("31 Dec 10:00:01", 10 * kMiB);
  log += filler("01 Jan 00:00:00", 7 * kMiB) + session("01 Jan 00:00:01", 3, 2);
  log += filler("30 Dec 12:00:00", 20 * kMiB) + session("31 Dec 12:00:01", 4, 3);
  log += filler("01 Jan 01:00:00", 12 * kMiB);
  log += filler("01 Feb 00:00:00", 2 * kMiB) + filler("01 Jan 02:00:00", 31 * kMiB);
  log += session("01 Jan 02:00:01", 5, 4);
  Outcome run = Import({"--year", "2027", Write("long.log", log), Path("out.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(Entries("out.his"), (std::vector<std::string>{
                                    "2024-12-31 10:00:00 1:1/1.0 [] [] 0 0 1 1 0",
                                    "2025-01-01 00:00:01 1:1/2.0 [] [] 0 0 1 1 0",
                                    "2025-12-31 12:00:01 1:1/3.0 [] [] 0 0 1 1 0",
                                    "2027-01-01 02:00:01 1:1/4.0 [] [] 0 0 1 1 0",
                                }));
}

TEST_F(ImportTest, BinkdLogErrorsAndLongLines) {
  const std::string line =
      "+ 01 Jan 00:02:02 [9] incoming session with h\n"
      "+ 01 Jan 00:02:03 [9] done (from 2:70000/1, OK, S/R: 0/0 (0/0 bytes))\n";
  Outcome run = Import({"--year", "2027", Write("bad.log", "\n\n" + line), Path("out.his")});
  EXPECT_EQ(run.code, kHistBadInput);
  EXPECT_EQ(run.err, "klov-hist: " + Path("bad.log") + ":4: an address part is above 65535\n");

  // A line longer than the read buffer counts as one line; its start is what is seen.
  std::string big = "- 01 Jan 00:02:02 [9] SYS " + std::string(3 << 20, 'n') + "\n";
  run = Import({"--year", "2027", "--verbose",
                Write("long.log", "+ 01 Jan 00:02:01 [9] incoming session with h\n" + big +
                                      "+ 01 Jan 00:02:03 [9] done (from 2:5/1, OK, S/R: 0/0 "
                                      "(1/2 bytes))\nnot a line\n"),
                Path("out.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_NE(run.err.find(", 1 lines not understood"), std::string::npos) << run.err;
  EXPECT_EQ(Entries("out.his"),
            (std::vector<std::string>{"2027-01-01 00:02:01 2:5/1.0 [" + std::string(30, 'n') +
                                      "] [] 0 2 2 1 0"}));

  // Lines of 200 KiB among short ones: some of them run across the blocks the log is read in.
  std::string log;
  std::vector<std::string> expected;
  for (int i = 1; i <= 12; ++i) {
    const std::string p = " [" + std::to_string(i) + "] ";
    log += "+ 01 Jan 00:02:01" + p + "incoming session with h\n";
    log += "- 01 Jan 00:02:01" + p + "LOC " + std::string(200 << 10, static_cast<char>('a' + i)) +
           "\n";
    for (int k = 0; k < 100 * i; ++k) log += "- 01 Jan 00:02:02" + p + "other\n";
    log += "+ 01 Jan 00:02:03" + p + "done (from 2:5/" + std::to_string(i) +
           ", OK, S/R: 0/0 (1/2 bytes))\n";
    expected.push_back("2027-01-01 00:02:01 2:5/" + std::to_string(i) + ".0 [] [" +
                       std::string(37, static_cast<char>('a' + i)) + "] 0 2 2 1 0");
  }
  run = Import({"--year", "2027", Write("wide.log", log), Path("wide.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(Entries("wide.his"), expected);
}

// ---- the binary records and qico ----

// Binary records never span files: the sources are merged by the sessions' ends.
TEST_F(ImportTest, FrontDoorStyleHistoriesMergeByTheirEnds) {
  const std::string in =
      FdHist(2, 5020, 1, 0, kChristmasEve, kChristmasEve + 100, "Node A", "Bern", 13, 14) +
      FdHist(2, 5020, 3, 1, kChristmasEve + 200, kChristmasEve + 70000 + 200, std::string(32, 'N'),
             "Z\xC3\xBCrich", 3000000000u, 0, 70000);
  const std::string out =
      FdHist(2, 5020, 2, 0, kChristmasEve + 50, kChristmasEve + 150, "Node B", "", 1, 2) +
      FdHist(0, 0, 0, 0, kChristmasEve, kChristmasEve, "?", "", 0, 0);
  Write("FDINHIST", in);
  Write("fdouthist", out);
  Write("history.116", in);
  Outcome run = Import({Path("FDINHIST"), Path("fdouthist"), Path("all.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(Records("all.his"), (std::vector<std::string>{
                                    "2026-12-24 18:21:45 0:0/0.0 [] [] 0 0 0 0 0",
                                    "2026-12-24 18:21:45 2:5020/1.0 [Node A] [Bern] 0 100 13 14 0",
                                    "2026-12-24 18:22:35 2:5020/2.0 [Node B] [] 0 100 1 2 0",
                                    "2026-12-24 18:25:05 2:5020/3.1 [" + std::string(30, 'N') +
                                        "] [Z\\x81rich] 0 65535 2147483647 0 65535",
                                }));
  // The role comes from the file name; another name holds sessions of both directions.
  run = Import({"--direction", "out", Path("FDINHIST"), Path("fdouthist"), Path("history.116"),
                Path("out.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  ASSERT_EQ(Entries("out.his").size(), 3u);
  EXPECT_EQ(Entries("out.his")[0], "2026-12-24 18:21:45 2:5020/1.0 [Node A] [Bern] 0 100 13 14 0");
}

TEST_F(ImportTest, BinaryLogsOfBinkdAndArgus) {
  const std::string log = Binlog(2, 5020, 1, 0, kChristmasEve, 60, 10, 20, 1) +         // out
                          Binlog(2, 5020, 2, 0, kChristmasEve, 70000, 30, 40, 2) +      // in
                          Binlog(2, 5020, 3, 0, kChristmasEve, 0, 3000000000u, 1, 3) +  // failed
                          Binlog(0, 0, 0, 0, kChristmasEve, 5, 1, 1, 0);  // no address
  Write("binkd.sts", log);
  // A single source keeps its own order.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> entries;
  } cases[] = {
      {{"--format", "binkd-binlog"},
       {"2026-12-24 18:21:45 2:5020/1.0 [] [] 0 60 10 20 0",
        "2026-12-24 18:21:45 2:5020/2.0 [] [] 0 65535 30 40 0",
        "2026-12-24 18:21:45 2:5020/3.0 [] [] 1 0 2147483647 1 0"}},
      {{"--format", "binkd-binlog", "--direction", "in", "--ok-only"},
       {"2026-12-24 18:21:45 2:5020/2.0 [] [] 0 65535 30 40 0"}},
      {{"--format", "binkd-binlog", "--direction", "out"},
       {"2026-12-24 18:21:45 2:5020/1.0 [] [] 0 60 10 20 0",
        "2026-12-24 18:21:45 2:5020/3.0 [] [] 1 0 2147483647 1 0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = c.options;
    args.push_back(Path("binkd.sts"));
    args.push_back(Path("out.his"));
    Outcome run = Import(args);
    ASSERT_EQ(run.code, kHistOk) << run.err;
    EXPECT_EQ(Entries("out.his"), c.entries);
  }
  // Argus: the start in UTC, here two hours behind local time; bit 4 marks success.
  const std::string argus = Binlog(2, 1, 1, 0, kChristmasEve, 10, 1, 2, 1 | 4 | 8 | 16) +
                            Binlog(2, 1, 2, 0, kChristmasEve, 5, 3, 4, 2) +
                            Binlog(2, 1, 3, 0, kChristmasEve, 1, 5, 6, 2 | 4);
  Outcome run = Import({"--verbose", "--direction=out", Write("argus.log", argus), Path("a.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(run.err,
            "klov-hist: import: 2 sessions written, 1 of them failed, 1 skipped, "
            "0 lines not understood\n");
  EXPECT_EQ(Records("a.his"), (std::vector<std::string>{
                                  "2026-12-24 20:21:45 0:0/0.0 [] [] 0 0 0 0 0",
                                  "2026-12-24 20:21:45 2:1/2.0 [] [] 1 5 3 4 0",
                                  "2026-12-24 20:21:45 2:1/3.0 [] [] 0 1 5 6 0",
                              }));
}

TEST_F(ImportTest, QicoHistory) {
  const std::string qico =
      "ttyS0,1798136505,100,2:5020/2@fidonet,PLI1,1000,2000\n"
      "tcpip,1798136500,70000,2:5020/3.4,O0,0,0\r\n"
      "a line of another form\n"
      "\n"
      "tcpip,1798136600,5,1:1/1,LI2,0,0\n"
      "tcpip,1798136505,1,0:0/0,O1,1,1\n"
      "ip,1798136400,99,1:2/3,PO1,99999999999,3";
  Outcome run = Import({"--verbose", Write("history", qico), Path("q.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(run.err,
            "klov-hist: import: 3 sessions written, 1 of them failed, 1 skipped, "
            "2 lines not understood\n");
  EXPECT_EQ(Records("q.his"), (std::vector<std::string>{
                                  "2026-12-24 20:20:00 0:0/0.0 [] [] 0 0 0 0 0",
                                  "2026-12-24 20:21:45 2:5020/2.0 [] [] 0 100 2000 1000 0",
                                  "2026-12-24 20:21:40 2:5020/3.4 [] [] 1 65535 0 0 0",
                                  "2026-12-24 20:20:00 1:2/3.0 [] [] 0 99 3 2147483647 0",
                              }));
  for (const auto& c : std::vector<std::pair<std::string, std::string>>{
           {"t,4294967296,1,1:1/1,I1,0,0\n", ":1: the start 4294967296 is out of range"},
           {"t,1,1,1:1/1,I1,0,0\nt,1,1,1:1/65536,I1,0,0\n", ":2: an address part is above 65535"},
       }) {
    run = Import({"--format", "qico", Write("bad", c.first), Path("q.his")});
    EXPECT_EQ(run.code, kHistBadInput);
    EXPECT_EQ(run.err, "klov-hist: " + Path("bad") + c.second + "\n");
  }
  // The filters come before the merge: a session left out (an outgoing one under
  // --direction in, one OUT holds under --update) does not hold back the sessions behind it.
  const std::string a = Write("a.hist",
                              "t,1798136505,100,1:1/1,O1,0,0\n"             // ends +100
                              "t,1798136505,5,1:1/2,I1,0,0\n");             // ends +5
  const std::string b = Write("b.hist", "t,1798136505,50,1:1/3,I1,0,0\n");  // ends +50
  run = Import({"--direction", "in", a, b, Path("m.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(Entries("m.his"), (std::vector<std::string>{
                                  "2026-12-24 20:21:45 1:1/2.0 [] [] 0 5 0 0 0",
                                  "2026-12-24 20:21:45 1:1/3.0 [] [] 0 50 0 0 0",
                              }));
  Write("held.hist", "t,1798136505,100,1:1/1,O1,0,0\n");
  ASSERT_EQ(Import({Path("held.hist"), Path("u.his")}).code, kHistOk);
  run = Import({"--update", a, b, Path("u.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(Entries("u.his"), (std::vector<std::string>{
                                  "2026-12-24 20:21:45 1:1/1.0 [] [] 0 100 0 0 0",
                                  "2026-12-24 20:21:45 1:1/2.0 [] [] 0 5 0 0 0",
                                  "2026-12-24 20:21:45 1:1/3.0 [] [] 0 50 0 0 0",
                              }));
}

TEST_F(ImportTest, HistoryFilesAreCopiedAndMerged) {
  std::string in = HistEntry(1994, 1, 1, 0, 0, 0, 0, 0, 0) +
                   HistEntry(1994, 2, 1, 12, 0, 0, 1, 600, 10) +  // ends 12:10
                   HistEntry(1994, 2, 1, 12, 20, 0, 2, 0, 0);     // ends 12:20
  in[kHistoryRecordSize + 89] = 'T';  // byte 89 and bytes behind a text are copied too
  in[kHistoryRecordSize + 40] = 'x';
  const std::string out = HistEntry(1994, 1, 5, 0, 0, 0, 0, 0, 0) +
                          HistEntry(1994, 2, 1, 12, 5, 0, 3, 300, 0) +  // ends 12:10: a tie
                          WithoutAddress(HistEntry(1994, 2, 1, 12, 15, 0, 0, 0, 0));  // no address
  Write("INBOUND.HIS", in);
  Write("OUTBOUND.HIS", out);
  Outcome run = Import({Path("INBOUND.HIS"), Path("OUTBOUND.HIS"), Path("ALL.HIS")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  const std::string all = Read("ALL.HIS");
  ASSERT_EQ(all.size(), 4 * kHistoryRecordSize);
  EXPECT_EQ(all.substr(kHistoryRecordSize, kHistoryRecordSize), in.substr(102, 102));
  EXPECT_EQ(all.substr(2 * kHistoryRecordSize, kHistoryRecordSize), out.substr(102, 102));
  EXPECT_EQ(all.substr(3 * kHistoryRecordSize), in.substr(204));
  EXPECT_EQ(Records("ALL.HIS")[0], "1994-02-01 12:00:00 0:0/0.0 [] [] 0 0 0 0 0");
  // Named the other way round, the tie goes the other way.
  run = Import({Path("OUTBOUND.HIS"), Path("INBOUND.HIS"), Path("ALL.HIS")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(Read("ALL.HIS").substr(kHistoryRecordSize, kHistoryRecordSize), out.substr(102, 102));
}

// In one run the binary sources are merged by the sessions' ends, whatever their order, and
// the text logs of one format are one stream in the order of their first lines: the session
// begun at the end of binkd.log.1 and done at the start of binkd.log is one entry.
TEST_F(ImportTest, BinarySourcesMergeAndTextLogsAreOneStream) {
  const std::string a = Write("a.sts", Binlog(1, 1, 1, 0, kChristmasEve, 10, 1, 1, 1) +
                                           Binlog(1, 1, 3, 0, kChristmasEve, 30, 1, 1, 1));
  const std::string b = Write("b.sts", Binlog(1, 1, 2, 0, kChristmasEve, 20, 1, 1, 1) +
                                           Binlog(1, 1, 4, 0, kChristmasEve, 40, 1, 1, 1));
  const std::string c = Write("c.sts", Binlog(1, 1, 5, 0, kChristmasEve, 25, 1, 1, 1));
  const std::string old_log = Write("binkd.log.1",
                                    "+ 24 Dec 18:21:45 [7] incoming session with h\n"
                                    "- 24 Dec 18:21:45 [7] SYS Across\n");
  const std::string new_log =
      Write("binkd.log", "+ 24 Dec 18:22:20 [7] done (from 1:1/9, OK, S/R: 0/0 (1/1 bytes))\n");
  Outcome run = Import({"--format", "binkd-binlog", "--year", "2026", b, a, c, Path("out.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  const std::vector<std::string> binary = {"2026-12-24 18:21:45 1:1/1.0 [] [] 0 10 1 1 0",
                                           "2026-12-24 18:21:45 1:1/2.0 [] [] 0 20 1 1 0",
                                           "2026-12-24 18:21:45 1:1/5.0 [] [] 0 25 1 1 0",
                                           "2026-12-24 18:21:45 1:1/3.0 [] [] 0 30 1 1 0",
                                           "2026-12-24 18:21:45 1:1/4.0 [] [] 0 40 1 1 0"};
  EXPECT_EQ(Entries("out.his"), binary);
  // The logs are one stream, named oldest first.
  run = Import({"--year", "2026", "--format", "binkd-log", old_log, new_log, Path("log.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(Entries("log.his"),
            (std::vector<std::string>{"2026-12-24 18:21:45 1:1/9.0 [Across] [] 0 35 1 1 0"}));
  // Named newest first (as binkd* expands), they are read in the order of their first lines
  // all the same: the same one session.
  run = Import({"--year", "2026", "--format", "binkd-log", new_log, old_log, Path("log.his")});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(Entries("log.his"),
            (std::vector<std::string>{"2026-12-24 18:21:45 1:1/9.0 [Across] [] 0 35 1 1 0"}));
}

// ---- detection ----

TEST_F(ImportTest, DetectsEachFormatOrAsksForIt) {
  const std::string fd = FdHist(2, 1, 1, 0, kChristmasEve, kChristmasEve + 1, "n", "l", 1, 1);
  const std::string ok_binlog = Binlog(2, 1, 1, 0, kChristmasEve, 1, 1, 1, 1);
  const struct {
    std::string name;
    std::string bytes;
    std::string message;  // empty: detected and imported
  } cases[] = {
      {"log", "\n\r\n  24 Dec 18:21:45 [1] BEGIN\n", ""},
      {"qico", "\nt,1,1,1:1/1,I1,0,0\n", ""},
      {"his", HistEntry(1994, 1, 1, 0, 0, 0, 0, 0, 0), ""},
      {"fdin", fd, ""},
      {"binlog", ok_binlog + Binlog(2, 1, 1, 0, 1, 1, 1, 1, 3), ""},
      {"argus", ok_binlog + Binlog(2, 1, 1, 0, 1, 1, 1, 1, 4 | 2), ""},
      {"empty", "", ": the format is not recognised; give it with --format"},
      {"text", "hello\n", ": the format is not recognised"},
      {"his1979", HistEntry(1979, 12, 31, 0, 0, 0, 0, 0, 0), ": the format is not recognised"},
      {"ok-binlog", ok_binlog, ": both binkd-binlog and argus-binlog fit; give the format"},
      {"fdcost", FdHist(2, 1, 1, 0, 5, 6, "n", "l", 1, 1, 1), ": the format is not recognised"},
      {"fdstart", FdHist(2, 1, 1, 0, 7, 6, "n", "l", 1, 1), ": the format is not recognised"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Outcome run = Import({Write(c.name, c.bytes), Path("out.his")});
    if (c.message.empty()) {
      EXPECT_EQ(run.code, kHistOk) << run.err;
    } else {
      EXPECT_EQ(run.code, kHistBadInput);
      EXPECT_EQ(run.err.find("klov-hist: " + Path(c.name) + c.message), 0u) << run.err;
    }
  }
  // 116 records of 102 bytes whose record 0 also reads as a 116-byte record: both fit.
  std::string both(116 * 102, '\0');
  PutU16(&both, 0, 1994), PutU16(&both, 2, 1), PutU16(&both, 4, 1);
  Outcome run = Import({Write("both", both), Path("out.his")});
  EXPECT_EQ(run.code, kHistBadInput);
  EXPECT_NE(run.err.find("both binkd-fd and fd fit"), std::string::npos) << run.err;
}

// ---- --update, --keep and errors ----

TEST_F(ImportTest, UpdateAddsOnlyNewSessionsAndKeepTrims) {
  const std::string first =
      "+ 01 Jan 10:00:00 [1] incoming session with a\n"
      "+ 01 Jan 10:00:05 [1] done (from 1:1/1, OK, S/R: 1/1 (5/6 bytes))\n"
      "+ 01 Jan 11:00:00 [2] incoming session with a\n"
      "+ 01 Jan 11:00:05 [2] done (from 1:1/2, OK, S/R: 1/1 (5/6 bytes))\n";
  const std::string second =
      "+ 01 Jan 12:00:00 [3] incoming session with a\n"
      "+ 01 Jan 12:00:05 [3] done (from 1:1/3, OK, S/R: 1/1 (5/6 bytes))\n";
  const std::string log = Write("binkd.log", first);
  ASSERT_EQ(Import({"--update", "--year", "2027", log, Path("out.his")}).code, kHistOk);
  const std::string once = Read("out.his");
  ASSERT_EQ(once.size(), 3 * kHistoryRecordSize);
  Outcome again = Import({"--update", "--verbose", "--year", "2027", log, Path("out.his")});
  ASSERT_EQ(again.code, kHistOk) << again.err;
  EXPECT_EQ(Read("out.his"), once);
  EXPECT_NE(again.err.find("0 sessions written, 0 of them failed, 2 skipped"), std::string::npos);

  // The log rotated: its old part is gone, the entries stay, record 0 as it was.
  Write("binkd.log", second + second);
  ASSERT_EQ(Import({"--update", "--year", "2027", log, Path("out.his")}).code, kHistOk);
  EXPECT_EQ(Read("out.his").substr(0, once.size()), once);
  EXPECT_EQ(Entries("out.his"), (std::vector<std::string>{
                                    "2027-01-01 10:00:00 1:1/1.0 [] [] 0 5 6 5 0",
                                    "2027-01-01 11:00:00 1:1/2.0 [] [] 0 5 6 5 0",
                                    "2027-01-01 12:00:00 1:1/3.0 [] [] 0 5 6 5 0",
                                    "2027-01-01 12:00:00 1:1/3.0 [] [] 0 5 6 5 0",
                                }));
  ASSERT_EQ(Import({"--update", "--keep", "1", "--year", "2027", log, Path("out.his")}).code,
            kHistOk);
  EXPECT_EQ(Read("out.his").substr(0, kHistoryRecordSize), once.substr(0, kHistoryRecordSize));
  EXPECT_EQ(Entries("out.his"),
            (std::vector<std::string>{"2027-01-01 12:00:00 1:1/3.0 [] [] 0 5 6 5 0"}));

  // Without --update, record 0 holds the earliest start of the entries kept.
  Write("binkd.log", first + second);
  ASSERT_EQ(Import({"--keep=2", "--year", "2027", log, Path("new.his")}).code, kHistOk);
  EXPECT_EQ(Records("new.his"), (std::vector<std::string>{
                                    "2027-01-01 11:00:00 0:0/0.0 [] [] 0 0 0 0 0",
                                    "2027-01-01 11:00:00 1:1/2.0 [] [] 0 5 6 5 0",
                                    "2027-01-01 12:00:00 1:1/3.0 [] [] 0 5 6 5 0",
                                }));
  ASSERT_EQ(Import({"--keep", "0", "--year", "2027", log, Path("new.his")}).code, kHistOk);
  EXPECT_EQ(Read("new.his"), std::string(kHistoryRecordSize, '\0'));
}

// --update --keep N keeps the newest N sessions by end time whatever the order of the runs:
// a session that ends at or before the oldest entry kept is not added again, so the same
// import run again and again changes nothing; a newer session still comes in.
TEST_F(ImportTest, KeepWithUpdateStaysPut) {
  const auto session = [](int i) {
    const std::string p = " [" + std::to_string(i) + "] ";
    const std::string hour = "1" + std::to_string(i);
    return "+ 01 Jan " + hour + ":00:00" + p + "incoming session with a\n+ 01 Jan " + hour +
           ":00:05" + p + "done (from 1:1/" + std::to_string(i) + ", OK, S/R: 1/1 (5/6 bytes))\n";
  };
  const auto entry = [](int i) {
    return "2027-01-01 1" + std::to_string(i) + ":00:00 1:1/" + std::to_string(i) +
           ".0 [] [] 0 5 6 5 0";
  };
  std::string five;
  for (int i = 1; i <= 5; ++i) five += session(i);
  const struct {
    std::string log;
    std::vector<int> entries;
  } runs[] = {
      {five, {4, 5}},
      {five, {4, 5}},
      {five, {4, 5}},
      {five + session(6), {5, 6}},
      {session(3) + session(6), {5, 6}},  // an older session named again: not added
  };
  const std::string log = Path("binkd.log");
  int n = 0;
  for (const auto& run : runs) {
    SCOPED_TRACE("run " + std::to_string(++n));
    Write("binkd.log", run.log);
    const Outcome outcome =
        Import({"--update", "--keep", "2", "--year", "2027", log, Path("out.his")});
    ASSERT_EQ(outcome.code, kHistOk) << outcome.err;
    std::vector<std::string> expected;
    for (int i : run.entries) expected.push_back(entry(i));
    EXPECT_EQ(Entries("out.his"), expected);
  }
}

// From the read of OUT to its rename --update holds OUT.lock. Held by another run, the lock is
// waited for 60 seconds (the fake refuses at once after that), then the run ends with exit
// code 2 and OUT as it was, nothing made; a lock that cannot be taken says why.
TEST(ImportOutputTest, UpdateHoldsTheLock) {
  const std::string log =
      "+ 01 Jan 10:00:00 [1] incoming session with a\n"
      "+ 01 Jan 10:00:05 [1] done (from 1:1/1, OK, S/R: 1/1 (5/6 bytes))\n";
  const std::string old = std::string(kHistoryRecordSize, '\0');
  const struct {
    const char* what;
    bool held;
    int fail_errno;  // 0: the lock call itself does not fail
    int code;
    std::string message;
  } cases[] = {
      {"free", false, 0, kHistOk, ""},
      {"held by another run", true, 0, kHistFileError,
       "klov-hist: OUT.HIS is locked by another run\n"},
      {"refused", false, EACCES, kHistFileError,
       "klov-hist: cannot lock OUT.HIS: Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::FakeFiles files;
    files.Put("binkd.log", log);
    files.Put("OUT.HIS", old);
    int other = -1;
    if (c.held) {
      ASSERT_TRUE(LockOutput("OUT.HIS", 0, &other).ok());
    }
    if (c.fail_errno != 0) files.FailNext(testing_support::FileCall::kLock, 0, c.fail_errno);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunImport({"--update", "--year", "2027", "binkd.log", "OUT.HIS"}, out, err), c.code);
    EXPECT_EQ(testing_support::ReadWholeStream(err), c.message);
    std::fclose(out);
    std::fclose(err);
    CloseFile(other);
    if (c.fail_errno == 0) {
      EXPECT_EQ(files.LockWaitSeconds(), 60);
    }
    const std::vector<std::string> done = files.Log();
    const auto at = [&done](const std::string& what) {
      return std::find(done.begin(), done.end(), what) - done.begin();
    };
    if (c.code != kHistOk) {
      EXPECT_EQ(files.Contents("OUT.HIS"), old);
      for (const std::string& call : done) {
        EXPECT_TRUE(call.rfind("create", 0) != 0 && call.rfind("rename", 0) != 0) << call;
      }
      // OUT is opened once, to see that it is a regular file, and not read without the lock.
      EXPECT_EQ(std::count(done.begin(), done.end(), "open OUT.HIS"), 1);
      continue;
    }
    EXPECT_EQ(files.Contents("OUT.HIS").size(), 2 * kHistoryRecordSize);
    // The lock is taken before OUT is opened to be read, and let go after the rename.
    const auto rename =
        std::find_if(done.begin(), done.end(),
                     [](const std::string& call) { return call.rfind("rename", 0) == 0; }) -
        done.begin();
    const auto read = std::find(done.rbegin(), done.rend(), "open OUT.HIS");
    ASSERT_NE(read, done.rend());
    EXPECT_LT(at("lock OUT.HIS.lock"), done.rend() - read - 1);
    EXPECT_LT(rename, at("unlock OUT.HIS.lock"));
    EXPECT_LT(at("unlock OUT.HIS.lock"), static_cast<std::ptrdiff_t>(done.size()));
  }
}

TEST_F(ImportTest, BadInputWritesNothing) {
  const std::string log =
      Write("binkd.log",
            "+ 01 Jan 10:00:00 [1] incoming session with a\n"
            "+ 01 Jan 10:00:05 [1] done (from 1:1/1, OK, S/R: 1/1 (5/6 bytes))\n");
  const std::string fd = FdHist(2, 1, 1, 0, 10, 20, "n", "l", 1, 1);
  const std::string good_fd = Write("good.fd", fd);
  const std::string good_binlog = Write("good.sts", Binlog(2, 1, 1, 0, 1, 1, 1, 1, 5));
  // --format applies to the good source in front too.
  const struct {
    std::string name;
    std::string bytes;
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {"fdinhist",
       fd + fd.substr(0, 50),
       {"--format", "binkd-fd"},
       ": offset 116: a partial record of 50 bytes at the end (binkd-fd records are 116 bytes)"},
      {"fdinhist",
       fd + FdHist(2, 1, 1, 0, 30, 20, "n", "l", 1, 1),
       {},
       ": offset 116: the start is after the end"},
      {"binlog",
       std::string(30, '\0'),
       {"--format=argus-binlog"},
       ": offset 28: a partial record of 2 bytes at the end (argus-binlog records are 28 bytes)"},
      {"IN.HIS",
       HistEntry(1994, 1, 1, 0, 0, 0, 0, 0, 0) + HistEntry(1994, 2, 30, 0, 0, 0, 1, 0, 0),
       {},
       ": offset 102: an entry with an impossible date or time"},
      {"IN.HIS",
       HistEntry(1994, 1, 1, 0, 0, 0, 0, 0, 0) + HistEntry(1994, 2, 3, 24, 0, 0, 1, 0, 0),
       {},
       ": offset 102: an entry with an impossible date or time"},
  };
  const std::string old = "old bytes";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string source = Write(c.name, c.bytes);
    Write("out.his", old);
    for (const std::string& target : {Path("out.his"), std::string("-")}) {
      std::vector<std::string> args = c.options;
      const std::string good = c.options.empty() ? log : c.name == "binlog" ? good_binlog : good_fd;
      args.insert(args.end(), {good, source, target});
      Outcome run = Import(args);
      EXPECT_EQ(run.code, kHistBadInput);
      EXPECT_EQ(run.err, "klov-hist: " + source + c.message + "\n");
      EXPECT_EQ(run.out, "");
    }
    EXPECT_EQ(Read("out.his"), old);
    fs::remove(source);
    EXPECT_EQ(Listing(), (std::vector<std::string>{"binkd.log", "good.fd", "good.sts", "out.his"}));
  }
  // --update of a file that is no history.
  Outcome run = Import({"--update", log, Path("out.his")});
  EXPECT_EQ(run.code, kHistBadInput);
  EXPECT_EQ(run.err, "klov-hist: " + Path("out.his") +
                         ": offset 0: a partial record of 9 bytes at the end (history records "
                         "are 102 bytes)\n");
  run = Import({log, Path("missing.log"), Path("out.his")});
  EXPECT_EQ(run.code, kHistFileError);
  EXPECT_EQ(run.err,
            "klov-hist: cannot read " + Path("missing.log") + ": No such file or directory\n");
  run = Import({log, Path("no/such/dir/out.his")});
  EXPECT_EQ(run.code, kHistFileError);
  EXPECT_EQ(Read("out.his"), old);
}

// A write or rename of OUT that fails leaves the previous OUT and no temporary file, whether
// the entries go straight to OUT or through the spool of --keep and --update.
TEST(ImportOutputTest, FailedWriteKeepsThePreviousFile) {
  const std::string log =
      "+ 01 Jan 10:00:00 [1] incoming session with a\n"
      "+ 01 Jan 10:00:05 [1] done (from 1:1/1, OK, S/R: 1/1 (5/6 bytes))\n";
  const std::string old = std::string(kHistoryRecordSize, '\x01');
  for (testing_support::FileCall call :
       {testing_support::FileCall::kWrite, testing_support::FileCall::kRename}) {
    for (const std::vector<std::string>& options :
         std::vector<std::vector<std::string>>{{}, {"--keep", "5"}, {"--update"}}) {
      SCOPED_TRACE(::testing::PrintToString(options));
      testing_support::FakeFiles files;
      files.Put("binkd.log", log);
      files.Put("OUT.HIS", old);
      files.FailNext(call, call == testing_support::FileCall::kWrite ? 1 : 0);
      std::vector<std::string> args = {"--year", "2027"};
      args.insert(args.end(), options.begin(), options.end());
      args.insert(args.end(), {"binkd.log", "OUT.HIS"});
      std::FILE* out = std::tmpfile();
      std::FILE* err = std::tmpfile();
      EXPECT_EQ(RunImport(args, out, err), kHistFileError);
      EXPECT_NE(testing_support::ReadWholeStream(err).find("klov-hist: cannot write OUT.HIS"),
                std::string::npos);
      std::fclose(out);
      std::fclose(err);
      EXPECT_EQ(files.Contents("OUT.HIS"), old);
      // --update leaves its lock file.
      std::vector<std::string> paths = {"OUT.HIS", "binkd.log"};
      if (options == std::vector<std::string>{"--update"})
        paths.insert(paths.begin() + 1, "OUT.HIS.lock");
      EXPECT_EQ(files.Paths(), paths);
    }
  }
}

// A long import is written a block at a time behind the reading: a write that fails in the
// middle ends the run there, and the file before stays.
TEST(ImportOutputTest, FailedWriteBehindTheReadingKeepsThePreviousFile) {
  std::string history;
  for (int i = 0; i < 20000; ++i) {
    history += "tcpip,2:5020/" + std::to_string(i % 1000 + 1) + "," +
               std::to_string(1774744200 + 60 * i) + ",5,I,0,1,1,1,1,1,1\n";
  }
  const std::string old = std::string(kHistoryRecordSize, '\x01');
  for (int skipped : {1, 2, 4}) {  // the header is the first write, then the blocks
    SCOPED_TRACE(skipped);
    testing_support::FakeFiles files;
    files.Put("history", history);
    files.Put("OUT.HIS", old);
    files.FailNext(testing_support::FileCall::kWrite, skipped);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    EXPECT_EQ(RunImport({"--format", "bforce", "history", "OUT.HIS"}, out, err), kHistFileError);
    EXPECT_NE(testing_support::ReadWholeStream(err).find("klov-hist: cannot write OUT.HIS"),
              std::string::npos);
    std::fclose(out);
    std::fclose(err);
    EXPECT_EQ(files.Contents("OUT.HIS"), old);
    EXPECT_EQ(files.Paths(), (std::vector<std::string>{"OUT.HIS", "history"}));
  }
  testing_support::FakeFiles files;
  files.Put("history", history);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(RunImport({"--format", "bforce", "history", "OUT.HIS"}, out, err), kHistOk);
  std::fclose(out);
  std::fclose(err);
  EXPECT_EQ(files.Contents("OUT.HIS").size(), 20001 * kHistoryRecordSize);
}

// A FIFO or a pipe is read to its end as a source, found out by its first bytes and held in
// a scratch file; as the OUT of --update it is refused (it has no entries to keep) before
// anything is locked, read or made.
TEST_F(ImportTest, StreamsAreReadAsSourcesButNotAsOut) {
  const std::string log =
      "+ 01 Jan 10:00:00 [1] incoming session with a\n"
      "+ 01 Jan 10:00:05 [1] done (from 1:1/1, OK, S/R: 1/1 (5/6 bytes))\n";
  const std::string entry = "2027-01-01 10:00:00 1:1/1.0 [] [] 0 5 6 5 0";
  const struct {
    std::vector<std::string> args;
    std::string message;  // empty: OUT.HIS is written with the entry
  } cases[] = {
      {{"--update", "binkd.log", "OUT.FIFO"}, "OUT.FIFO: --update needs a regular file"},
      {{"--update", "--keep", "5", "binkd.log", "OUT.FIFO"},
       "OUT.FIFO: --update needs a regular file"},
      {{"PIPE", "OUT.HIS"}, ""},
      {{"--format", "binkd-log", "--keep", "5", "PIPE", "OUT.HIS"}, ""},
      {{"EMPTY", "OUT.HIS"},
       "EMPTY: the format is not recognised; give it with --format (binkd-log, binkd-fd, "
       "binkd-binlog, argus-binlog, qico, fd, mbse, bforce or ifcico)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    testing_support::FakeFiles files;
    files.Put("binkd.log", log);
    files.Put("OUT.HIS", "old");
    files.PutSpecial("OUT.FIFO");
    files.PutSpecial("PIPE", log);
    files.PutSpecial("EMPTY");
    std::vector<std::string> args = {"--year", "2027"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Outcome run = Import(args);
    EXPECT_EQ(run.out, "");
    if (c.message.empty()) {
      EXPECT_EQ(run.code, kHistOk) << run.err;
      const std::string bytes = files.Contents("OUT.HIS");
      ASSERT_EQ(bytes.size(), 2 * kHistoryRecordSize);
      EXPECT_EQ(Describe(reinterpret_cast<const unsigned char*>(bytes.data()) + kHistoryRecordSize),
                entry);
      continue;
    }
    EXPECT_EQ(run.code, kHistBadInput);
    EXPECT_EQ(run.err, "klov-hist: " + c.message + "\n");
    EXPECT_EQ(files.Contents("OUT.HIS"), "old");
    for (const std::string& done : files.Log()) {
      EXPECT_TRUE(done == "open binkd.log" || done == "open OUT.FIFO" || done == "open EMPTY")
          << done;
    }
  }
}

// The new entries held for --keep, --update and standard output are bounded by the scratch
// limit: past it the run fails with exit code 2 and OUT stays as it was. --keep N holds only
// the newest N, so that it fits where all of them would not; entries written straight to OUT
// take no scratch file.
TEST_F(ImportTest, HeldEntriesAreBoundedByTheScratchLimit) {
  std::string log;
  for (int i = 1; i <= 4; ++i) {
    const std::string pid = "[" + std::to_string(i) + "] ";
    log += "+ 01 Jan 1" + std::to_string(i) + ":00:00 " + pid + "incoming session with a\n" +
           "+ 01 Jan 1" + std::to_string(i) + ":00:05 " + pid + "done (from 1:1/" +
           std::to_string(i) + ", OK, S/R: 1/1 (5/6 bytes))\n";
  }
  const std::string source = Write("binkd.log", log);
  const std::string out = Path("out.his");
  const std::string old = std::string(kHistoryRecordSize, '\0');
  SetScratchLimitForTesting(3 * kHistoryRecordSize);
  const struct {
    std::vector<std::string> options;
    std::string target;
    std::size_t entries;  // 0: the run fails
  } cases[] = {
      {{}, out, 4},
      {{"--keep", "3"}, out, 3},
      {{"--keep", "3"}, "-", 3},
      {{"--keep", "4"}, out, 0},
      {{"--update"}, out, 0},
      {{}, "-", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options) + " " + c.target);
    Write("out.his", old);
    std::vector<std::string> args = {"--year", "2027"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {source, c.target});
    Outcome run = Import(args);
    if (c.entries == 0) {
      EXPECT_EQ(run.code, kHistFileError);
      EXPECT_EQ(run.err,
                "klov-hist: cannot keep the new entries in a scratch file in $TMPDIR or /tmp: it "
                "would be larger than 306 bytes\n");
      EXPECT_EQ(run.out, "");
      EXPECT_EQ(Read("out.his"), old);
      continue;
    }
    EXPECT_EQ(run.code, kHistOk) << run.err;
    const std::string written = c.target == "-" ? run.out : Read("out.his");
    EXPECT_EQ(written.size(), (c.entries + 1) * kHistoryRecordSize);
    // The newest entries, the last one that of 1:1/4.
    EXPECT_EQ(Describe(reinterpret_cast<const unsigned char*>(written.data() + written.size() -
                                                              kHistoryRecordSize)),
              "2027-01-01 14:00:00 1:1/4.0 [] [] 0 5 6 5 0");
  }
  SetScratchLimitForTesting(0);
}

// A file cut while it is read (a log rotated or a history packed under the run): the read
// that finds nothing where the length promised more fails the run with its reason, for the
// text logs, the binary records and the OUT of --update alike, and nothing is written.
TEST(ImportOutputTest, FileCutWhileItIsReadEndedEarly) {
  const std::string history =
      HistEntry(1994, 1, 1, 0, 0, 0, 0, 0, 0) + HistEntry(1994, 1, 2, 0, 0, 0, 1, 0, 0);
  const struct {
    const char* format;
    std::string bytes;
    bool update;
    const char* cut;
    int reads_before = 0;  // the reads before the one held
  } cases[] = {
      {"binkd-log",
       "+ 01 Jan 10:00:00 [1] incoming session with a\n"
       "+ 01 Jan 10:00:05 [1] done (from 1:1/1, OK, S/R: 1/1 (5/6 bytes))\n",
       false, "SOURCE"},
      {"qico", "ttyS0,1798136505,100,2:5020/2@fidonet,PLI1,1000,2000\n", false, "SOURCE"},
      {"binkd-binlog", Binlog(2, 5020, 2, 0, kChristmasEve, 100, 1000, 2000, 1), false, "SOURCE"},
      {"fd", history, false, "SOURCE"},
      {"fd", history, true, "SOURCE"},
      // OUT's entries are read once the source is read whole (its two reads: the records
      // and the end), under the lock.
      {"fd", history, true, "OUT.HIS", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + c.cut);
    testing_support::FakeFiles files;
    files.Put("SOURCE", c.bytes);
    files.Put("OUT.HIS", history);
    // The first read waits until the file is cut: its length was taken at the open.
    files.HoldNext(testing_support::FileCall::kRead, c.reads_before);
    std::vector<std::string> args = {"--year", "2027", "--format", c.format};
    if (c.update) args.push_back("--update");
    args.insert(args.end(), {"SOURCE", "OUT.HIS"});
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int code = -1;
    std::thread run([&] { code = RunImport(args, out, err); });
    files.WaitUntilHeld();
    files.Truncate(c.cut, 0);
    files.Release();
    run.join();
    EXPECT_EQ(code, kHistFileError);
    EXPECT_EQ(testing_support::ReadWholeStream(err),
              std::string("klov-hist: cannot read ") + c.cut +
                  ": the file ended early (it shrank while it was read)\n");
    std::fclose(out);
    std::fclose(err);
    for (const std::string& done : files.Log()) EXPECT_EQ(done.find("rename"), std::string::npos);
  }
}

TEST(ImportArgumentsTest, OptionsAndOperands) {
  ImportArguments a;
  std::string error;
  ASSERT_TRUE(ParseImportArguments(
      {"a.log", "--format=qico", "b", "--keep", "0", "--", "--c", "out"}, &a, &error))
      << error;
  EXPECT_EQ(a.sources, (std::vector<std::string>{"a.log", "b", "--c"}));
  EXPECT_EQ(a.out, "out");
  ASSERT_NE(a.format, nullptr);
  EXPECT_STREQ(a.format->name, "qico");
  EXPECT_TRUE(a.has_keep);
  EXPECT_EQ(a.keep, 0u);
  ASSERT_TRUE(
      ParseImportArguments({"--since", "2024-02-29", "--year", "2027", "--direction", "in",
                            "--update", "--ok-only", "--verbose", "--charset", "keep", "a", "out"},
                           &a, &error))
      << error;
  EXPECT_EQ(a.directions, kInbound);
  EXPECT_TRUE(a.update && a.ok_only && a.verbose && a.settings.charsets.keep_bytes && a.has_since);
  EXPECT_EQ(a.settings.year, 2027);

  const std::vector<std::string> rejected[] = {
      {},
      {"only-one"},
      {"--update", "a", "-"},
      {"--keep", "1", "--keep", "2", "a", "b"},
      {"--verbose", "--verbose", "a", "b"},
      {"--keep", "-1", "a", "b"},
      {"--keep", "a", "b"},
      {"--format", "binkd", "a", "b"},
      {"--direction", "both", "a", "b"},
      {"--year", "27", "a", "b"},
      {"--since", "2027-02-29", "a", "b"},
      {"--since", "2027-2-1", "a", "b"},
      {"--charset", "cp850", "a", "b"},
      {"--charset", "koi8-r", "a", "b"},  // not a code page a bulletin is written in
      {"--legacy-charset", "utf-8", "a", "b"},
      {"--update=yes", "a", "b"},
      {"--from", "2027-01-01", "a", "b"},
      {"a", "b", "--year"},
  };
  for (const auto& args : rejected) {
    SCOPED_TRACE(::testing::PrintToString(args));
    EXPECT_FALSE(ParseImportArguments(args, &a, &error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace klov
