// The lines of a large source of a one-line format (ImportFormatRow::line), read on
// workers: the source is cut into ranges of ImportSettings::line_range bytes, each worker
// reads the lines that start in its range and makes their sessions, and the source's reader
// takes the ranges' sessions in order. The lines, their numbers and the counts are the ones
// that reading the lines in order gives (NextSourceLine): a line starts at the source's
// start and after each LF, a CR before its LF is not the line's, and a line longer than
// kSourceBuffer bytes is its first kSourceBuffer.
#ifndef KLOV_IMPORT_LINE_RANGES_H_
#define KLOV_IMPORT_LINE_RANGES_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "import/failure.h"
#include "import/formats.h"
#include "platform/handover.h"
#include "platform/status.h"
#include "platform/thread_annotations.h"
#include "platform/worker.h"

namespace klov {

// How a range's lines ended: all read, at a line that cannot be an entry, at a failed read.
enum class RangeEnd { kWhole, kBad, kFailed };

// A session as a worker hands it over: whole cache lines (CopyForHandover).
struct alignas(kHandoverAlign) RangeSession {
  ImportSession session;
};

// One worker and the range it reads.
struct LineRange {
  Worker worker;
  // The job's from the hand-over until it is done, then the reader's until the next.
  ThreadRole work;
  const ImportFormatRow* row GUARDED_BY(work) = nullptr;
  SourceBytes bytes GUARDED_BY(work);  // the source's, read with pread
  int64_t length GUARDED_BY(work) = 0;
  int64_t first GUARDED_BY(work) = 0;  // the range: the lines that start in [first, limit)
  int64_t limit GUARDED_BY(work) = 0;
  std::vector<char> buffer GUARDED_BY(work);
  ZoneCache zone GUARDED_BY(work);
  // What the job found: the sessions of the lines up to the end, the first count of the
  // room (which only grows).
  std::vector<RangeSession, HandoverAllocator<RangeSession>> sessions GUARDED_BY(work);
  std::size_t count GUARDED_BY(work) = 0;
  int64_t line_count GUARDED_BY(work) = 0;  // every line, the empty ones too
  LineCounts counts GUARDED_BY(work);
  RangeEnd end GUARDED_BY(work) = RangeEnd::kWhole;
  std::string reason GUARDED_BY(work);  // kBad: why the last line cannot be an entry
  Status status GUARDED_BY(work);       // kFailed: the read that failed
};

struct LineRanges {
  std::vector<std::unique_ptr<LineRange>> workers;  // range i is read by worker i % size
  int64_t bytes = 0;                                // a range's
  int64_t count = 0;                                // the source's ranges
  int64_t current = 0;                              // the range whose sessions are taken
  bool waited = false;                              // for current's job
  std::size_t taken = 0;                            // of current's sessions
  LineRanges() = default;
  LineRanges(const LineRanges&) = delete;
  LineRanges& operator=(const LineRanges&) = delete;
  ~LineRanges();  // waits for the jobs under way, then ends the workers
};

// From now on reads the source's lines in ranges, when its format is a one-line format,
// the settings' ranges are not 0, the source holds at least two of them and the process
// may use more than one processor; false, with nothing changed, when it does not.
bool StartLineRanges(ImportSource* source, const ImportSettings& settings);

// The source's next session from its ranges.
ImportRead NextRangedSession(ImportSource* source, ImportSession* session, ImportFailure* failure);

}  // namespace klov

#endif  // KLOV_IMPORT_LINE_RANGES_H_
