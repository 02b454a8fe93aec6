// The year rules of binkd's text log and the bound on its open sessions, through the whole
// import on fake files whose modification time each case sets.
#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bulletin/history.h"
#include "hist/hist.h"
#include "hist/import.h"
#include "import/text.h"
#include "support/fake_files.h"
#include "support/import_run.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::FakeFiles;

constexpr int64_t kZoneEast = 2 * 3600;  // TZ XST-2: local time is two hours ahead of UTC

// The UTC seconds of a local date and time in that zone.
int64_t LocalToUtc(int64_t year, int month, int day, int hour, int minute) {
  LocalFields t;
  t.year = year;
  t.month = month;
  t.day = day;
  t.hour = hour;
  t.minute = minute;
  return WallSeconds(t) - kZoneEast;
}

// A session of binkd's log: the session line at `start`, the done line at `end` ("DD Mon
// HH:MM:SS"), on the PID, from 1:1/node.
std::string Session(const std::string& start, const std::string& end, int pid, int node) {
  const std::string p = " [" + std::to_string(pid) + "] ";
  return "+ " + start + p + "incoming session with h\n+ " + end + p + "done (from 1:1/" +
         std::to_string(node) + ", OK, S/R: 0/0 (1/1 bytes))\n";
}

struct Result {
  int code;
  std::string err;
  std::vector<std::string> starts;  // "YYYY-MM-DD HH:MM:SS node" of each entry of OUT.HIS
};

Result Import(FakeFiles* files, std::vector<std::string> args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  Result run{RunImport(args, out, err), testing_support::ReadWholeStream(err), {}};
  std::fclose(out);
  std::fclose(err);
  const std::string bytes = files->Contents("OUT.HIS");
  for (std::size_t at = kHistoryRecordSize; at + kHistoryRecordSize <= bytes.size();
       at += kHistoryRecordSize) {
    const HistoryRecord r =
        DecodeHistoryRecord(reinterpret_cast<const unsigned char*>(bytes.data() + at));
    char line[64];
    std::snprintf(line, sizeof(line), "%04u-%02u-%02u %02u:%02u:%02u %u", r.Year, r.Month, r.Day,
                  r.Hour, r.Minute, r.Second, r.Node);
    run.starts.push_back(line);
  }
  return run;
}

class BinkdLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = ::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) saved_tz_ = tz;
    ::setenv("TZ", "XST-2", 1);
    ::tzset();
  }
  void TearDown() override {
    if (had_tz_) {
      ::setenv("TZ", saved_tz_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  bool had_tz_ = false;
  std::string saved_tz_;
};

// The last line's date is at or before the file time (a day of slack), a step back of less
// than a day is the clock's, a fall of a day or more a new year; years are checked before
// they are stored. The file times lie in the past, so that no session starts after the run.
TEST_F(BinkdLogTest, TheYearOfEachLine) {
  std::string falls;  // a thousand falls of a day: a thousand years before the last line
  for (int i = 0; i < 1000; ++i) falls += "  01 Jan 00:00:00 [2] x\n  02 Jan 00:00:00 [2] x\n";
  const struct {
    const char* what;
    int64_t file_time;  // UTC
    std::string log;
    std::vector<std::string> options;
    std::vector<std::string> starts;  // empty: the run fails with the message
    std::string message;
  } cases[] = {
      {"a December log with a January file time is of the year before",
       LocalToUtc(2021, 1, 1, 8, 0),
       Session("31 Dec 23:50:00", "31 Dec 23:59:00", 1, 1),
       {},
       {"2020-12-31 23:50:00 1"},
       ""},
      {"a last line on the file time's day",
       LocalToUtc(2021, 1, 1, 8, 0),
       Session("01 Jan 07:00:00", "01 Jan 07:30:00", 1, 1),
       {},
       {"2021-01-01 07:00:00 1"},
       ""},
      {"a last line less than a day after the file time: another zone",
       LocalToUtc(2021, 1, 1, 8, 0),
       Session("01 Jan 07:00:00", "01 Jan 20:00:00", 1, 1),
       {},
       {"2021-01-01 07:00:00 1"},
       ""},
      {"a last line more than a day after the file time: the year before",
       LocalToUtc(2021, 3, 1, 0, 0),
       Session("02 Mar 12:00:00", "02 Mar 12:00:05", 1, 1),
       {},
       {"2020-03-02 12:00:00 1"},
       ""},
      {"New Year inside a session and between sessions",
       LocalToUtc(2021, 1, 2, 0, 0),
       Session("31 Dec 23:50:00", "01 Jan 00:10:00", 1, 1) +
           Session("01 Jan 10:00:00", "01 Jan 10:05:00", 2, 2),
       {},
       {"2020-12-31 23:50:00 1", "2021-01-01 10:00:00 2"},
       ""},
      // The clock stepped back over New Year: the lines before the step keep their year. A
      // source keeps its own order.
      {"a step back of the clock of less than a day",
       LocalToUtc(2022, 1, 1, 0, 10),
       Session("01 Jan 00:00:05", "01 Jan 00:00:09", 1, 1) +
           Session("31 Dec 23:59:58", "31 Dec 23:59:59", 2, 2),
       {},
       {"2022-01-01 00:00:05 1", "2021-12-31 23:59:58 2"},
       ""},
      {"a step back within a day",
       LocalToUtc(2021, 6, 1, 12, 0),
       Session("01 Jun 10:00:00", "01 Jun 10:00:09", 1, 1) +
           Session("01 Jun 09:00:00", "01 Jun 09:00:05", 2, 2),
       {},
       {"2021-06-01 10:00:00 1", "2021-06-01 09:00:00 2"},
       ""},
      {"--year wins over the file time",
       LocalToUtc(2021, 1, 1, 8, 0),
       Session("31 Dec 23:50:00", "31 Dec 23:59:00", 1, 1),
       {"--year", "2030"},
       {"2030-12-31 23:50:00 1"},
       ""},
      {"month falls that drive the year below 1",
       LocalToUtc(2021, 1, 1, 8, 0),
       Session("02 Jan 00:00:00", "02 Jan 00:00:01", 1, 1) + falls,
       {"--year", "1000"},
       {},
       "binkd.log:1: the year 0 of this line is out of range (1 to 65535)"},
      {"a file time that gives a year above 65535",
       LocalToUtc(66000, 6, 1, 0, 0),
       Session("01 Jan 00:00:00", "01 Jan 00:00:05", 1, 1),
       {},
       {},
       "binkd.log:1: the year 66000 of this line is out of range (1 to 65535)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeFiles files;
    files.Put("binkd.log", c.log);
    files.Put("OUT.HIS", "old");
    files.SetModifiedTime(c.file_time);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"binkd.log", "OUT.HIS"});
    const Result run = Import(&files, args);
    if (c.starts.empty()) {
      EXPECT_EQ(run.code, kHistBadInput);
      EXPECT_EQ(run.err, "klov-hist: " + c.message + "\n");
      EXPECT_EQ(files.Contents("OUT.HIS"), "old");
      continue;
    }
    EXPECT_EQ(run.code, kHistOk) << run.err;
    EXPECT_EQ(run.starts, c.starts);
  }
}

// Across New Year the last line takes the year, of the file time's, the one before and the
// one after, that puts it nearest the file time while at most a day after it: both ways over
// the turn of the year, with the log's zone ahead of the file time's and behind it, and in a
// zone east and one west of UTC (file times are local wall times there).
TEST_F(BinkdLogTest, TheYearAcrossNewYear) {
  struct Wall {
    int64_t year;
    int month, day, hour, minute;
  };
  const struct {
    const char* what;
    Wall file_time;
    std::string log;
    std::string start;  // of the one entry
  } cases[] = {
      {"lines over New Year, file time of 31 December before them: the year after",
       {2024, 12, 31, 23, 50},
       Session("31 Dec 23:58:00", "01 Jan 00:10:00", 1, 1),
       "2024-12-31 23:58:00 1"},
      {"a session of 1 January, file time of 31 December: the year after",
       {2024, 12, 31, 22, 0},
       Session("01 Jan 01:00:00", "01 Jan 01:05:00", 1, 1),
       "2025-01-01 01:00:00 1"},
      {"a last line just within the day after the file time: the year after",
       {2024, 12, 31, 23, 50},
       Session("01 Jan 23:49:00", "01 Jan 23:49:30", 1, 1),
       "2025-01-01 23:49:00 1"},
      {"a last line just beyond the day after the file time: the file time's year",
       {2024, 12, 31, 23, 50},
       Session("02 Jan 00:00:00", "02 Jan 00:00:30", 1, 1),
       "2024-01-02 00:00:00 1"},
      {"lines over New Year, file time of 1 January after them: the file time's year",
       {2025, 1, 1, 0, 20},
       Session("31 Dec 23:58:00", "01 Jan 00:10:00", 1, 1),
       "2024-12-31 23:58:00 1"},
      {"lines of 31 December, file time of 1 January: the year before",
       {2025, 1, 1, 0, 5},
       Session("31 Dec 23:50:00", "31 Dec 23:59:00", 1, 1),
       "2024-12-31 23:50:00 1"},
      {"lines over New Year a little after a file time of 1 January: its year",
       {2025, 1, 1, 0, 5},
       Session("31 Dec 23:58:00", "01 Jan 00:30:00", 1, 1),
       "2024-12-31 23:58:00 1"},
      {"a mid-year file time: the year after never reaches",
       {2024, 6, 1, 12, 0},
       Session("01 Jan 00:00:00", "01 Jan 00:00:05", 1, 1),
       "2024-01-01 00:00:00 1"},
  };
  const struct {
    const char* tz;
    int64_t east;  // seconds local time is ahead of UTC
  } zones[] = {{"XST-2", 2 * 3600}, {"YST+10", -10 * 3600}};
  for (const auto& zone : zones) {
    testing_support::ZoneForTest in_zone(zone.tz);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(zone.tz) + ": " + c.what);
      LocalFields t;
      t.year = c.file_time.year;
      t.month = c.file_time.month;
      t.day = c.file_time.day;
      t.hour = c.file_time.hour;
      t.minute = c.file_time.minute;
      FakeFiles files;
      files.Put("binkd.log", c.log);
      files.SetModifiedTime(WallSeconds(t) - zone.east);
      const Result run = Import(&files, {"binkd.log", "OUT.HIS"});
      EXPECT_EQ(run.code, kHistOk) << run.err;
      EXPECT_EQ(run.starts, std::vector<std::string>{c.start});
    }
  }
}

