/*
 * Runs klov-hist in-process on small history files and compares what totals and filter --collapse
 * write, entry by entry. E turns a line of text into a record, WriteHistory encodes records into a
 * file, Run passes a command line to RunHist, and Lines decodes the output back to text through
 * Line, so inputs and expectations share one notation. The case tables reuse one input and
 * overwrite one output file, so a failed run must end its test before an older result is compared.
 * Bytes stored behind a text do not show in the notation; where they matter, a test compares the
 * raw bytes from Read.
 */
#include "hist/hist_totals.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hist/hist.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using Bytes = std::vector<unsigned char>;

// An entry written as "YYYY-MM-DD HH:MM:SS Z:N/F.P [name] [location] T L R E U".
HistoryRecord E(const std::string& text) {
  unsigned f[10] = {};
  int used = 0;
  // The %n stores how many characters were read so far, and the space before it skips the blank
  // after the point number, so used is the index of the name's opening bracket. The text must
  // match the whole pattern: if the scan stops early, used stays 0 and the bracket parsing below
  // starts in the wrong place.
  std::sscanf(text.c_str(), "%u-%u-%u %u:%u:%u %u:%u/%u.%u %n", &f[0], &f[1], &f[2], &f[3], &f[4],
              &f[5], &f[6], &f[7], &f[8], &f[9], &used);
  std::size_t at = static_cast<std::size_t>(used);
  // Expects at to be on an opening bracket, returns what stands before the next closing one, and
  // moves at past that bracket and the blank behind it. For "[One] [Moscow] 0" with at 0, the
  // closing bracket is at 4, the result is "One" and at becomes 6, the next opening bracket. A
  // text holding a closing bracket itself would be cut there.
  const auto bracketed = [&text, &at]() {
    const std::size_t end = text.find(']', at);
    std::string inner = text.substr(at + 1, end - at - 1);
    at = end + 2;
    return inner;
  };
  HistoryRecord r;
  // The two calls must stay in this order, since each moves at on: the first takes the name, the
  // second the location, and at then stands on the first of the five trailing numbers.
  r.FieldA.Assign(bracketed());
  r.FieldC.Assign(bracketed());
  unsigned t = 0, l = 0, u = 0;
  long rc = 0, ec = 0;
  // The two counters are read as signed values so that a case can give -1.
  std::sscanf(text.c_str() + at, "%u %u %ld %ld %u", &t, &l, &rc, &ec, &u);
  // The targets stand in the order in which the first scan filled f; the two lists must be changed
  // together.
  uint16_t* fields[10] = {&r.Year,   &r.Month, &r.Day, &r.Hour, &r.Minute,
                          &r.Second, &r.Zone,  &r.Net, &r.Node, &r.Point};
  // The values are narrowed but not checked, so a test can build an impossible time: an hour of 24
  // or 65535 fits in 16 bits and reaches the file as written.
  for (int i = 0; i < 10; ++i) *fields[i] = static_cast<uint16_t>(f[i]);
  r.FieldT = static_cast<uint8_t>(t);
  r.FieldL = static_cast<uint16_t>(l);
  r.CounterR = static_cast<int32_t>(rc);
  r.CounterE = static_cast<int32_t>(ec);
  r.FieldU = static_cast<uint16_t>(u);
  return r;
}

// The inverse of E: a record made by E from a line with padded dates prints as that line again.
// The texts are printed by pointer and length, so the output ends where View ends and needs no
// terminator in the record.
std::string Line(const HistoryRecord& r) {
  char line[200];
  std::snprintf(line, sizeof(line),
                "%04u-%02u-%02u %02u:%02u:%02u %u:%u/%u.%u [%.*s] [%.*s] %u %u %" PRId32 " %" PRId32
                " %u",
                r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Zone, r.Net, r.Node, r.Point,
                static_cast<int>(r.FieldA.View().size()), r.FieldA.View().data(),
                static_cast<int>(r.FieldC.View().size()), r.FieldC.View().data(), r.FieldT,
                r.FieldL, r.CounterR, r.CounterE, r.FieldU);
  return line;
}

