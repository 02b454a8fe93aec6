// A format is one reader and one row: a toy text format defined here, in a table of its own,
// is imported end to end through klov-hist import's entry point, found by --format and by
// detection, named in the usage text and in the messages, and no built-in format is known
// through that table.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bulletin/history.h"
#include "hist/hist.h"
#include "hist/import.h"
#include "import/formats.h"
#include "import/text.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

// "toy YYYY-MM-DD HH:MM:SS Z:N/F SECONDS NAME": one session a line, its start in local time.
bool ParseToyLine(std::string_view line, LocalFields* start, uint16_t address[4], uint16_t* seconds,
                  std::string_view* name) {
  unsigned year, month, day, hour, minute, second, zone, net, node, length;
  int name_at = 0;
  // sscanf needs a terminated string, which a string_view does not promise, so it scans a copy.
  // Offsets in the copy hold for the line as well.
  const std::string text(line);
  // The return value counts the ten numbers but not %n, so name_at is checked separately. It
  // receives the offset just past the blanks after the duration: 35 for "toy 2026-03-01 10:02:00
  // 1:234/5 60 Short". The name is then cut from the caller's line, not from the copy, which ends
  // with this function.
  if (std::sscanf(text.c_str(), "toy %4u-%2u-%2u %2u:%2u:%2u %5u:%5u/%5u %5u %n", &year, &month,
                  &day, &hour, &minute, &second, &zone, &net, &node, &length, &name_at) != 10 ||
      name_at == 0) {
    return false;
  }
  *start = LocalFields();
  start->year = static_cast<int>(year);
  start->month = static_cast<int>(month);
  start->day = static_cast<int>(day);
  start->hour = static_cast<int>(hour);
  start->minute = static_cast<int>(minute);
  start->second = static_cast<int>(second);
  address[0] = static_cast<uint16_t>(zone);
  address[1] = static_cast<uint16_t>(net);
  address[2] = static_cast<uint16_t>(node);
  // The toy form writes only three address parts, so the fourth is fixed at 0.
  address[3] = 0;
  *seconds = static_cast<uint16_t>(length);
  *name = line.substr(static_cast<std::size_t>(name_at));
  return true;
}

// The answer goes into *fits; the return value is true even for a line that does not fit. The
// blank is part of the test, so "toys" does not match, and a line shorter than four characters
// simply compares unequal.
bool FitsToy(const ImportHead& head, ImportSource*, bool* fits) {
  *fits = head.first_line.substr(0, 4) == "toy ";
  return true;
}

// Each call goes on reading until it has one session, the end or a failure. Lines that are not
// empty count in lines, then in lines_of_form or not_understood; a broken toy line counts in lines
// alone and ends the import.
ImportRead NextToySession(ImportSource* source, const ImportSettings&, ImportSession* session,
                          ImportFailure* failure) {
  std::string_view line;
  for (;;) {
    const LineRead read = NextSourceLine(source, &line);
    if (read == LineRead::kEnd) return ImportRead::kEnd;
    if (read == LineRead::kFailed) return ImportRead::kFailed;
    if (line.empty()) continue;
    ++source->lines;
    LocalFields start;
    uint16_t address[4];
    uint16_t seconds = 0;
    std::string_view name;
    if (!ParseToyLine(line, &start, address, &seconds, &name)) {
      // The prefix separates a damaged toy line, which is an error, from foreign text, which is
      // counted and passed over.
      if (line.substr(0, 4) == "toy ") {
        BadLine(*source, "a toy line that does not hold together", failure);
        return ImportRead::kFailed;
      }
      ++source->not_understood;
      continue;
    }
    ++source->lines_of_form;
    MakeImportEntry(start, address, name, "Toyland", seconds, 100, 200, 0, session->record);
    // The log gives a start and a duration, so the end is derived: 10:02:00 with 60 seconds ends
    // at 10:03:00.
    session->end = WallSeconds(start) + seconds;
    session->directions = kInbound;
    session->failed = false;
    return ImportRead::kSession;
  }
}

const ImportFormatRow kToyFormat = {"toy",   "the toy mailer's log", FitsToy, 0, false, nullptr,
                                    nullptr, NextToySession};
const ImportFormatRow* const kToyRows[] = {&kToyFormat};
// The count must stay equal to the number of rows in kToyRows.
const ImportFormatTable kToyTable = {kToyRows, 1};

struct ToyRun {
  int code = 0;
  std::string out;
  std::string err;
};