// Lines of 29 February in a year without it are left out, and said so without --verbose:
// a wrong year costs sessions. In a leap year they are read; 30 February is never a day,
// and only counted as not understood under --verbose.
TEST_F(BinkdLogTest, LinesOfAMissing29FebruaryAreCounted) {
  const std::string log = Session("28 Feb 10:00:00", "28 Feb 10:00:05", 1, 1) +
                          Session("29 Feb 10:00:00", "29 Feb 10:00:05", 2, 2) +
                          "  30 Feb 00:00:00 [3] no such day\n";
  const std::string missing =
      "klov-hist: import: 2 lines of 29 February left out: the year found for them is not a "
      "leap year (give the year with --year)\n";
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> starts;
    std::string err;
  } cases[] = {
      {{"--year", "2023"}, {"2023-02-28 10:00:00 1"}, missing},
      {{"--year", "2023", "--verbose"},
       {"2023-02-28 10:00:00 1"},
       missing + "klov-hist: import: 1 sessions written, 0 of them failed, 0 skipped, 1 lines not "
                 "understood\n"},
      {{"--year", "2024"}, {"2024-02-28 10:00:00 1", "2024-02-29 10:00:00 2"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.options[1] + (c.options.size() > 2 ? " --verbose" : ""));
    FakeFiles files;
    files.Put("binkd.log", log);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"binkd.log", "OUT.HIS"});
    const Result run = Import(&files, args);
    EXPECT_EQ(run.code, kHistOk);
    EXPECT_EQ(run.err, c.err);
    EXPECT_EQ(run.starts, c.starts);
  }
}

// A session that would start after the time of the run plus a day is an error with its path
// and line (its file time is in the future); --year takes the responsibility, and a session
// within the day passes.
TEST_F(BinkdLogTest, ASessionAfterTheRunIsAnError) {
  const int64_t now = static_cast<int64_t>(::time(nullptr));
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const auto stamp = [](const LocalFields& t) {
    char text[32];
    std::snprintf(text, sizeof(text), "%02d %s %02d:%02d:%02d", t.day, kMonths[t.month - 1], t.hour,
                  t.minute, t.second);
    return std::string(text);
  };
  const struct {
    int64_t ahead;  // seconds from now, of the file time and the session
    bool with_year;
    bool fails;
  } cases[] = {
      {10 * 86400, false, true},
      {10 * 86400, true, false},
      {3600, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.ahead) + (c.with_year ? " --year" : ""));
    const LocalFields t = WallFields(now + c.ahead + kZoneEast);
    FakeFiles files;
    files.Put("binkd.log", "\n" + Session(stamp(t), stamp(t), 1, 1));
    files.Put("OUT.HIS", "old");
    files.SetModifiedTime(now + c.ahead);
    std::vector<std::string> args = {"binkd.log", "OUT.HIS"};
    if (c.with_year) args.insert(args.begin(), {"--year", std::to_string(t.year)});
    const Result run = Import(&files, args);
    if (c.fails) {
      EXPECT_EQ(run.code, kHistBadInput);
      EXPECT_EQ(run.err,
                "klov-hist: binkd.log:2: the session starts after the time of this run (the "
                "file's time gives the year; give it with --year)\n");
      EXPECT_EQ(files.Contents("OUT.HIS"), "old");
    } else {
      EXPECT_EQ(run.code, kHistOk) << run.err;
      EXPECT_EQ(run.starts.size(), 1u);
    }
  }
}