// GoogleTest makes a new fixture object for each test, and with it a TempDir, so tests can use the
// same file names. Within one test the files stay and are replaced by later writes.
class TotalsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.PathOf(name); }

  // Places record i at i * kHistoryRecordSize with no header of its own. The first element
  // therefore becomes record 0 of the file, and callers have to put it in front of the entries. An
  // empty vector gives an empty file.
  void WriteHistory(const std::string& name, const std::vector<HistoryRecord>& records) const {
    Bytes bytes(records.size() * kHistoryRecordSize);
    for (std::size_t i = 0; i < records.size(); ++i) {
      EncodeHistoryRecord(records[i], bytes.data() + i * kHistoryRecordSize);
    }
    WriteBytes(name, bytes);
  }
  void WriteBytes(const std::string& name, const Bytes& bytes) const {
    // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
    // and the file is closed before klov-hist or Read opens it. Opening it this way also discards
    // former contents.
    std::ofstream(Path(name), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened reads as empty rather than failing, so a missing output shows up
  // as a mismatch in the comparison that follows.
  Bytes Read(const std::string& name) const {
    std::ifstream in(Path(name), std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // The records of a file as lines.
  std::vector<std::string> Lines(const std::string& name) const {
    const Bytes bytes = Read(name);
    std::vector<std::string> lines;
    // Stops before a partial record at the end, which would otherwise be decoded past the buffer.
    // Lines therefore does not reveal trailing bytes; a check of the exact length has to use Read.
    for (std::size_t at = 0; at + kHistoryRecordSize <= bytes.size(); at += kHistoryRecordSize) {
      lines.push_back(Line(DecodeHistoryRecord(bytes.data() + at)));
    }
    return lines;
  }
  // Runs klov-hist; returns the exit code, with its messages in *err.
  int Run(std::vector<std::string> args, std::string* err = nullptr) const {
    // RunHist takes its arguments as main does, so the program name goes in front. This has to
    // come before the pointers are collected below: inserting into args later could move the
    // strings and leave argv dangling.
    args.insert(args.begin(), "klov-hist");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    // The closing null pointer that argv has in main; it is not part of the count, which is taken
    // from args.
    argv.push_back(nullptr);
    std::FILE* out = std::tmpfile();
    std::FILE* errors = std::tmpfile();
    const int code = RunHist(static_cast<int>(args.size()), argv.data(), out, errors);
    // Read before the stream is closed, because a file from tmpfile is deleted on closing. What
    // the run printed to out is dropped.
    if (err != nullptr) *err = testing_support::ReadWholeStream(errors);
    std::fclose(out);
    std::fclose(errors);
    return code;
  }

  testing_support::TempDir dir_;
};

// Record 0, then a day's end and the next day's start, a failed session (FieldT 1) and a
// FieldT that is no failure mark (2), counters of -1, empty texts, a later month.
const std::vector<HistoryRecord> kCalls = {
    E("2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0"),
    E("2027-01-01 00:10:00 2:5020/1.0 [One] [Moscow] 0 60 100 200 5"),
    E("2027-01-01 23:59:59 2:5020/2.0 [Two] [] 1 10 0 0 0"),
    E("2027-01-02 00:00:00 2:5020/1.0 [] [] 1 5 -1 -1 0"),
    E("2027-01-02 12:00:00 2:5020/1.0 [One Renamed] [] 0 30 50 0 0"),
    E("2027-01-31 08:00:00 2:5020/2.0 [Two] [Tver] 2 100 1000 1000 0"),
    E("2027-02-01 00:00:00 1:1/1.0 [Far] [Away] 0 1 350 0 0"),
    E("2027-01-15 09:00:00 2:5020/1.0 [] [Moscow Oblast] 0 1 0 0 0"),
};

TEST_F(TotalsTest, GroupsSumsAndOrders) {
  WriteHistory("calls.his", kCalls);
  // The sums can be followed through 2:5020/1.0 by link: its four entries last 60 + 5 + 30 + 1 =
  // 96 seconds, CounterR gives 100 + 0 + 50 + 0 = 150 because -1 adds nothing, and CounterE gives
  // 200. One of the four has FieldT 1, hence 1 failed. The FieldU of 5 in the input is not added
  // up; the output field holds the number of sessions. By day, 1 and 2 January tie at two
  // sessions, and --order sessions puts the earlier day first.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> lines;
  } cases[] = {
      // By link: the latest start, the last non-empty texts, sessions in FieldU, failed
      // in FieldT; in order of the dates.
      {{},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-15 09:00:00 2:5020/1.0 [One Renamed] [Moscow Oblast] 1 96 150 200 4",
        "2027-01-31 08:00:00 2:5020/2.0 [Two] [Tver] 1 110 1000 1000 2",
        "2027-02-01 00:00:00 1:1/1.0 [Far] [Away] 0 1 350 0 1"}},
      {{"--by", "day"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 00:00:00 0:0/0.0 [] [] 1 70 100 200 2",
        "2027-01-02 00:00:00 0:0/0.0 [] [] 1 35 50 0 2",
        "2027-01-15 00:00:00 0:0/0.0 [] [] 0 1 0 0 1",
        "2027-01-31 00:00:00 0:0/0.0 [] [] 0 100 1000 1000 1",
        "2027-02-01 00:00:00 0:0/0.0 [] [] 0 1 350 0 1"}},
      {{"--by", "month"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 00:00:00 0:0/0.0 [] [] 2 206 1150 1200 6",
        "2027-02-01 00:00:00 0:0/0.0 [] [] 0 1 350 0 1"}},
      // --from and --to at a day's boundaries; record 0 is the --from day.
      {{"--from", "2027-01-02", "--to", "2027-01-31"},
       {"2027-01-02 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-15 09:00:00 2:5020/1.0 [One Renamed] [Moscow Oblast] 1 36 50 0 3",
        "2027-01-31 08:00:00 2:5020/2.0 [Two] [Tver] 0 100 1000 1000 1"}},
      {{"--to", "2027-01-01", "--by", "day"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 00:00:00 0:0/0.0 [] [] 1 70 100 200 2"}},
      // A period with no entry: record 0 alone.
      {{"--from", "2027-03-01"}, {"2027-03-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0"}},
      // --top: the largest first; 1:1/1.0 and 2:5020/1.0 tie at 350 bytes, the lower address
      // first.
      {{"--top", "2"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-31 08:00:00 2:5020/2.0 [Two] [Tver] 1 110 1000 1000 2",
        "2027-02-01 00:00:00 1:1/1.0 [Far] [Away] 0 1 350 0 1"}},
      {{"--top", "3", "--order", "bytes"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-31 08:00:00 2:5020/2.0 [Two] [Tver] 1 110 1000 1000 2",
        "2027-02-01 00:00:00 1:1/1.0 [Far] [Away] 0 1 350 0 1",
        "2027-01-15 09:00:00 2:5020/1.0 [One Renamed] [Moscow Oblast] 1 96 150 200 4"}},
      {{"--top", "1", "--order", "sessions"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-15 09:00:00 2:5020/1.0 [One Renamed] [Moscow Oblast] 1 96 150 200 4"}},
      {{"--top", "1", "--order", "time"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-31 08:00:00 2:5020/2.0 [Two] [Tver] 1 110 1000 1000 2"}},
      {{"--top", "2", "--order", "last"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-02-01 00:00:00 1:1/1.0 [Far] [Away] 0 1 350 0 1",
        "2027-01-31 08:00:00 2:5020/2.0 [Two] [Tver] 1 110 1000 1000 2"}},
      {{"--top", "1", "--by", "day", "--order", "sessions"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 00:00:00 0:0/0.0 [] [] 1 70 100 200 2"}},
      {{"--top", "0"}, {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"totals"};
    // The options go between the command and the two file operands, IN and then OUT.
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Path("calls.his"));
    args.push_back(Path("totals.his"));
    std::string err;
    // Has to be an ASSERT: totals.his still holds the previous case's result, and going on after a
    // failed run would compare that.
    ASSERT_EQ(Run(args, &err), kHistOk) << err;
    EXPECT_EQ(Lines("totals.his"), c.lines) << ::testing::PrintToString(c.options);
  }
}

// By hour: all 24 hours in order, those without a session at 0, each dated the period's
// first day (IN's record 0, or the --from day); the same sums as by day, summed over the
// days; an Hour that is no hour of the day counts in none. --top and --order pick among the
// 24, ties by the earlier hour.
TEST_F(TotalsTest, GroupsByHourOfTheDay) {
  std::vector<HistoryRecord> calls = kCalls;
  // Both entries carry 9 in the summed fields and a FieldT of 1, so counting either in some hour
  // would change that hour's line. Their date, 20 January, also lies inside the period of the
  // second case, whose --to day is included.
  calls.push_back(E("2027-01-20 24:00:00 2:5020/1.0 [] [] 1 9 9 9 0"));
  calls.push_back(E("2027-01-20 65535:00:00 2:5020/1.0 [] [] 1 9 9 9 0"));
  WriteHistory("calls.his", calls);
  // Builds the 25 expected lines, record 0 and one per hour, and then replaces those of the busy
  // hours. The hour is read from characters 11 and 12 of a line and record 0 shifts the index by
  // one: "2027-01-01 08:00:00 ..." gives 8 and replaces lines[9].
  const auto hours = [](const std::string& date, const std::vector<std::string>& busy) {
    std::vector<std::string> lines = {date + " 00:00:00 0:0/0.0 [] [] 0 0 0 0 0"};
    for (int hour = 0; hour < 24; ++hour) {
      char start[16];
      std::snprintf(start, sizeof(start), " %02d:00:00", hour);
      lines.push_back(date + start + " 0:0/0.0 [] [] 0 0 0 0 0");
    }
    for (const std::string& line : busy) {
      lines[1 + std::stoul(line.substr(11, 2))] = line;
    }
    return lines;
  };
  // Hour 0 joins three days: 60 + 5 + 1 = 66 seconds, 100 + 0 + 350 = 450 in CounterR, 200 in
  // CounterE, one failure, three sessions. Hours without a session compete too: --order last picks
  // 23 and then the empty 22. Under --order bytes, hours 9 and 23 have a session but no bytes, so
  // they stand among the empty hours in hour order, and a --top of 100 yields just the 24 there
  // are.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> lines;
  } cases[] = {
      {{"--by", "hour"},
       hours("2027-01-01", {"2027-01-01 00:00:00 0:0/0.0 [] [] 1 66 450 200 3",
                            "2027-01-01 08:00:00 0:0/0.0 [] [] 0 100 1000 1000 1",
                            "2027-01-01 09:00:00 0:0/0.0 [] [] 0 1 0 0 1",
                            "2027-01-01 12:00:00 0:0/0.0 [] [] 0 30 50 0 1",
                            "2027-01-01 23:00:00 0:0/0.0 [] [] 1 10 0 0 1"})},
      {{"--by", "hour", "--from", "2027-01-02", "--to", "2027-01-20"},
       hours("2027-01-02", {"2027-01-02 00:00:00 0:0/0.0 [] [] 1 5 0 0 1",
                            "2027-01-02 09:00:00 0:0/0.0 [] [] 0 1 0 0 1",
                            "2027-01-02 12:00:00 0:0/0.0 [] [] 0 30 50 0 1"})},
      // A period without an entry still has its 24 hours.
      {{"--by", "hour", "--from", "2027-03-01"}, hours("2027-03-01", {})},
      {{"--by", "hour", "--top", "2", "--order", "sessions"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 00:00:00 0:0/0.0 [] [] 1 66 450 200 3",
        "2027-01-01 08:00:00 0:0/0.0 [] [] 0 100 1000 1000 1"}},
      {{"--by", "hour", "--top", "3", "--order", "time"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 08:00:00 0:0/0.0 [] [] 0 100 1000 1000 1",
        "2027-01-01 00:00:00 0:0/0.0 [] [] 1 66 450 200 3",
        "2027-01-01 12:00:00 0:0/0.0 [] [] 0 30 50 0 1"}},
      {{"--by", "hour", "--top", "2", "--order", "last"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 23:00:00 0:0/0.0 [] [] 1 10 0 0 1",
        "2027-01-01 22:00:00 0:0/0.0 [] [] 0 0 0 0 0"}},
      {{"--by", "hour", "--top", "100", "--order", "bytes"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 08:00:00 0:0/0.0 [] [] 0 100 1000 1000 1",
        "2027-01-01 00:00:00 0:0/0.0 [] [] 1 66 450 200 3",
        "2027-01-01 12:00:00 0:0/0.0 [] [] 0 30 50 0 1",
        "2027-01-01 01:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 02:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 03:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 04:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 05:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 06:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 07:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 09:00:00 0:0/0.0 [] [] 0 1 0 0 1",
        "2027-01-01 10:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 11:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 13:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 14:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 15:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 16:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 17:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 18:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 19:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 20:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 21:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 22:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 23:00:00 0:0/0.0 [] [] 1 10 0 0 1"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"totals"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Path("calls.his"));
    args.push_back(Path("totals.his"));
    std::string err;
    ASSERT_EQ(Run(args, &err), kHistOk) << err;
    EXPECT_EQ(Lines("totals.his"), c.lines) << ::testing::PrintToString(c.options);
  }
}

// The amounts are one more than the narrow output fields can hold: 256 failures against the 255 of
// the 8-bit FieldT, and 65536 sessions against the 65535 of the 16-bit FieldU. Wrapping instead of
// stopping at the limit would turn both into 0. The seconds and the two counters are at their
// limit after a single entry, so the second one already tests them.
TEST_F(TotalsTest, SumsSaturate) {
  // 65536 sessions of one link, 256 of them failed, each at the most of every field.
  std::vector<HistoryRecord> records = {E("2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0")};
  for (int i = 0; i < 65536; ++i) {
    records.push_back(
        E(i < 256 ? "2027-01-01 01:00:00 1:2/3.0 [N] [L] 1 65535 2147483647 2147483647 9"
                  : "2027-01-01 01:00:00 1:2/3.0 [N] [L] 0 65535 2147483647 2147483647 9"));
  }
  // A second link with small values shows that the limits apply per group: its sums stay at 1
  // beside the saturated ones.
  records.push_back(E("2027-01-01 02:00:00 1:2/4.0 [] [] 1 1 1 1 1"));
  WriteHistory("many.his", records);
  ASSERT_EQ(Run({"totals", Path("many.his"), Path("totals.his")}), kHistOk);
  EXPECT_EQ(Lines("totals.his"),
            (std::vector<std::string>{
                "2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
                "2027-01-01 01:00:00 1:2/3.0 [N] [L] 255 65535 2147483647 2147483647 65535",
                "2027-01-01 02:00:00 1:2/4.0 [] [] 1 1 1 1 1"}));
  // Beyond the saturated fields, --top still tells the largest apart.
  ASSERT_EQ(Run({"totals", "--top", "1", "--order", "time", Path("many.his"), Path("top.his")}),
            kHistOk);
  // Element 0 is record 0, so element 1 is the link ranked first. The date and time take 19
  // characters and a blank, which puts the address at 20.
  EXPECT_EQ(Lines("top.his").at(1).substr(20, 7), "1:2/3.0");
}

TEST_F(TotalsTest, EmptyInputsAndRefusedOutputs) {
  // An input without record 0 gives a record 0 of zeros, or of the --from day.
  WriteBytes("empty.his", {});
  ASSERT_EQ(Run({"totals", Path("empty.his"), Path("a.his")}), kHistOk);
  // Compared as raw bytes, so that the whole record has to be zero, including bytes that Lines
  // would not print.
  EXPECT_EQ(Read("a.his"), Bytes(kHistoryRecordSize, 0));
  ASSERT_EQ(Run({"totals", "--from", "2027-02-28", Path("empty.his"), Path("b.his")}), kHistOk);
  EXPECT_EQ(Lines("b.his"),
            std::vector<std::string>{"2027-02-28 00:00:00 0:0/0.0 [] [] 0 0 0 0 0"});
  // A trailing partial record is not counted, with a message.
  WriteHistory("calls.his", kCalls);
  Bytes cut = Read("calls.his");
  // The file has 8 records of 102 bytes, 816 in all. Without the last 50 bytes it has 766, which
  // is 7 whole records and the 52 bytes named in the message. The run still succeeds, and the
  // month loses that one entry: 206 - 1 = 205 seconds and 5 sessions instead of 6.
  cut.resize(cut.size() - 50);
  WriteBytes("cut.his", cut);
  std::string err;
  ASSERT_EQ(Run({"totals", "--by", "month", Path("cut.his"), Path("c.his")}, &err), kHistOk);
  EXPECT_EQ(
      err, "klov-hist: " + Path("cut.his") + ": trailing partial record of 52 bytes not counted\n");
  // The last entry (of 15 January) was cut.
  EXPECT_EQ(Lines("c.his")[1], "2027-01-01 00:00:00 0:0/0.0 [] [] 2 205 1150 1200 5");
  // OUT that is IN is refused, and IN stays as it was.
  const Bytes before = Read("calls.his");
  EXPECT_EQ(Run({"totals", Path("calls.his"), Path("calls.his")}, &err), kHistBadInput);
  EXPECT_NE(err.find("the output must be another file"), std::string::npos) << err;
  EXPECT_EQ(Read("calls.his"), before);
}

TEST_F(TotalsTest, OptionsAreCheckedWithTheirCommand) {
  // The cases cover bad values, options given twice, options that belong to another command, a
  // missing operand and a period that ends before it starts. 4294967296 is 2^32, one more than an
  // unsigned 32-bit number holds. The operands a and b are placeholders: this test creates no such
  // files, and the arguments alone have to cause the refusal.
  const std::vector<std::vector<std::string>> bad = {
      {"totals", "--by", "week", "a", "b"},
      {"totals", "--by", "day", "--by", "month", "a", "b"},
      {"totals", "--top", "-1", "a", "b"},
      {"totals", "--top", "4294967296", "a", "b"},
      {"totals", "--order", "name", "a", "b"},
      {"totals", "--address", "1:2/3.0", "a", "b"},
      {"totals", "--active", "a", "b"},
      {"totals", "--collapse", "5", "a", "b"},
      {"totals", "a"},
      {"totals", "--from", "2027-02-02", "--to", "2027-02-01", "a", "b"},
      {"filter", "--top", "3", "a", "b"},
      {"filter", "--by", "day", "a", "b"},
      {"filter", "--collapse", "x", "a", "b"},
      {"filter", "--collapse", "525601", "a", "b"},
      {"filter", "--collapse", "5", "--collapse", "6", "a", "b"},
      {"dump", "--collapse", "5", "a"},
  };
  for (const auto& args : bad) {
    std::string err;
    EXPECT_EQ(Run(args, &err), kHistBadInput) << ::testing::PrintToString(args);
    // The pointer to --help tells a refused command line from other bad input, which can end with
    // the same exit code.
    EXPECT_NE(err.find("Try 'klov-hist --help'."), std::string::npos) << err;
  }
  HistArguments parsed;
  std::string error;
  // Mixes the two spellings, --by=month with an equals sign and --order time as two arguments;
  // both have to reach the same fields.
  ASSERT_TRUE(ParseHistArguments({"totals", "--by=month", "--top=5", "--order", "time", "a", "b"},
                                 &parsed, &error))
      << error;
  EXPECT_EQ(parsed.totals.by, TotalsGroup::kMonth);
  EXPECT_TRUE(parsed.totals.has_top);
  EXPECT_EQ(parsed.totals.top, 5u);
  EXPECT_EQ(parsed.totals.order, TotalsOrder::kTime);
  ASSERT_TRUE(ParseHistArguments({"filter", "--collapse", "0", "a", "b"}, &parsed, &error));
  // A window of 0 is a valid request, so it is the flag and not the number of minutes that says
  // whether to collapse.
  EXPECT_TRUE(parsed.filter.collapse);
  EXPECT_EQ(parsed.filter.collapse_minutes, 0u);
}

// ---- filter --collapse ----

TEST_F(TotalsTest, CollapseFoldsRunsWithinTheWindow) {
  // The window is measured from the first entry of a run, not from the one before: entry 4 starts
  // 1 s after entry 3 but 601 s after entry 1, and so begins a new run under a window of 10
  // minutes. An entry that starts before its run's first one, as 7 does against 6, begins a new
  // run as well.
  const std::vector<HistoryRecord> polls = {
      E("2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0"),
      E("2027-01-01 10:00:00 2:5020/1.0 [One] [Moscow] 1 10 0 0 1"),   // 1: a run's first
      E("2027-01-01 10:05:00 2:5020/1.0 [] [] 0 20 100 -1 2"),         // 2: 300 s after
      E("2027-01-01 10:10:00 2:5020/1.0 [One New] [] 0 30 200 50 3"),  // 3: 600 s, the edge
      E("2027-01-01 10:10:01 2:5020/1.0 [One] [] 0 1 0 0 0"),          // 4: 601 s: a new run
      E("2027-01-01 10:12:00 2:5020/2.0 [Two] [] 0 1 1 1 0"),          // 5: another address
      E("2027-01-01 10:13:00 2:5020/1.0 [One] [] 0 1 1 1 0"),          // 6: a new run
      E("2027-01-01 10:12:59 2:5020/1.0 [One] [] 0 1 1 1 0"),          // 7: earlier: new run
      E("2027-01-01 23:59:00 2:5020/1.0 [One] [] 0 65535 2147483647 0 65535"),  // 8
      E("2027-01-02 00:09:00 2:5020/1.0 [] [] 0 65535 2147483647 0 65535"),     // 9: past midnight
  };
  WriteHistory("polls.his", polls);
  // With 10 minutes, entries 1 to 3 become one: 10 + 20 + 30 = 60 seconds, 0 + 100 + 200 = 300, 0
  // + 0 + 50 = 50 with the -1 adding nothing, and 1 + 2 + 3 = 6 in FieldU, which is summed here
  // and not a session count. The start is the first entry's and the texts are the last non-empty
  // ones. With 9 minutes, entry 3 at 600 s falls outside and starts a run that takes in entry 4.
  // Entries 8 and 9 lie exactly 600 s apart across midnight; folded, their sums stop at the field
  // limits.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> lines;
  } cases[] = {
      {{"--collapse", "10"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 10:00:00 2:5020/1.0 [One New] [Moscow] 1 60 300 50 6",
        "2027-01-01 10:10:01 2:5020/1.0 [One] [] 0 1 0 0 0",
        "2027-01-01 10:12:00 2:5020/2.0 [Two] [] 0 1 1 1 0",
        "2027-01-01 10:13:00 2:5020/1.0 [One] [] 0 1 1 1 0",
        "2027-01-01 10:12:59 2:5020/1.0 [One] [] 0 1 1 1 0",
        "2027-01-01 23:59:00 2:5020/1.0 [One] [] 0 65535 2147483647 0 65535"}},
      {{"--collapse", "9"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 10:00:00 2:5020/1.0 [One] [Moscow] 1 30 100 0 3",
        "2027-01-01 10:10:00 2:5020/1.0 [One] [] 0 31 200 50 3",
        "2027-01-01 10:12:00 2:5020/2.0 [Two] [] 0 1 1 1 0",
        "2027-01-01 10:13:00 2:5020/1.0 [One] [] 0 1 1 1 0",
        "2027-01-01 10:12:59 2:5020/1.0 [One] [] 0 1 1 1 0",
        "2027-01-01 23:59:00 2:5020/1.0 [One] [] 0 65535 2147483647 0 65535",
        "2027-01-02 00:09:00 2:5020/1.0 [] [] 0 65535 2147483647 0 65535"}},
      // Runs are made of the entries that pass: without the other address between them,
      // entries 4, 6 and 7 are one run (7 starts after 4).
      {{"--collapse", "10", "--address", "!2:5020/2.0"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 10:00:00 2:5020/1.0 [One New] [Moscow] 1 60 300 50 6",
        "2027-01-01 10:10:01 2:5020/1.0 [One] [] 0 3 2 2 0",
        "2027-01-01 23:59:00 2:5020/1.0 [One] [] 0 65535 2147483647 0 65535"}},
      // A window of 0 folds only equal starts; none here.
      {{"--collapse", "0", "--address", "2:5020/2.0"},
       {"2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0",
        "2027-01-01 10:12:00 2:5020/2.0 [Two] [] 0 1 1 1 0"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"filter"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(Path("polls.his"));
    args.push_back(Path("out.his"));
    std::string err;
    // Ends the test on a failed run, since out.his would still hold the output of the case before.
    ASSERT_EQ(Run(args, &err), kHistOk) << err;
    EXPECT_EQ(Lines("out.his"), c.lines) << ::testing::PrintToString(c.options);
  }
}

TEST_F(TotalsTest, CollapseKeepsTheBytesOfAnEntryAlone) {
  // The first two entries start at the same second and fold even under a window of 0; the third,
  // an hour later, stays alone in its run.
  WriteHistory("polls.his", {E("2027-01-01 00:00:00 0:0/0.0 [] [] 0 0 0 0 0"),
                             E("2027-01-01 10:00:00 2:5020/1.0 [One] [] 0 1 1 1 0"),
                             E("2027-01-01 10:00:00 2:5020/1.0 [] [] 0 1 1 1 0"),
                             E("2027-01-01 11:00:00 2:5020/1.0 [One] [] 0 1 1 1 0")});
  Bytes bytes = Read("polls.his");
  // Written into the file's bytes after encoding, because a HistoryRecord built by E has no way to
  // carry them. FieldA begins at byte 20 of a record and FieldC at byte 51, so both changes land
  // inside the text fields but beyond the text itself, where decoding does not show them.
  bytes[3 * kHistoryRecordSize + 20 + 10] = 'x';  // behind the last entry's name
  bytes[kHistoryRecordSize + 51 + 5] = 'y';       // behind the first entry's empty location
  WriteBytes("polls.his", bytes);
  ASSERT_EQ(Run({"filter", "--collapse", "0", Path("polls.his"), Path("out.his")}), kHistOk);
  const Bytes out = Read("out.his");
  // Record 0, the folded entry and the lone one. Folding moves the lone entry from index 3 in the
  // input to index 2 in the output, which is why the comparison below uses different offsets.
  ASSERT_EQ(out.size(), 3 * kHistoryRecordSize);
  // The last entry, alone in its run, as it stood; the folded one encoded clean.
  EXPECT_TRUE(std::equal(out.begin() + 2 * kHistoryRecordSize, out.end(),
                         bytes.begin() + 3 * kHistoryRecordSize));
  // The folded entry is encoded anew from its decoded fields, so the stray byte of its first entry
  // must be gone.
  EXPECT_EQ(out[kHistoryRecordSize + 51 + 5], 0);
  EXPECT_EQ(Lines("out.his")[1], "2027-01-01 10:00:00 2:5020/1.0 [One] [] 0 2 2 2 0");
}

}  // namespace
}  // namespace klov
