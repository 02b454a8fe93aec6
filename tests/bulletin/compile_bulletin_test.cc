#include "bulletin/compile_bulletin.h"

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bulletin/credit.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"
#include "bulletin/listing_pool.h"
#include "bulletin/run_settings.h"
#include "bulletin/template.h"
#include "platform/process.h"
#include "support/end_capture.h"
#include "support/fake_files.h"
#include "support/screen_capture.h"

namespace klov {
namespace {

using testing_support::EndCodeOf;
using testing_support::FakeFiles;
using testing_support::FileCall;
using testing_support::RowText;
using testing_support::StartScreen;

const char kHistory[] = "/bbs/fd/OUTBOUND.HIS";
const char kHeader[] = "/bbs/klov/KLOVHEAD.MSG";
const char kOutput[] = "/bbs/tg/CALLS.MSG";
const char kPrevious[] = "previous bulletin\r\n";
const char kWriteError[] = "ERROR: Unable to write the output bulletin: \\bbs\\tg\\CALLS.MSG";

// Record 0 is the mailer's own; entry i received 10 * i bytes and sent i bytes when odd.
std::string HistoryOf(int count) {
  std::string bytes;
  for (int i = 0; i < count; ++i) {
    HistoryRecord r;
    r.Year = 2026;
    r.Month = 12;
    r.Day = static_cast<uint16_t>(1 + i % 28);
    r.Zone = 2;
    r.Net = 250;
    r.Node = static_cast<uint16_t>(i);
    r.FieldA = Text("Node " + std::to_string(i));
    r.CounterR = 10 * i;
    r.CounterE = i % 2 == 1 ? i : 0;
    unsigned char record[kHistoryRecordSize];
    EncodeHistoryRecord(r, record);
    bytes.append(reinterpret_cast<const char*>(record), sizeof(record));
  }
  return bytes;
}

class CompileBulletinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    StartScreen();
    RunSettings = RunSettingsRecord();
    RunSettings.HistoryPath = "\\bbs\\fd\\OUTBOUND.HIS";
    RunSettings.HeaderPath = "\\bbs\\klov\\KLOVHEAD.MSG";
    RunSettings.OutputPath = "\\bbs\\tg\\CALLS.MSG";
    RunSettings.ShowCredit = false;
    TemplateDefinitions = TemplateDefinitionsRecord();
    TemplateDefinitions.OpeningLine = "Since @HX";
    TemplateDefinitions.EntryLineR = "R @HV @HA";
    TemplateDefinitions.EntryLineBoth = "B @HV @HA @HE";
    TemplateDefinitions.ClosingLine = "In all: @HK @HJ";
    CurrentRecord = HistoryRecord();
    Listing = ListingValues();
    ResetFieldFormat();
    files_.Put(kOutput, kPrevious);
    Greeting.Clear();
  }
  void TearDown() override {
    SetListingThreadsForTesting(0);
    RunSettings = RunSettingsRecord();
    TemplateDefinitions = TemplateDefinitionsRecord();
    SetBreakPending(false);
  }

  // The screen's rows from the first down to the last one written.
  static std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int row = 1; row <= TheScreen.row - 1; ++row) rows.push_back(RowText(row));
    return rows;
  }

  // No temporary file is left beside the bulletin.
  void ExpectOnlyTheInputsAndTheBulletin() {
    for (const std::string& path : files_.Paths()) {
      EXPECT_TRUE(path == kHistory || path == kHeader || path == kOutput) << path;
    }
  }

  FakeFiles files_;
};

TEST_F(CompileBulletinTest, WholeBulletinInMemory) {
  files_.Put(kHistory, HistoryOf(4));
  files_.Put(kHeader, "Header one\r\nHeader two\r\n");
  RunSettings.AppendPause = true;
  ASSERT_EQ(EndCodeOf(CompileBulletin), -1);
  EXPECT_EQ(files_.Contents(kOutput),
            "Header one\r\nHeader two\r\n"
            "Since 12/01/2026\r\n"
            "B 1 Node 1 1\r\n"
            "R 2 Node 2\r\n"
            "B 3 Node 3 3\r\n"
            "In all: 60 4\r\n"
            "~SP\r\n");
  EXPECT_EQ(Rows(), (std::vector<std::string>{
                        "\xFE Compiling output bulletin (should not take too long)...",
                        "    \xC3-Using template file: KLOV.TPL",
                        "    \xC3-Using header file..: \\bbs\\klov\\KLOVHEAD.MSG",
                        "    \xC0-Wrote output file..: \\bbs\\tg\\CALLS.MSG",
                    }));
  EXPECT_EQ(files_.Log(), (std::vector<std::string>{
                              "create /bbs/tg/.CALLS.MSG.tmp",
                              "open /bbs/klov/KLOVHEAD.MSG",
                              "open /bbs/fd/OUTBOUND.HIS",
                              "rename /bbs/tg/.CALLS.MSG.tmp /bbs/tg/CALLS.MSG",
                          }));
}