// The texts of the SYS and LOC lines carry no code and no control byte, whether binkd wrote
// them plain, as \xNN or as raw bytes.
TEST_F(BinkdLogTest, TextsOfTheLogCarryNoCodes) {
  const struct {
    std::string raw;
    std::string text;
  } cases[] = {
      {"~SP`8F", "-SP'8F"},
      {"it`s ~~ok~", "it's ~-ok-"},
      {"Evil\\x1B[2J\\x07", "Evil?[2J?"},
      {"Evil\x1B[2J\x1B]0;owned\x07\xFF", "Evil?[2J?]0;owned?\xFF"},
      {"plain ~1 text", "plain ~1 text"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    for (const char* line : {"SYS ", "LOC "}) {
      FakeFiles files;
      files.Put("binkd.log",
                "+ 01 Jan 10:00:00 [1] incoming session with h\n- 01 Jan 10:00:00 [1] " +
                    std::string(line) + c.raw +
                    "\n+ 01 Jan 10:00:05 [1] done (from 1:1/1, OK, S/R: 0/0 (1/1 "
                    "bytes))\n");
      const Result run = Import(&files, {"--year", "2027", "binkd.log", "OUT.HIS"});
      ASSERT_EQ(run.code, kHistOk) << run.err;
      const std::string bytes = files.Contents("OUT.HIS");
      ASSERT_EQ(bytes.size(), 2 * kHistoryRecordSize);
      const HistoryRecord r = DecodeHistoryRecord(
          reinterpret_cast<const unsigned char*>(bytes.data() + kHistoryRecordSize));
      EXPECT_EQ(std::string(line == std::string("SYS ") ? r.FieldA.View() : r.FieldC.View()),
                c.text);
    }
  }
}

// At most 4,096 sessions are open at once: past that the one opened first is dropped (its
// done line then finds no session), and --verbose counts the dropped ones.
TEST_F(BinkdLogTest, OpenSessionsAreBounded) {
  const struct {
    int opened;  // session lines of PIDs 1 to opened, then the done lines of 1 and opened
    std::vector<std::string> starts;
    std::string summary;
  } cases[] = {
      {4096,
       {"2027-01-01 10:00:00 1", "2027-01-01 10:00:00 4096"},
       "2 sessions written, 0 of them failed, 0 skipped, 0 lines not understood\n"},
      {4097,
       {"2027-01-01 10:00:00 4097"},
       "1 sessions written, 0 of them failed, 0 skipped, 0 lines not understood, 1 open "
       "sessions dropped (more than 4096 open at once)\n"},
      {5000,
       {"2027-01-01 10:00:00 5000"},
       "1 sessions written, 0 of them failed, 0 skipped, 0 lines not understood, 904 open "
       "sessions dropped (more than 4096 open at once)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.opened);
    std::string log;
    for (int pid = 1; pid <= c.opened; ++pid) {
      log += "+ 01 Jan 10:00:00 [" + std::to_string(pid) + "] incoming session with h\n";
    }
    for (int pid : {1, c.opened}) {
      log += "+ 01 Jan 10:00:05 [" + std::to_string(pid) + "] done (from 1:1/" +
             std::to_string(pid) + ", OK, S/R: 0/0 (1/1 bytes))\n";
    }
    FakeFiles files;
    files.Put("binkd.log", log);
    const Result run = Import(&files, {"--verbose", "--year", "2027", "binkd.log", "OUT.HIS"});
    EXPECT_EQ(run.code, kHistOk);
    EXPECT_EQ(run.err, "klov-hist: import: " + c.summary);
    EXPECT_EQ(run.starts, c.starts);
  }
}

}  // namespace
}  // namespace klov
