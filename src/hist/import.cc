// klov-hist import as the sequence of its parts, each of which owns what it holds and
// releases it when the run ends, on every way out: the lock under --update, OUT's existing
// entries, the sources and their spool, the merge, the --keep ring and the sink.
#include "hist/import.h"

#include <cinttypes>
#include <cstring>

#include "hist/hist_io.h"
#include "hist/hist_options.h"
#include "hist/import_index.h"
#include "hist/import_merge.h"
#include "hist/import_sink.h"
#include "hist/import_sources.h"
#include "import/nodelist.h"
#include "import/stream.h"
#include "platform/files.h"

namespace klov {

namespace {

// An OUT that is one of the sources (also through a link) is refused before anything is
// made, as make and filter refuse theirs: the result would replace a file being read.
int RefuseSourceAsOutput(const ImportArguments& a, std::FILE* err) {
  for (const std::string& path : a.sources) {
    if (a.out != "-" && SameExistingFile(a.out, path)) {
      HistSay(err, a.out + " is the input " + path +
                       "; the output must be another file (nothing written)");
      return kHistBadInput;
    }
  }
  return kHistOk;
}

int LoadNodelists(const ImportArguments& a, Nodelists* nodelists, std::FILE* err) {
  for (const std::string& path : a.nodelists) {
    ImportFailure failed;
    if (!nodelists->Add(path, a.settings.charsets, &failed)) {
      HistSay(err, failed.message);
      return failed.NotOfForm() ? kHistBadInput : kHistFileError;
    }
  }
  return kHistOk;
}

// A new file is written while the sessions are merged, and its record 0 filled in at the
// end. Otherwise the new entries are spooled first, in the --keep ring: --keep and --update
// need all of them, and nothing may reach standard output before every source is read.
int OpenNewEntries(const ImportArguments& a, ImportSink* sink, KeepRing* ring, bool* behind,
                   std::FILE* err) {
  if (a.out != "-" && !a.update && !a.has_keep) {
    const Status created = sink->Create(a.out);
    if (!created.ok()) return CannotDo("write", a.out, created, err);
  }
  *behind = sink->open() && !sink->direct();
  if (*behind) {
    const Status started = sink->StartBehind();
    return started.ok() ? kHistOk : CannotDo("write", a.out, started, err);
  }
  const Status created = ring->Create(a.has_keep ? a.keep : UINT64_MAX);
  return created.ok() ? kHistOk : CannotDo("write", "a temporary file", created, err);
}

// The merged sessions into the sink behind (record 0's start kept in header) or the ring.
int WriteNewEntries(const ImportArguments& a, SessionMerge* merge, bool behind, ImportSink* sink,
                    KeepRing* ring, unsigned char* header, ImportCounts* counts, std::FILE* err) {
  const ImportSession* session = nullptr;
  ImportRead read;
  while ((read = merge->Next(&session)) == ImportRead::kSession) {
    const unsigned char* record = session->record;
    if (behind) {
      const Status added = sink->Add(record);
      if (!added.ok()) return CannotDo("write", a.out, added, err);
      if (counts->written == 0 || EarlierStart(record, header)) std::memcpy(header, record, 12);
    } else {
      Status spooled;
      if (!ring->Put(record, &spooled)) {
        ring->Close();  // the scratch file goes before the message
        if (!ring->too_large()) return CannotDo("write", "a temporary file", spooled, err);
        HistSay(err, ScratchTooLargeMessage("the new entries"));
        return kHistFileError;
      }
    }
    ++counts->written;
    if (session->failed) ++counts->failed;
  }
  if (read == ImportRead::kEnd) return kHistOk;
  HistSay(err, merge->error());
  return merge->status();
}

// Record 0, then the last --keep entries of the old and the new, into OUT or standard output.
int WriteKept(const ImportArguments& a, const OutputLock& lock, const ExistingEntries& existing,
              KeepRing* ring, int64_t written, ImportSink* sink, std::FILE* out, std::FILE* err) {
  const Status spooled = ring->Flush();
  if (!spooled.ok()) return CannotDo("write", "a temporary file", spooled, err);
  const int64_t old_entries = existing.records() > 0 ? existing.records() - 1 : 0;
  const int64_t total = old_entries + written;
  const int64_t drop = a.has_keep && a.keep < static_cast<uint64_t>(total)
                           ? total - static_cast<int64_t>(a.keep)
                           : 0;
  const int64_t drop_old = std::min(drop, old_entries);
  const int64_t drop_new = drop - drop_old;
  unsigned char header[kHistoryRecordSize];
  if (existing.records() > 0) {
    std::memcpy(header, existing.header(), sizeof(header));
  } else {
    const Status read = ring->EarliestStart(drop_new, header);
    if (!read.ok()) return CannotDo("read", "a temporary file", read, err);
  }
  if (a.out == "-") {
    sink->UseStream(out);
  } else if (!sink->open()) {  // else a device, opened before the merge
    const Status created = sink->Create(a.out);
    if (!created.ok()) return CannotDo("write", a.out, created, err);
    // Replaced only while this run's lock is the lock file, and only the file it read.
    if (a.update) sink->Guard(lock.handle(), existing.handle());
  }
  sink->Emit(header, sizeof(header));
  std::vector<unsigned char> block(kCopyRecords * kHistoryRecordSize);
  Status read;
  std::string read_name = a.out;
  for (int64_t at = 1 + drop_old; at <= old_entries && sink->status().ok() && read.ok();) {
    const int64_t count = std::min<int64_t>(kCopyRecords, old_entries + 1 - at);
    const std::size_t bytes = static_cast<std::size_t>(count) * kHistoryRecordSize;
    read = ReadExactly(existing.handle(), block.data(), bytes, at * 102);
    if (read.ok()) sink->Emit(block.data(), bytes);
    at += count;
  }
  if (read.ok()) read_name = "a temporary file";
  for (int64_t at = drop_new; at < written && sink->status().ok() && read.ok();) {
    const int64_t count = std::min<int64_t>(kCopyRecords, written - at);
    read = ring->Read(at, count, block.data());
    if (read.ok()) sink->Emit(block.data(), static_cast<std::size_t>(count) * kHistoryRecordSize);
    at += count;
  }
  sink->Close(read.ok());
  if (!read.ok()) return CannotDo("read", read_name, read, err);
  if (sink->status().code() == StatusCode::kLockLost) {
    HistSay(err, a.out + ".lock was removed or replaced while this run held it: " + a.out +
                     " is left as it was (the sessions come with the next run)");
    return kHistFileError;
  }
  return sink->status().ok() ? kHistOk : CannotWrite(a.out, sink->status(), err);
}

// The one line of --verbose; before it, without --verbose too, the lines left out because
// the year they were given has no 29 February: a wrong year is a fault the user must see.
void Summarize(const ImportArguments& a, const ImportCounts& counts, const SourceTallies& t,
               const Nodelists& nodelists, std::FILE* err) {
  const int64_t not_understood = t.not_understood, missing_days = t.missing_days;
  const int64_t backwards = t.backwards, dropped = t.dropped;
  if (missing_days > 0) {
    std::fprintf(err,
                 "klov-hist: import: %" PRId64
                 " lines of 29 February left out: the year found for them is not a leap year "
                 "(give the year with --year)\n",
                 missing_days);
  }
  if (!a.verbose) return;
  std::fprintf(err,
               "klov-hist: import: %" PRId64 " sessions written, %" PRId64
               " of them failed, %" PRId64 " skipped, %" PRId64 " lines not understood",
               counts.written, counts.failed, counts.skipped, not_understood);
  if (backwards > 0) {
    std::fprintf(err,
                 ", %" PRId64
                 " sources start before a source read ahead of them ends (read all "
                 "the same)",
                 backwards);
  }
  if (dropped > 0) {
    std::fprintf(err, ", %" PRId64 " open sessions dropped (more than %zu open at once)", dropped,
                 kMostOpenSessions);
  }
  if (!a.nodelists.empty()) {
    std::fprintf(err, ", %" PRId64 " texts from the nodelist, %" PRId64 " nodelist lines skipped",
                 counts.filled, nodelists.malformed());
  }
  std::fputc('\n', err);
}

}  // namespace

int RunImport(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
              const ImportFormatTable& formats) {
  ImportArguments a;
  std::string error;
  if (!ParseImportArguments(args, &a, &error, formats)) {
    return SayBadUsage(error, "klov-hist import --help", err);
  }
  if (a.help) {
    std::fputs(ImportUsage(formats).c_str(), out);
    return std::fflush(out) == 0 ? kHistOk : kHistFileError;
  }
  int status = RefuseSourceAsOutput(a, err);
  Nodelists nodelists;
  if (status == kHistOk) status = LoadNodelists(a, &nodelists, err);
  if (status != kHistOk) return status;
  // The parts are released in the reverse order: the sink first, the lock last, after the
  // rename, so that the next run reads what this one wrote.
  OutputLock lock;
  ExistingEntries existing;
  ImportSources sources;
  status = sources.Gather(a, err);
  if (status == kHistOk) status = sources.SpoolAhead(a, err);
  if (status == kHistOk && a.update) status = lock.Take(a.out, err);
  if (status == kHistOk && a.update) status = existing.Load(a.out, a, err);
  if (status != kHistOk) return status;
  ImportSink sink;
  KeepRing ring;
  bool behind = false;
  status = OpenNewEntries(a, &sink, &ring, &behind, err);
  if (status != kHistOk) return status;
  ImportCounts counts;
  SessionMerge merge(a, &sources, existing, nodelists, &counts);
  unsigned char header[kHistoryRecordSize] = {};
  status = WriteNewEntries(a, &merge, behind, &sink, &ring, header, &counts, err);
  if (status != kHistOk) return status;
  if (behind) {
    const Status finished = sink.FinishBehind(header);
    if (!finished.ok()) return CannotDo("write", a.out, finished, err);
  } else {
    status = WriteKept(a, lock, existing, &ring, counts.written, &sink, out, err);
    if (status != kHistOk) return status;
  }
  Summarize(a, counts, sources.Tallies(), nodelists, err);
  return kHistOk;
}

}  // namespace klov