// Bars measure the listed records only: record 0's large counter does not count, nor do
// the records that -L leaves out; the opening and closing lines draw none. The long listing
// on the pool draws them as the short one does.
TEST_F(CompileBulletinTest, BarsAgainstTheLargestListedValue) {
  std::string history = HistoryOf(6);
  HistoryRecord first = DecodeHistoryRecord(reinterpret_cast<const unsigned char*>(history.data()));
  first.CounterR = 1000;
  unsigned char record[kHistoryRecordSize];
  EncodeHistoryRecord(first, record);
  history.replace(0, kHistoryRecordSize, reinterpret_cast<const char*>(record), kHistoryRecordSize);
  files_.Put(kHistory, history);
  TemplateDefinitions.OpeningLine = "Since @HX [@CBR][@JR02@CBR]";
  TemplateDefinitions.EntryLineR = "R @HV [@JR04@CBR]";
  TemplateDefinitions.EntryLineBoth = "B @HV [@JL04^@CBR3]";
  TemplateDefinitions.ClosingLine = "In all: @HK [@CBR][@JR02@CBR]";
  RunSettings.EntryLimit = 3;
  ASSERT_EQ(EndCodeOf(CompileBulletin), -1);
  // Records 3 to 5, of 30, 40 and 50 bytes: 4.8, 6.4 and 8 half cells, 2.4, 3.2 and 4 cells.
  EXPECT_EQ(files_.Contents(kOutput),
            "Since 12/01/2026 [][  ]\r\n"
            "B 3 [\xFA\xFA\xB0\xB0]\r\n"
            "R 4 [\xDB\xDB\xDB ]\r\n"
            "B 5 [\xB0\xB0\xB0\xB0]\r\n"
            "In all: 120 [][  ]\r\n");

  constexpr int kRecords = 20000;
  files_.Put(kHistory, HistoryOf(kRecords));
  TemplateDefinitions.OpeningLine = "";
  TemplateDefinitions.ClosingLine = "";
  RunSettings.EntryLimit = 0;
  std::string expected = "\r\n";
  for (int i = 1; i < kRecords; ++i) {
    // 10 * i bytes of 10 * (kRecords - 1): 8 * i / (kRecords - 1) half cells, a half up.
    const int halves = std::max(1, (16 * i + kRecords - 1) / (2 * (kRecords - 1)));
    const int cells = std::max(1, (8 * i + kRecords - 1) / (2 * (kRecords - 1)));
    expected += i % 2 == 1 ? "B " + std::to_string(i) + " [" +
                                 std::string(static_cast<std::size_t>(4 - cells), '\xFA') +
                                 std::string(static_cast<std::size_t>(cells), '\xB0') + "]\r\n"
                           : "R " + std::to_string(i) + " [" +
                                 std::string(static_cast<std::size_t>(halves / 2), '\xDB') +
                                 (halves % 2 == 1 ? "\xDD" : "") +
                                 std::string(static_cast<std::size_t>(4 - (halves + 1) / 2), ' ') +
                                 "]\r\n";
  }
  expected += "\r\n";
  for (int threads : {1, 3}) {
    SetListingThreadsForTesting(threads);
    ASSERT_EQ(EndCodeOf(CompileBulletin), -1);
    EXPECT_EQ(files_.Contents(kOutput), expected) << threads << " threads";
  }
}

// A read that fails while the bars' largest values are found ends the run as a failed read
// of the listing does, the previous bulletin kept: on the pool's threads and on the main
// thread.
TEST_F(CompileBulletinTest, ReadErrorWhileBarsAreMeasured) {
  TemplateDefinitions.EntryLineR = "R @HV @CBR";
  for (int threads : {1, 3}) {
    SCOPED_TRACE(::testing::Message() << threads << " threads");
    StartScreen();
    SetListingThreadsForTesting(threads);
    files_.Put(kHistory, HistoryOf(20000));
    files_.Put(kOutput, kPrevious);
    files_.FailNext(FileCall::kRead, 1, EIO);  // the read of record 0 succeeds
    EXPECT_EQ(EndCodeOf(CompileBulletin), 1);
    EXPECT_EQ(files_.Contents(kOutput), kPrevious);
    ExpectOnlyTheInputsAndTheBulletin();
    bool boxed = false;
    for (int row = 1; row <= 25; ++row) {
      boxed = boxed || RowText(row).find("File Access Error!") != std::string::npos;
    }
    EXPECT_TRUE(boxed);
  }
}

