// klov-hist import of ifcico's iflog: a table of lines of calls and answers, interleaved, with
// the lines of ifmail's other programs and the turn of a year.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/readers.h"
#include "support/import_run.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::DescribeEntries;
using testing_support::RunHistCommand;

// A call with files each way (10 and 20 seconds), an answer across New Year, a call that
// finds no one, an answer whose remote gave no address, an answer refused (maxrc=30), and a
// file dropped part of the way.
const char kIflog[] =
    "Dec 31 23:50:00 local ifindex[10]: Nodelist index rebuild requested\n"
    "Dec 31 23:59:50 local ifcico[11]: calling 2:5020/2@fidonet (Node B, addr 127.0.0.1:60179)\n"
    "Dec 31 23:59:50 local ifcico[11]: established IFC/TCP connection with 127.0.0.1\n"
    "Dec 31 23:59:51 local ifcico[12]: incoming IFC/TCP connection from 192.0.2.3\n"
    "Dec 31 23:59:51 local ifcico[11]: remote  address: 2:5020/22@fidonet\n"
    "Dec 31 23:59:51 local ifcico[11]: remote  address: 2:5020/23@fidonet\n"
    "Dec 31 23:59:51 local ifcico[11]: remote   system: Node\\x5CB\n"
    "Dec 31 23:59:51 local ifcico[11]: remote location: Z\xC3\xBCrich\n"
    "Dec 31 23:59:51 local ifcico[11]: remote   system: Not this one\n"
    "Dec 31 23:59:52 local ifcico[12]: remote  address: 1:229/426.5\n"
    "Dec 31 23:59:52 local ifcico[12]: remote   system: Caller\n"
    "Dec 31 23:59:53 local ifcico[11]: sent 1000 bytes in 1 seconds (1000 cps)\n"
    "Dec 31 23:59:54 local ifcico[11]: sent 500 bytes in 1 seconds (500 cps)\n"
    "Dec 31 23:59:55 local ifcico[11]: received 2000 bytes in 1 seconds (2000 cps)\n"
    "Jan 01 00:00:00 local ifcico[11]: call to 2:5020/2@fidonet successful (rc=0)\n"
    "Jan 01 00:00:00 local ifcico[11]: 1 of 1 calls, maxrc=0\n"
    "Jan 01 00:00:05 local ifcico[12]: received 99999999999999999999999 bytes in 9 seconds\n"
    "Jan 01 00:00:11 local ifcico[12]: 1 of 1 calls, maxrc=0\n"
    "Jan  1 00:01:00 local ifcico[13]: calling 2:5020/3@fidonet (Node C, addr 127.0.0.1:1)\n"
    "Jan  1 00:01:00 local ifcico[13]: cannot connect 127.0.0.1\n"
    "\terrno=111 : Connection refused\n"
    "Jan  1 00:01:01 local ifcico[13]: call to 2:5020/3@fidonet failed (rc=2)\n"
    "Jan  1 00:02:00 local ifcico[14]: incoming IFC/TCP connection from 192.0.2.4\n"
    "Jan  1 00:02:05 local ifcico[14]: 0 of 1 calls, maxrc=30\n"
    "Jan  1 00:03:00 local ifcico[15]: incoming IFC/TCP connection from 192.0.2.5\n"
    "Jan  1 00:03:01 local ifcico[15]: remote  address: 2:5020/5\n"
    "Jan  1 00:03:03 local ifcico[15]: password error: expected \"x\", got \"y\"\n"
    "Jan  1 00:03:04 local ifcico[15]: 0 of 1 calls, maxrc=30\n"
    "Jan  1 00:04:00 local ifcico[16]: calling 2:5020/6 (Node F, addr 127.0.0.1:60179)\n"
    "Jan  1 00:04:02 local ifcico[16]: remote  address: 2:5020/6\n"
    "Jan  1 00:04:05 local ifcico[16]: zmodem: file \"x\" dropped after 4096 bytes\n"
    "Jan  1 00:04:09 local ifcico[16]: call to 2:5020/6 failed (rc=30)\n"
    "Jan  1 00:05:00 local iftoss[17]: tossed 3 messages\n"
    "Jan  1 00:05:00 local ifcico[18]: incoming IFC/TCP connection from 192.0.2.6\n"
    "Jan  1 00:05:01 local ifcico[18]: remote  address: 2:5020/7\n";  // never ended

