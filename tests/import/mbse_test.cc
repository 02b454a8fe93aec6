// klov-hist import of MBSE's and FTNd's mailer.hist: records built field by field, in a zone
// with daylight-saving time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/import_run.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::DescribeEntries;
using testing_support::RunHistCommand;

// Central Europe: 2026-03-29 01:00 UTC puts the clock forward (02:00 CET is 03:00 CEST),
// 2026-10-25 01:00 UTC back (03:00 CEST is 02:00 CET).
constexpr char kZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";
// These two times are 3600 seconds apart but two hours apart on the local clock, so a conversion
// that adds one fixed offset gets one of them wrong.
constexpr int32_t kBeforeSpring = 1774744200;  // 2026-03-29 00:30:00 UTC, 01:30 CET
constexpr int32_t kAfterSpring = 1774747800;   // 01:30 UTC, 03:30 CEST
// 02:30 comes twice on this night; this is the first of the two, still in summer time.
constexpr int32_t kBeforeAutumn = 1792888200;  // 2026-10-25 00:30:00 UTC, 02:30 CEST

// The defaults form a valid one-minute outbound session with 2:280/1.0, so a test sets just the
// fields it is about. The address holds zone, net, node and point in that order.
struct Mbse {
  uint16_t address[4] = {2, 280, 1, 0};
  std::string name = "Node One";
  std::string location = "Bern";
  std::string tty;  // empty for TCP
  int32_t online = kBeforeSpring;
  int32_t offline = kBeforeSpring + 60;
  uint32_t sent = 0;
  uint32_t received = 0;
  bool inbound = false;
};

