// klov-hist import of binkleyforce's history_file: a table of lines, in a zone with
// daylight-saving time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/import_run.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::DescribeEntries;
using testing_support::RunHistCommand;

// Central Europe; 1774744200 is 2026-03-29 00:30:00 UTC (01:30 CET), half an hour before
// the clock goes forward; 1774747800 an hour later (03:30 CEST).
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

class ImportBforceTest : public ::testing::Test {
 protected:
  testing_support::ZoneForTest zone_{kZone};
  testing_support::TempDir dir_;
};

TEST_F(ImportBforceTest, LinesBecomeEntries) {
  const struct {
    const char* line;
    const char* entry;  // null: no entry
  } cases[] = {
      // Incoming, listed and password-protected, an hour across the change; sent 100 + 200
      // + 300, received 1 + 2 + 3.
      {"tcpip,2:5020/1,1774744200,3600,LPI,0,100,200,300,1,2,3",
       "2026-03-29 01:30:00 2:5020/1.0 [] [] 0 3600 6 600 0"},
      // Outgoing over a modem, failed (rc 22), to a point with a domain.
      {"ttyS0,2:5020/2.1@fidonet,1774747800,60,O,22,0,0,0,0,0,0",
       "2026-03-29 03:30:00 2:5020/2.1 [] [] 1 60 0 0 0"},
      {"tcpip,2:5020/3,1774747800,10,PLO,-1,0,0,0,5,0,0",
       "2026-03-29 03:30:00 2:5020/3.0 [] [] 1 10 5 0 0"},
      // Counters past 2^31 and past 2^64, seconds past 65535.
      {"tcpip,1:2/3,1774747800,70000,I,0,99999999999999999999999,0,0,3000000000,0,0",
       "2026-03-29 03:30:00 1:2/3.0 [] [] 0 65535 2147483647 2147483647 0"},
      // Back a day, then the last second of that day and the first of the next, local time.
      {"tcpip,2:5020/5,1774657800,1,I,0,0,0,0,0,0,0",
       "2026-03-28 01:30:00 2:5020/5.0 [] [] 0 1 0 0 0"},
      {"tcpip,2:5020/5,1774738799,1,I,0,0,0,0,0,0,0",
       "2026-03-28 23:59:59 2:5020/5.0 [] [] 0 1 0 0 0"},
      {"tcpip,2:5020/5,1774738800,1,I,00,0,0,0,0,0,0",  // rc "00" is not "0": failed
       "2026-03-29 00:00:00 2:5020/5.0 [] [] 1 1 0 0 0"},
      {"tcpip,,1774747800,5,I,0,1,1,1,1,1,1", nullptr},  // no address
      {"a line of another form", nullptr},
      {"tcpip,2:5020/4,1774747800,5,X,0,1,1,1,1,1,1", nullptr},  // flags
      {"tcpip,2:5020/4,1774747800,5,LLO,0,1,1,1,1,1,1", nullptr},
      {"tcpip,2:5020/4,1774747800,5,O,0,1,1,1,1,1", nullptr},      // eleven fields
      {"tcpip,2:5020/4,1774747800,5,O,0,1,1,1,1,1,1,1", nullptr},  // thirteen
      {"tcpip,2:5020/4,1774747800,5,O,0,1,1,1,1,1,", nullptr},
      {"tcpip,2:5020/4,1774747800,5,O,0,1,-1,1,1,1,1", nullptr},
      {"tcpip,2:5020/4,1774747800,5,O,-,1,1,1,1,1,1", nullptr},
      {"tcpip,2:5020/4,1774747800,5,PPO,0,1,1,1,1,1,1", nullptr},
      {"tcpip,2:5020/4,,5,O,0,1,1,1,1,1,1", nullptr},
  };
  std::string history;
  std::vector<std::string> entries;
  for (const auto& c : cases) {
    history += std::string(c.line) + "\n";
    if (c.entry != nullptr) entries.push_back(c.entry);
  }
  const std::string source = dir_.Write("history", history);
  const std::string out = dir_.PathOf("out.his");
  testing_support::HistRun run = RunHistCommand({"import", "--verbose", source, out});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(run.err,
            "klov-hist: import: 7 sessions written, 3 of them failed, 1 skipped, 10 lines not "
            "understood\n");
  EXPECT_EQ(DescribeEntries(testing_support::ReadWholeFile(out)), entries);

  run = RunHistCommand({"import", "--direction", "in", "--ok-only", source, out});
  ASSERT_EQ(run.code, kHistOk) << run.err;
  EXPECT_EQ(DescribeEntries(testing_support::ReadWholeFile(out)),
            (std::vector<std::string>{entries[0], entries[3], entries[4], entries[5]}));
}

TEST_F(ImportBforceTest, BadLinesStopTheRun) {
  const struct {
    const char* lines;
    const char* message;
  } cases[] = {
      {"t,1:1/1,4294967296,1,I,0,0,0,0,0,0,0\n", ":1: the start 4294967296 is out of range"},
      {"t,1:1/1,1,1,I,0,0,0,0,0,0,0\nt,1:1/65536,1,1,I,0,0,0,0,0,0,0\n",
       ":2: an address part is above 65535"},
      {"just text\n", ": no line is of the bforce form"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines);
    const std::string source = dir_.Write("bad", c.lines);
    const testing_support::HistRun run =
        RunHistCommand({"import", "--format", "bforce", source, dir_.PathOf("out.his")});
    EXPECT_EQ(run.code, kHistBadInput);
    EXPECT_EQ(run.err, "klov-hist: " + source + c.message + "\n");
  }
}

}  // namespace
}  // namespace klov