// Lines of several processes mix in the log, so a session is told by the pid in brackets: pid 12's
// answer begins and gives its address while pid 11's call is still open. Each case runs the whole
// import command over the same log and reads back the entries written, so the reader, the options
// and the written form are checked together.
TEST(ImportIfcicoTest, SessionsOfCallsAndAnswers) {
  testing_support::TempDir dir;
  const std::string log = dir.Write("iflog", kIflog);
  const std::string out = dir.PathOf("out.his");
  // After the brackets stand the failed mark, the seconds, and the bytes received and sent. For
  // pid 11, 23:59:50 to 00:00:00 gives 10 seconds, and 1000 + 500 bytes make the 1500 sent. The
  // first address the remote gives (2:5020/22) wins over the one called and over the later one,
  // and the first system name is kept. Pid 12's byte count is too large and stops at 2147483647.
  // Pid 13 never got an answer, so its entry has the address called and no names. The 4096 bytes
  // of pid 16's dropped file count as received.
  const std::vector<std::string> all = {
      "2026-12-31 23:59:50 2:5020/22.0 [Node\\B] [Z\\x81rich] 0 10 2000 1500 0",
      "2026-12-31 23:59:51 1:229/426.5 [Caller] [] 0 20 2147483647 0 0",
      "2027-01-01 00:01:00 2:5020/3.0 [] [] 1 1 0 0 0",
      "2027-01-01 00:03:00 2:5020/5.0 [] [] 1 4 0 0 0",
      "2027-01-01 00:04:00 2:5020/6.0 [] [] 1 9 4096 0 0",
  };
  const struct {
    std::vector<std::string> options;
    // Picked from the full list by index, so a filter may drop entries but not alter them or their
    // order.
    std::vector<std::string> entries;
  } cases[] = {
      {{}, all},
      {{"--format", "ifcico", "--direction", "out"}, {all[0], all[2], all[4]}},
      {{"--direction", "in"}, {all[1], all[3]}},
      {{"--ok-only"}, {all[0], all[1]}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    // The year is that of the log's last line: the January lines are of 2027, and the December
    // lines before them fall in 2026.
    std::vector<std::string> args = {"import", "--year", "2027"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {log, out});
    const testing_support::HistRun run = RunHistCommand(args);
    // Failed sessions in the log do not make the import fail. The test stops here on an error,
    // since the output file could still hold the entries of the case before.
    ASSERT_EQ(run.code, kHistOk) << run.err;
    EXPECT_EQ(DescribeEntries(testing_support::ReadWholeFile(out)), c.entries);
  }
  // The answer refused without an address is skipped; the errno line is not understood.
  const testing_support::HistRun run =
      RunHistCommand({"import", "--verbose", "--year", "2027", log, out});
  // Pids 13, 15 and 16 are the three failed. Pid 18, still open at the end of the log, is in none
  // of the counts, and the ifindex and iftoss lines are understood though they give no session.
  EXPECT_EQ(run.err,
            "klov-hist: import: 5 sessions written, 3 of them failed, 1 skipped, 1 lines not "
            "understood\n");
}

// The day may be padded with a blank or a zero, and the text may be empty, but month, day, hour,
// pid and the colon after the bracket must all be valid.
TEST(ImportIfcicoTest, LinesOfTheForm) {
  const struct {
    const char* line;
    bool form;
    const char* program;
    uint32_t pid;
    const char* text;
  } cases[] = {
      {"Dec 26 09:24:59 local ifcico[459]: start TCP send", true, "ifcico", 459, "start TCP send"},
      {"Jan  5 00:00:00 local ifindex[1]: rc=0", true, "ifindex", 1, "rc=0"},
      {"Jan 05 00:00:00 host ifcico[1]:", true, "ifcico", 1, ""},
      {"Foo 05 00:00:00 local ifcico[1]: x", false, "", 0, ""},
      {"Jan 32 00:00:00 local ifcico[1]: x", false, "", 0, ""},
      {"Jan 05 24:00:00 local ifcico[1]: x", false, "", 0, ""},
      {"Jan 05 00:00:00 local ifcico[]: x", false, "", 0, ""},
      {"Jan 05 00:00:00 local ifcico[1] x", false, "", 0, ""},
      {"Jan 05 00:00:00 local[1]: x", false, "", 0, ""},
      {"\terrno=111 : Connection refused", false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    DatedLine parsed;
    ASSERT_EQ(ParseIfcicoLine(c.line, &parsed), c.form);
    // For a refused line the fields are not checked, so the empty values in those rows are only
    // fillers.
    if (!c.form) continue;
    EXPECT_EQ(parsed.program, c.program);
    EXPECT_EQ(parsed.pid, c.pid);
    EXPECT_EQ(parsed.text, c.text);
  }
  // A log none of whose lines has the form was given the wrong --format.
  testing_support::TempDir dir;
  // Taken by its position, the errno line: a row added before it would shift the index.
  const std::string log = dir.Write("iflog", std::string(cases[9].line) + "\n");
  const testing_support::HistRun run =
      RunHistCommand({"import", "--format", "ifcico", "--year", "2027", log, "-"});
  // One such line among good ones is merely counted, as in the test above; here it is the whole
  // log, which makes it bad input.
  EXPECT_EQ(run.code, kHistBadInput);
  EXPECT_EQ(run.err, "klov-hist: " + log + ": no line is of the ifcico form\n");
}

}  // namespace
}  // namespace klov