// Overwrites bytes in place, lowest byte first, and never grows the string, so at + bytes must lie
// within it. The net 280 (0x0118) in two bytes becomes 18 01.
void Put(std::string* r, std::size_t at, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) (*r)[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// One 157-byte record, as struct _history lays it out.
std::string Record(const Mbse& m) {
  // Starting from zero bytes ends every shorter text with a NUL and leaves unset fields at zero.
  std::string r(157, '\0');
  for (int i = 0; i < 4; ++i) Put(&r, 2 * i, m.address[i], 2);
  r.replace(8, 7, "fidonet");
  // The count replaced equals the text's length, which keeps the record at 157 bytes. The name has
  // 36 bytes, 21 to 56; a longer one would run into the field at 57.
  r.replace(21, m.name.size(), m.name);
  r.replace(57, 5, "Sysop");
  r.replace(93, m.location.size(), m.location);
  r.replace(129, m.tty.size(), m.tty);
  Put(&r, 136, static_cast<uint32_t>(m.online), 4);
  Put(&r, 140, static_cast<uint32_t>(m.offline), 4);
  Put(&r, 144, m.sent, 4);
  Put(&r, 148, m.received, 4);
  r[156] = m.inbound ? 1 : 0;
  return r;
}

// Record 0: only its times are set, those of the file's making.
std::string Header() {
  // The point is 0 by default, and the times stay at kBeforeSpring and a minute later.
  Mbse m;
  m.address[0] = m.address[1] = m.address[2] = 0;
  m.name = m.location = "";
  return Record(m);
}

class ImportMbseTest : public ::testing::Test {
 protected:
  // Expected entries show local time, so the tests depend on this zone and not on the machine's.
  testing_support::ZoneForTest zone_{kZone};
  testing_support::TempDir dir_;
};

TEST_F(ImportMbseTest, RecordsBecomeEntries) {
  Mbse in;  // inbound, an hour across the spring change
  in.inbound = true;
  // The UTF-8 letter C3 B6 is expected as the single byte 94 in the entry.
  in.location = "K\xC3\xB6ln";
  // The local clock moves from 01:30 to 03:30 here, yet the entry must show 3600 seconds: the
  // length comes from the UTC times.
  in.offline = kBeforeSpring + 3600;
  in.sent = 1000;
  in.received = 2000;
  Mbse out;  // outbound over a modem, to a point, its offline before its online
  out.address[2] = 2, out.address[3] = 5;
  // 35 characters are the most that leave room for a NUL in the 36-byte field; the entry keeps the
  // first 30.
  out.name = std::string(35, 'N');
  out.tty = "ttyS0";
  out.online = kAfterSpring;
  // A negative length is expected as 0 in the entry.
  out.offline = kAfterSpring - 5;
  // Above the largest signed 32-bit number, so the entry is expected to hold 2147483647.
  out.sent = 4000000000u;
  Mbse autumn;  // inbound, the hour before the clock goes back
  autumn.address[2] = 3;
  autumn.inbound = true;
  autumn.online = kBeforeAutumn;
  autumn.offline = kBeforeAutumn + 7200;
  Mbse nowhere;  // no address: never written
  nowhere.address[0] = nowhere.address[1] = nowhere.address[2] = 0;
  // The record without an address stands before a good one, which shows that reading goes on after
  // a skip.
  const std::string file = Header() + Record(in) + Record(out) + Record(nowhere) + Record(autumn);
  const std::string source = dir_.Write("mailer.hist", file);
  const std::string result = dir_.PathOf("out.his");

  // Behind the length, the entry gives the bytes received before those sent: 2000, then 1000.
  const std::string in_entry =
      "2026-03-29 01:30:00 2:280/1.0 [Node One] [K\\x94ln] 0 3600 2000 1000 0";
  const std::string out_entry =
      "2026-03-29 03:30:00 2:280/2.5 [" + std::string(30, 'N') + "] [Bern] 0 0 0 2147483647 0";
  const std::string autumn_entry = "2026-10-25 02:30:00 2:280/3.0 [Node One] [Bern] 0 7200 0 0 0";
  // The skipped count takes in sessions left out by direction: with "in" it is the record without
  // an address plus the outbound one, 2.
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> entries;
    std::string verbose;
  } cases[] = {
      {{}, {in_entry, out_entry, autumn_entry}, "3 sessions written, 0 of them failed, 1 skipped"},
      {{"--format", "mbse", "--direction", "in"},
       {in_entry, autumn_entry},
       "2 sessions written, 0 of them failed, 2 skipped"},
      {{"--direction", "out", "--ok-only"}, {out_entry}, "1 sessions written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.options));
    std::vector<std::string> args = {"import", "--verbose"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {source, result});
    const testing_support::HistRun run = RunHistCommand(args);
    ASSERT_EQ(run.code, kHistOk) << run.err;
    EXPECT_NE(run.err.find(c.verbose), std::string::npos) << run.err;
    // All cases write to the same path, so entries left from the run before would show here.
    EXPECT_EQ(DescribeEntries(testing_support::ReadWholeFile(result)), c.entries);
  }
}

TEST_F(ImportMbseTest, DetectionAndDamage) {
  const std::string good = Header() + Record(Mbse());
  std::string unterminated = good;
  // Offset 157 passes the header record; the fill covers all 36 bytes of the name and leaves it no
  // NUL.
  std::fill(unterminated.begin() + 157 + 21, unterminated.begin() + 157 + 57, 'x');
  std::string flagged = good;
  // Byte 156 is the inbound flag, which Record() sets to 0 or 1.
  flagged[157 + 156] = 2;
  // In the last case 314 is 2 * 157, the end of the last whole record, where the two stray bytes
  // begin.
  const struct {
    std::string bytes;
    std::vector<std::string> options;
    std::string message;  // empty: imported
  } cases[] = {
      {good, {}, ""},
      {Header(), {}, ""},  // the header alone: no session
      {unterminated, {}, ": the format is not recognised"},
      {flagged, {}, ": the format is not recognised"},
      {good + "xx",
       {"--format", "mbse"},
       ": offset 314: a partial record of 2 bytes at the end (mbse records are 157 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const std::string source = dir_.Write("mailer.hist", c.bytes);
    std::vector<std::string> args = {"import"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {source, "-"});
    const testing_support::HistRun run = RunHistCommand(args);
    if (c.message.empty()) {
      EXPECT_EQ(run.code, kHistOk) << run.err;
      continue;
    }
    EXPECT_EQ(run.code, kHistBadInput);
    // Position 0 ties the message to the start of the output but lets more text follow it.
    EXPECT_EQ(run.err.find("klov-hist: " + source + c.message), 0u) << run.err;
  }
}

}  // namespace
}  // namespace klov
