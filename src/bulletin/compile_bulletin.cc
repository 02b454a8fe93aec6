#include "bulletin/compile_bulletin.h"

#include <algorithm>
#include <iterator>

#include "base/text.h"
#include "base/text_file.h"
#include "bulletin/bar.h"
#include "bulletin/bulletin_file.h"
#include "bulletin/credit.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"
#include "bulletin/line_program.h"
#include "bulletin/listing_pool.h"
#include "bulletin/run_settings.h"
#include "bulletin/template.h"
#include "console/console.h"
#include "console/dos_path.h"
#include "console/error_box.h"
#include "console/file_failures.h"
#include "platform/files.h"
#include "platform/process.h"

namespace klov {

namespace {

static_assert(Text::kCapacity + 2 + kCompiledLineSlack <= kBulletinLineRoom,
              "a compiled line and what it writes past its end fit the reserved room");

BulletinFile g_bulletin;
TextFile g_header;
// The four entry definitions, compiled once for the listing.
CompiledLine g_entry_r, g_entry_e, g_entry_both, g_entry_idle;

// Each step below gives false when the run has failed: its message is shown, and the run
// ends with exit code 1, the previous bulletin kept.

bool WriteFailed(const Status& status) {
  CheckBreak();  // a write that a break cut short ends as a break
  NoteFileFailure(RunSettings.OutputPath, status);
  WriteLnCoded(
      JoinMessage("`0CERROR: `0BUnable to write the output bulletin: ", RunSettings.OutputPath));
  return false;
}

}  // namespace

bool ReportOutOfMemory() {
  WriteLnCoded("`0CERROR: `0BOut of memory: the output bulletin was not written");
  return false;
}

namespace {

// Refuses a bulletin that would replace one of the run's own input files.
bool RefuseInputAsOutput() {
  const RunSettingsRecord& s = RunSettings;
  for (const PathText* input : {&s.HistoryPath, &s.TemplatePath, &s.HeaderPath}) {
    if (SameExistingFile(HostPathOf(s.OutputPath), HostPathOf(*input))) {
      NoteFileFailure(s.OutputPath, "it is one of the run's input files");
      WriteLnCoded(JoinMessage("`0CERROR: `0BThe output bulletin would overwrite an input file: ",
                               s.OutputPath));
      return false;
    }
  }
  return true;
}

// A header that is not there (nor a regular file that may be read: a folder, a device, a
// FIFO) is left out; one whose open or read fails for another reason (no descriptor or
// memory left, an I/O error) ends the run with the file's error box, as one that cannot be
// read does. A header that may only be read is copied: klov never writes it.
bool CopyHeader() {
  const PathText& path = RunSettings.HeaderPath;
  if (path.Empty()) return true;
  const Status opened = OpenTextFile(&g_header, HostPathOf(path));
  if (!opened.ok() && (opened.Unavailable() || opened.code() == StatusCode::kNotRegular)) {
    CloseTextFile(&g_header);
    return true;
  }
  if (!opened.ok()) NoteFileFailure(path, opened);
  if (FileAccessError(opened.ok() ? 0 : 2, path)) return false;
  WriteLnCoded(JoinMessage("    `09\xC3-Using header file..: `03", path));
  Text line;
  while (ReadTextLine(&g_header, &line)) {
    WriteBulletinLine(&g_bulletin, line);
    CheckBreak();
  }
  const Status read = g_header.status;
  CloseTextFile(&g_header);
  if (!read.ok()) NoteFileFailure(path, read);
  return !FileAccessError(read.ok() ? 0 : 2, path);
}

struct EntryDefinition {
  const Text* text;
  const CompiledLine* compiled;
};

// The definition that lists a record of these counters; its text is nullptr for none.
EntryDefinition EntryDefinitionFor(int32_t counter_r, int32_t counter_e) {
  const TemplateDefinitionsRecord& t = TemplateDefinitions;
  if (counter_r > 0) {
    return counter_e > 0 ? EntryDefinition{&t.EntryLineBoth, &g_entry_both}
                         : EntryDefinition{&t.EntryLineR, &g_entry_r};
  }
  if (counter_e > 0) return EntryDefinition{&t.EntryLineE, &g_entry_e};
  if (RunSettings.IncludeIdle) return EntryDefinition{&t.EntryLineIdle, &g_entry_idle};
  return EntryDefinition{nullptr, nullptr};
}

void WriteEntry(const EntryDefinition& entry) {
  // The compiled form serves every line that does not start under a pending directive.
  if (entry.compiled->usable && FieldFormat.FieldWidth == 0) {
    char* line = ReserveBulletinLine(&g_bulletin);
    CommitBulletinLine(&g_bulletin, ExpandCompiled(*entry.compiled, line));
  } else {
    WriteBulletinLine(&g_bulletin, ExpandLine(*entry.text));
  }
}

// True when an entry definition that may list a record draws a bar.
bool EntriesDrawBars() {
  const TemplateDefinitionsRecord& t = TemplateDefinitions;
  return DefinitionDrawsBar(t.EntryLineR.View()) || DefinitionDrawsBar(t.EntryLineE.View()) ||
         DefinitionDrawsBar(t.EntryLineBoth.View()) ||
         (RunSettings.IncludeIdle && DefinitionDrawsBar(t.EntryLineIdle.View()));
}

// The bars' largest values: one read of the records to list before they are listed from
// start again, on the pool's threads for a long listing, else a block at a time through the
// history's own buffer. The failure of a read, if any.
Status FindBarLargest(int64_t start, int64_t count) {
  Status status;
  if (FindLargestOnPool(start, count, Listing.BarLargest, &status)) return status;
  SeekRecord(start);
  for (int64_t index = start; index < count;) {
    CheckBreak();
    const unsigned char* bytes = nullptr;
    const int64_t n = ReadRecordBytes(count - index, &bytes);
    if (n == 0) break;
    TakeLargest(bytes, n, Listing.BarLargest);
    index += n;
  }
  return HistoryReadStatus();
}

// A history that is no longer there when it is opened counts as one of no records; one that
// cannot be opened or read for another reason ends the run with its error box, the old
// bulletin kept, never with a bulletin that lists less than the file holds.
bool ListHistory() {
  const Status opened = OpenHistoryFile(RunSettings.HistoryPath);
  if (opened.code() == StatusCode::kNoMemory) return ReportOutOfMemory();
  if (!opened.ok() && !opened.Unavailable()) NoteFileFailure(RunSettings.HistoryPath, opened);
  if (FileAccessError(opened.ok() || opened.Unavailable() ? 0 : 2, RunSettings.HistoryPath)) {
    return false;
  }
  int64_t count = RecordCount();
  Status scan;  // the failure of the read for the bars' largest values, if any
  // A history that shrinks during the run (the mailer packs it) ends the listing at the
  // first record that can no longer be read whole: without record 0 there is no listing.
  if (count > 0 && ReadRecord()) {
    const HistoryRecord& first = CurrentRecord;
    Listing.FirstDate =
        Join(TwoDigits(first.Month), "/", TwoDigits(first.Day), "/", TwoDigits(first.Year));
    Listing.FirstTime =
        Join(TwoDigits(first.Hour), ":", TwoDigits(first.Minute), ":", TwoDigits(first.Second));
    WriteBulletinLine(&g_bulletin, ExpandLine(TemplateDefinitions.OpeningLine));

    // The last EntryLimit records; all from record 1 on when it is 0 or below or too large.
    // Record 0 is the mailer's own header record and is never listed.
    int64_t limit = RunSettings.EntryLimit;
    int64_t start = limit <= 0 ? 1 : (count - limit > 1 ? count - limit : 1);
    const TemplateDefinitionsRecord& t = TemplateDefinitions;
    CompileDefinition(t.EntryLineR, &g_entry_r);
    CompileDefinition(t.EntryLineE, &g_entry_e);
    CompileDefinition(t.EntryLineBoth, &g_entry_both);
    CompileDefinition(t.EntryLineIdle, &g_entry_idle);
    if (EntriesDrawBars()) scan = FindBarLargest(start, count);
    SeekRecord(start);
    // A long listing is formatted on a pool of threads; the records it leaves, all of a
    // short one, are listed here one by one. A failed write ends the listing: the run ends
    // with the write error once the bulletin is closed.
    const EntryTexts texts{&t.EntryLineR, &t.EntryLineE, &t.EntryLineBoth,
                           RunSettings.IncludeIdle ? &t.EntryLineIdle : nullptr};
    for (int64_t index = scan.ok() ? ListOnPool(&g_bulletin, texts, start, count) : count;
         index < count && !BulletinWriteFailed(&g_bulletin); ++index) {
      CheckBreak();
      // A record that can no longer be read (the file has shrunk since its length was
      // taken) ends the listing: nothing is listed that was not read.
      const int64_t position = RecordPosition();
      if (!ReadRecord()) break;
      Listing.RecordNumber = position;
      Listing.TotalR += CurrentRecord.CounterR;
      Listing.TotalE += CurrentRecord.CounterE;
      EntryDefinition entry = EntryDefinitionFor(CurrentRecord.CounterR, CurrentRecord.CounterE);
      if (entry.text != nullptr && !entry.text->Empty()) WriteEntry(entry);
    }
    // The closing line draws no bar.
    std::fill(std::begin(Listing.BarLargest), std::end(Listing.BarLargest), 0);
  }
  const Status read = scan.ok() ? HistoryReadStatus() : scan;
  CloseHistoryFile();
  if (!read.ok()) NoteFileFailure(RunSettings.HistoryPath, read);
  return !FileAccessError(read.ok() ? 0 : 2, RunSettings.HistoryPath);
}

// The steps after the bulletin is created; on a failure it is dropped.
bool WriteBulletin() {
  WriteLnCoded(JoinMessage("    `09\xC3-Using template file: `03", RunSettings.TemplatePath));
  if (!CopyHeader() || !ListHistory()) return false;
  WriteBulletinLine(&g_bulletin, ExpandLine(TemplateDefinitions.ClosingLine));
  if (RunSettings.ShowCredit) WriteCreditLine(&g_bulletin);
  if (RunSettings.AppendPause) WriteBulletinLine(&g_bulletin, "~SP");
  CheckBreak();  // a break that cut an open or a read short never puts a bulletin in place
  const Status closed = CloseBulletinFile(&g_bulletin);
  if (!closed.ok()) return WriteFailed(closed);
  WriteLnCoded(JoinMessage("    `09\xC0-Wrote output file..: `03", RunSettings.OutputPath));
  return true;
}

}  // namespace

bool CompileBulletin() {
  if (!RefuseInputAsOutput()) return false;
  WriteLnCoded("`09\xFE `0BCompiling output bulletin (should not take too long)... ");
  const Status created = CreateBulletinFile(&g_bulletin, RunSettings.OutputPath);
  if (created.code() == StatusCode::kNoMemory) return ReportOutOfMemory();
  if (!created.ok()) return WriteFailed(created);
  if (WriteBulletin()) return true;
  AbandonBulletinFile(&g_bulletin);
  return false;
}

}  // namespace klov