// A history without records: the header, then the closing line alone, its codes showing an
// all-zero record, empty dates and totals of 0; the credit line and the pause code follow.
TEST_F(CompileBulletinTest, EmptyHistoryGivesTheClosingLineAlone) {
  files_.Put(kHistory, "");
  files_.Put(kHeader, "Header\r\n");
  TemplateDefinitions.ClosingLine =
      "V=@HV K=@HK J=@HJ X=@HX W=@HW A=@HA C=@HC R=@HR E=@HE Y=@HY D=@HD Z=@HZ T=@HT";
  RunSettings.ShowCredit = true;
  RunSettings.AppendPause = true;
  ASSERT_EQ(EndCodeOf(CompileBulletin), -1);
  EXPECT_EQ(files_.Contents(kOutput),
            "Header\r\nV=0 K=0 J=0 X=@HX W=@HW A=@HA C=@HC R=0 E=0 Y=00 D=00 Z=0 T=0\r\n" +
                std::string(CreditLine().View()) + "\r\n~SP\r\n");
}

// Every failure of the writer ends the run with the write-error line and exit code 1, the
// previous bulletin kept and no temporary file left; so it does in a long bulletin, whose
// blocks the background writer writes.
TEST_F(CompileBulletinTest, FailedOutputKeepsThePreviousBulletin) {
  struct Case {
    FileCall call;
    int after;  // calls of the kind that succeed first
    int records;
  };
  const Case cases[] = {
      {FileCall::kCreate, 0, 4},    {FileCall::kWrite, 0, 4},     {FileCall::kClose, 0, 4},
      {FileCall::kRename, 0, 4},    {FileCall::kWrite, 0, 40000}, {FileCall::kWrite, 1, 40000},
      {FileCall::kClose, 0, 40000},
  };
  files_.Put(kHeader, "Header\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "call " << static_cast<int>(c.call) << " after " << c.after
                                      << ", " << c.records << " records");
    SetUp();
    files_.Put(kHistory, HistoryOf(c.records));
    files_.FailNext(c.call, c.after);
    EXPECT_EQ(EndCodeOf(CompileBulletin), 1);
    std::vector<std::string> rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), kWriteError);
    EXPECT_EQ(files_.Contents(kOutput), kPrevious);
    ExpectOnlyTheInputsAndTheBulletin();
  }
}

// A read that fails (an I/O error, no memory) part-way through the header, or through the
// history, is a file that cannot be read: the run ends with its error box and exit code 1,
// and the old bulletin stays, never one that lists less than the files hold.
TEST_F(CompileBulletinTest, ReadErrorOfAnInputEndsTheRun) {
  const struct {
    const char* failing;
    int reads_first;  // the reads that succeed before the failing one
    int error;
  } cases[] = {{kHeader, 1, EIO}, {kHistory, 0, EIO}, {kHistory, 0, ENOMEM}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.failing);
    StartScreen();
    files_.Put(kHistory, HistoryOf(2));
    files_.Put(kHeader, "first\r\nsecond\r\nthird\r\n");
    files_.SetShortReads(9);
    // The header is read before the history: its reads come first.
    const int header_reads = 4;  // 26 bytes in reads of 9, then its end
    files_.FailNext(FileCall::kRead,
                    c.failing == kHeader ? c.reads_first : header_reads + c.reads_first, c.error);
    EXPECT_EQ(EndCodeOf(CompileBulletin), 1);
    EXPECT_EQ(files_.Contents(kOutput), kPrevious);
    ExpectOnlyTheInputsAndTheBulletin();
    bool boxed = false;
    for (int row = 1; row <= 25; ++row) {
      boxed = boxed || RowText(row).find("File Access Error!") != std::string::npos;
    }
    EXPECT_TRUE(boxed);
  }
}

// A failed write ends the listing where the failure becomes known, a block or two of
// bulletin (a few rounds of the pool) after it, not at the end of the history; the run
// then ends with the write error and the previous bulletin kept. So it does one by one and
// on the pool, for the first write and for a later one.
TEST_F(CompileBulletinTest, FailedWriteEndsTheListing) {
  constexpr int kRecords = 200000;
  constexpr int64_t kListedAtMost = kRecords / 4;
  struct Case {
    int threads;  // 1: listed one by one
    int after;    // writes that succeed first
  };
  const Case cases[] = {{1, 0}, {1, 1}, {2, 0}, {2, 1}};
  files_.Put(kHistory, HistoryOf(kRecords));
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.threads << " threads, after " << c.after);
    SetUp();
    // Long lines, so that a block of bulletin holds about 2,500 of them.
    TemplateDefinitions.EntryLineR = Text(std::string(200, '-') + " R @HV");
    TemplateDefinitions.EntryLineBoth = Text(std::string(200, '-') + " B @HV");
    SetListingThreadsForTesting(c.threads);
    files_.FailNext(FileCall::kWrite, c.after);
    EXPECT_EQ(EndCodeOf(CompileBulletin), 1);
    EXPECT_GT(Listing.RecordNumber, 0);
    EXPECT_LT(Listing.RecordNumber, kListedAtMost);
    std::vector<std::string> rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), kWriteError);
    EXPECT_EQ(files_.Contents(kOutput), kPrevious);
    ExpectOnlyTheInputsAndTheBulletin();
  }
}