ToyRun ImportToy(const std::vector<std::string>& args) {
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  ToyRun run;
  run.code = RunImport(args, out, err, kToyTable);
  // Both streams are read before they are closed, since closing a tmpfile deletes it.
  run.out = testing_support::ReadWholeStream(out);
  run.err = testing_support::ReadWholeStream(err);
  std::fclose(out);
  std::fclose(err);
  return run;
}

TEST(ToyFormatTest, ImportsThroughItsOwnTable) {
  testing_support::TempDir dir;
  // The 10:02 session stands before the 10:00 one, and the checks below expect the records in that
  // same order, not sorted by time.
  const std::string log = dir.Write("toy.log",
                                    "toy 2026-03-01 10:02:00 1:234/5 60 Short\n"
                                    "a line of something else\n"
                                    "toy 2026-03-01 10:00:00 2:5020/7 600 Long Call\n");
  const std::string his = dir.PathOf("OUT.HIS");
  for (const bool detected : {false, true}) {
    SCOPED_TRACE(detected ? "detected" : "--format toy");
    std::vector<std::string> args = {log, his};
    // The option goes in front of the two paths; without it the format has to be found from the
    // log's first line.
    if (!detected) args.insert(args.begin(), {"--format", "toy"});
    const ToyRun run = ImportToy(args);
    ASSERT_EQ(run.code, kHistOk) << run.err;
    const std::string bytes = testing_support::ReadWholeFile(his);
    // Both rounds write the same OUT.HIS, so this size also shows that the second replaces the
    // first's output instead of adding to it.
    ASSERT_EQ(bytes.size(), 3 * kHistoryRecordSize);  // record 0, then the two entries
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data()) + kHistoryRecordSize;
    const HistoryRecord first = DecodeHistoryRecord(data);
    const HistoryRecord second = DecodeHistoryRecord(data + kHistoryRecordSize);
    EXPECT_EQ(first.Zone, 1);
    EXPECT_EQ(first.Net, 234);
    EXPECT_EQ(first.Node, 5);
    EXPECT_EQ(first.Minute, 2);
    EXPECT_EQ(first.FieldA.View(), "Short");
    EXPECT_EQ(first.FieldL, 60);
    EXPECT_EQ(second.Year, 2026);
    EXPECT_EQ(second.Zone, 2);
    EXPECT_EQ(second.Net, 5020);
    EXPECT_EQ(second.FieldA.View(), "Long Call");
    EXPECT_EQ(second.FieldC.View(), "Toyland");
    EXPECT_EQ(second.FieldL, 600);
    EXPECT_EQ(second.CounterR, 100);
    EXPECT_EQ(second.CounterE, 200);
  }
}

TEST(ToyFormatTest, ItsTableIsTheOneTheUsageAndTheMessagesName) {
  testing_support::TempDir dir;
  const ToyRun help = ImportToy({"--help"});
  ASSERT_EQ(help.code, kHistOk);
  // The row's name and description are matched with their exact column spacing, so a change to the
  // usage layout shows up here.
  EXPECT_NE(help.out.find("                     toy           the toy mailer's log\n"),
            std::string::npos)
      << help.out;
  EXPECT_EQ(help.out.find("binkd-log"), std::string::npos) << help.out;

  // The test makes neither "a" nor "b"; the error expected is about the format name, and its
  // parentheses list the table's only row.
  const ToyRun unknown = ImportToy({"--format", "binkd-log", "a", "b"});
  EXPECT_EQ(unknown.code, kHistBadInput);
  EXPECT_NE(unknown.err.find("unknown format 'binkd-log' (toy)"), std::string::npos) << unknown.err;

  // A source of a built-in format is not recognised through the toy table.
  const std::string qico = dir.Write("history", "1,2,3,4,5,6,7\n");
  const ToyRun other = ImportToy({qico, dir.PathOf("OUT.HIS")});
  EXPECT_EQ(other.code, kHistBadInput);
  EXPECT_NE(other.err.find(qico + ": the format is not recognised; give it with --format (toy)"),
            std::string::npos)
      << other.err;

  // The time stops after the minutes, so only five of the ten numbers are read, while the "toy "
  // prefix makes it an error instead of a skipped line.
  const std::string bad = dir.Write("bad.log", "toy 2026-03-01 10:00\n");
  const ToyRun broken = ImportToy({"--format", "toy", bad, dir.PathOf("OUT.HIS")});
  EXPECT_EQ(broken.code, kHistBadInput);
  EXPECT_NE(broken.err.find(bad + ":1: a toy line that does not hold together"), std::string::npos)
      << broken.err;
}

}  // namespace
}  // namespace klov