// The history shrinks after its length was taken: the records that can no longer be read
// are not listed, and the closing line shows the last record that was.
TEST_F(CompileBulletinTest, HistoryShorterThanItsCount) {
  files_.Put(kHistory, HistoryOf(10));
  TemplateDefinitions.ClosingLine = "Last @HV @HA: @HK @HJ";
  files_.HoldNext(FileCall::kRead);  // the first read of the history
  int code = 0;
  std::thread run([&code] { code = EndCodeOf(CompileBulletin); });
  files_.WaitUntilHeld();
  files_.Truncate(kHistory, 3 * kHistoryRecordSize);
  files_.Release();
  run.join();
  EXPECT_EQ(code, -1);
  EXPECT_EQ(files_.Contents(kOutput),
            "Since 12/01/2026\r\nB 1 Node 1 1\r\nR 2 Node 2\r\nLast 2 Node 2: 30 1\r\n");
}

// A break while a read waits ends the run at the next line with exit code 255; the previous
// bulletin stays and the temporary file is removed.
TEST_F(CompileBulletinTest, BreakWhileAReadWaits) {
  files_.Put(kHistory, HistoryOf(4));
  files_.Put(kHeader, "Header one\r\nHeader two\r\n");
  files_.HoldNext(FileCall::kRead);
  int code = 0;
  std::thread run([&code] { code = EndCodeOf(CompileBulletin); });
  files_.WaitUntilHeld();
  SetBreakPending(true);
  files_.Release();
  run.join();
  EXPECT_EQ(code, kExitInterrupted);
  EXPECT_EQ(files_.Contents(kOutput), kPrevious);
  ExpectOnlyTheInputsAndTheBulletin();
}

// A break while the background writer waits in a write: the main thread goes on to its next
// record (waiting for the writer first when its next block is full) and ends the run there;
// the writer is waited for, the temporary file removed, the previous bulletin kept.
TEST_F(CompileBulletinTest, BreakWhileTheBackgroundWriteWaits) {
  files_.Put(kHistory, HistoryOf(100000));  // more than three blocks of bulletin
  files_.HoldNext(FileCall::kWrite);
  int code = 0;
  std::thread run([&code] { code = EndCodeOf(CompileBulletin); });
  files_.WaitUntilHeld();
  SetBreakPending(true);
  files_.Release();
  run.join();
  EXPECT_EQ(code, kExitInterrupted);
  EXPECT_EQ(files_.Contents(kOutput), kPrevious);
  ExpectOnlyTheInputsAndTheBulletin();
}

// A break while an open waits (a FIFO without a writer as the header or the history) ends
// the run with exit code 255 and the previous bulletin kept, also when no record is left to
// list after it, so that no later line of the listing acts on the break first.
TEST_F(CompileBulletinTest, BreakWhileAnOpenWaits) {
  struct Case {
    int records;
    bool header;  // the held open is the header's; else the history's
  };
  for (const Case& c : {Case{0, false}, Case{1, false}, Case{4, false}, Case{1, true}}) {
    SCOPED_TRACE(::testing::Message() << c.records << " records, header " << c.header);
    SetUp();
    files_.Put(kHistory, HistoryOf(c.records));
    if (c.header) files_.Put(kHeader, "Header\r\n");
    files_.HoldNext(FileCall::kOpen);
    int code = 0;
    std::thread run([&code] { code = EndCodeOf(CompileBulletin); });
    files_.WaitUntilHeld();
    SetBreakPending(true);
    files_.Release();
    run.join();
    EXPECT_EQ(code, kExitInterrupted);
    std::vector<std::string> rows = Rows();
    ASSERT_FALSE(rows.empty());
    EXPECT_EQ(rows.back(), "^C");
    EXPECT_EQ(files_.Contents(kOutput), kPrevious);
    ExpectOnlyTheInputsAndTheBulletin();
    SetBreakPending(false);
  }
}

}  // namespace
}  // namespace klov
