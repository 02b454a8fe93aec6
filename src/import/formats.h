// The sources of klov-hist import: the history and log files of the mailers, read as streams
// of sessions in the order each file holds them. Each format is one row of a table (its name,
// detection, record size or line reader, usage line); every list of names is built from it.
// Layouts and examples: doc/import-formats.md.
#ifndef KLOV_IMPORT_FORMATS_H_
#define KLOV_IMPORT_FORMATS_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/history.h"
#include "import/charset.h"
#include "import/dated_log.h"
#include "import/stream.h"
#include "import/text.h"
#include "platform/local_time.h"
#include "platform/thread_annotations.h"
#include "platform/worker.h"

namespace klov {

struct ImportFormatRow;  // a format: its name, detection and reader (below)

// The formats a run knows, in the order they are listed: their names, what --format takes
// and what detection tries.
struct ImportFormatTable {
  const ImportFormatRow* const* rows = nullptr;
  std::size_t count = 0;
  struct Iterator {
    const ImportFormatRow* const* at;
    const ImportFormatRow& operator*() const { return **at; }
    Iterator& operator++() {
      ++at;
      return *this;
    }
    bool operator!=(const Iterator& other) const { return at != other.at; }
  };
  Iterator begin() const { return {rows}; }
  Iterator end() const { return {rows + count}; }
  std::size_t size() const { return count; }
  const ImportFormatRow& operator[](std::size_t i) const { return *rows[i]; }
};
// The formats klov-hist reads: each reader file's row (formats.cc lists them).
ImportFormatTable ImportFormatRows();

// The row of the format that --format names, or null.
const ImportFormatRow* FindImportFormat(const ImportFormatTable& formats, std::string_view name);
// Whether the format is a text log, read by lines (else it is of fixed-size records).
bool IsTextImportFormat(const ImportFormatRow* format);
// Every format's name in the table's order, as a list: "binkd-log, ..., bforce or ifcico".
std::string ImportFormatList(const ImportFormatTable& formats = ImportFormatRows());
// The names of the formats that --year applies to, as a list ("binkd-log or ifcico").
std::string YearFormatList(const ImportFormatTable& formats = ImportFormatRows());
// The names of the text formats, whose sources of one format are one stream, as a list.
std::string StreamFormatList(const ImportFormatTable& formats = ImportFormatRows());

// The directions a session is kept under; one whose direction is unknown has both.
constexpr unsigned kInbound = 1;
constexpr unsigned kOutbound = 2;

// One session as an entry of the history file, with what the merge and the filters need.
struct ImportSession {
  unsigned char record[kHistoryRecordSize] = {};
  int64_t end = 0;  // the local wall-clock end (WallSeconds)
  unsigned directions = kInbound | kOutbound;
  bool failed = false;
};

// The zone's offset from UTC, asked of the system once per quarter hour of UTC, and the
// local day last converted (CachedLocalTime).
struct ZoneCache {
  int64_t quarter = INT64_MIN;   // the quarter hour last converted
  int64_t offset = 0;            // the offset in it
  int64_t wall_day = INT64_MIN;  // as days since 1970
  LocalFields wall_date;
};

// A UTC time as the local date and time, as LocalTimeOf gives it; the offset is asked of the
// system once per quarter hour of UTC (zones change their offset on quarter hours), so that
// a source of millions of sessions converts at the speed of arithmetic. zone->offset is
// then the offset used.
bool CachedLocalTime(ZoneCache* zone, int64_t utc_seconds, LocalFields* local);

// The bytes a text source is read through; a longer line is its first kSourceBuffer bytes.
constexpr std::size_t kSourceBuffer = 1 << 18;

// The ranges a source of a one-line format is cut into, each read by a worker (LineRanges):
// large enough that a range's lines outweigh the hand-over, small enough that the workers'
// sessions stay a few megabytes.
constexpr int64_t kLineRangeBytes = 1 << 18;

struct LineRanges;  // line_ranges.h

// What every source is read with.
struct ImportSettings {
  TextCharsets charsets;  // --charset, --legacy-charset
  bool has_year = false;  // --year: the year of a dated log's last line
  int64_t year = 0;
  ImportFormatTable formats = ImportFormatRows();  // the formats --format names and detection tries
  // The bytes of the ranges in which the lines of a one-line format are read on workers
  // (LineRanges); 0 reads them in order.
  int64_t line_range = kLineRangeBytes;
};

// The next block of a text source, read by a worker of its own while the lines of the block
// before are looked at. The block is read behind a room for the rest of the line that the
// block before ends in. The worker lives as long as the source and reads one block at a
// time when asked (a thread started for each block would cost more than its read).
struct LinePrefetch {
  Worker worker;
  // The read handed to the worker: its job's from the hand-over until the job is done, else
  // the source's.
  ThreadRole reading;
  std::vector<char> spare GUARDED_BY(reading);
  SourceBytes bytes GUARDED_BY(reading);
  int64_t read_offset GUARDED_BY(reading) = 0;
  std::size_t count GUARDED_BY(reading) = 0;
  long got GUARDED_BY(reading) = 0;  // the bytes read; -1 when the read failed
  int64_t offset = -1;  // the source's: where the block on its way starts; -1 while none is
  LinePrefetch() = default;
  LinePrefetch(const LinePrefetch&) = delete;
  LinePrefetch& operator=(const LinePrefetch&) = delete;
  ~LinePrefetch();  // waits for the read under way, then ends the worker
};

enum class ImportRead { kSession, kEnd, kFailed };

struct ImportSource {
  std::string path;
  const ImportFormatRow* format = nullptr;  // null until detected
  SourceBytes bytes;
  int64_t length = 0;
  // Read in blocks; lines are found with memchr.
  std::vector<char> buffer;
  std::size_t pos = 0;
  std::size_t end = 0;
  bool at_end = false;
  bool skipping = false;                   // in the rest of a line longer than the buffer
  std::unique_ptr<LinePrefetch> prefetch;  // reading ahead, once the source is read in order
  int64_t line = 0;                        // the number of the line last taken
  int64_t offset = 0;                      // the offset of the next record of a binary source
  unsigned file_directions = kInbound | kOutbound;  // FD-style: the file name's role
  // A dated log: the year of the line last taken, and where in its year that line lies (-1
  // before the first line with a time); a session may not start after latest (wall seconds).
  int64_t year = 0;
  int64_t last_position = -1;
  bool has_latest = false;
  int64_t latest = 0;
  OpenSessions open;
  LogStamp stamp;
  // A dated log, once prepared: the wall-clock times of its first and last lines with a
  // date and time (has_span false when it has none).
  bool has_span = false;
  int64_t first_time = 0;
  int64_t last_time = 0;
  int64_t lines = 0;           // the lines that are not empty
  int64_t lines_of_form = 0;   // of them, the ones of the format's line form
  int64_t not_understood = 0;  // lines of a text source that are not understood
  // Lines dated 29 February in a year that the year walk gave and that has no such day.
  int64_t missing_days = 0;
  Status status;  // the call that failed, for the message
  ZoneCache zone;
  // A source of a one-line format read in ranges on workers, instead of line by line.
  std::unique_ptr<LineRanges> ranges;
  ImportSource();
  ImportSource(ImportSource&&) noexcept;
  ImportSource& operator=(ImportSource&&) noexcept;
  ~ImportSource();
};

inline bool SourceLocalTime(ImportSource* source, int64_t utc_seconds, LocalFields* local) {
  return CachedLocalTime(&source->zone, utc_seconds, local);
}

// What detection looks at: the source's first bytes and its first line that is not empty.
struct ImportHead {
  std::string_view bytes;  // the first 64 KiB at most
  std::string_view first_line;
  int64_t length = 0;
};

// What a one-line format's line is (ImportFormatRow::line).
enum class LineSession { kSession, kNotOfForm, kBad };

// One row of the format table. A binary format has fixed records and a decoder for one; a
// text format a reader of its lines that gives the next session.
struct ImportFormatRow {
  const char* name;   // what --format takes
  const char* usage;  // its line in the usage text: the file it reads
  // Whether the source is certainly of the format; false when a read failed (in
  // source->status). Reads beyond the head go through source.
  bool (*fits)(const ImportHead& head, ImportSource* source, bool* fits);
  std::size_t record_size;  // 0: a text source
  bool header_record;       // record 0 is the file's header, not a session
  // Binary: one record at offset into the session; kSession or kFailed.
  ImportRead (*record)(ImportSource* source, const ImportSettings& settings,
                       const unsigned char* record, int64_t offset, ImportSession* session,
                       ImportFailure* failure);
  // Text: run once before the first line (may be null), then the next session of the lines
  // (null for a one-line format, which gives `line` below).
  bool (*prepare)(ImportSource* source, const ImportSettings& settings, ImportFailure* failure);
  ImportRead (*next)(ImportSource* source, const ImportSettings& settings, ImportSession* session,
                     ImportFailure* failure);
  // A log whose lines carry no year: --year gives the year of its last line.
  bool takes_year = false;
  // Text, in place of next, for a format whose every session is one line that means the
  // same wherever it stands: the session of one line that is not empty. kBad, with the
  // reason, for a line of the form that cannot be an entry (the run stops at it). The lines
  // of a large source are then read on several workers at once (LineRanges).
  LineSession (*line)(std::string_view line, ZoneCache* zone, ImportSession* session,
                      std::string* reason) = nullptr;
};

// Opens a source and finds its format among the settings' formats from its bytes, without
// reading on; false on failure.
bool DetectImportFormat(const std::string& path, const ImportSettings& settings,
                        ImportSource* source, ImportFailure* failure);
// Makes a source ready to be read in the format: opens it (unless DetectImportFormat left it
// open) and, for a null format, finds its format. False on failure, with nothing open.
bool OpenImportSource(const std::string& path, const ImportFormatRow* format,
                      const ImportSettings& settings, ImportSource* source, ImportFailure* failure);
void CloseImportSource(ImportSource* source);

// The source's next session. At its end (kEnd) a text source with lines none of which has
// the format's form fails, and so does a plain file that has shrunk.
ImportRead NextImportSession(ImportSource* source, const ImportSettings& settings,
                             ImportSession* session, ImportFailure* failure);

// ---- shared by the readers ----

// Reads count bytes at offset, in as many reads as it takes; a file that ends before them
// has shrunk while it was read (kEndedEarly).
Status ReadExactly(int fd, void* buffer, std::size_t count, int64_t offset);
Status ReadSourceExactly(const SourceBytes& bytes, void* buffer, std::size_t count, int64_t offset);

// The entry of a session: its start, the remote's address and texts (as ImportText gave them)
// and its numbers, already capped; byte 89 is 0.
void MakeImportEntry(const LocalFields& start, const uint16_t address[4], std::string_view name,
                     std::string_view location, uint16_t seconds, int32_t received, int32_t sent,
                     uint16_t cost, unsigned char* record);

enum class LineRead { kLine, kEnd, kFailed };  // kFailed: the call in source->status
// From now on the source's next block is read while the one before is looked at.
void StartReadingAhead(ImportSource* source);
// NextSourceLine when the buffer holds no whole line: reads on.
LineRead NextSourceLineRefilling(ImportSource* source, std::string_view* line);
// The next line of a text source without its line end (LF, with a CR before it dropped); a
// last line without LF counts. Of a line longer than the buffer only its start is seen.
// Every line of a log passes here, so the usual case is inline.
inline LineRead NextSourceLine(ImportSource* s, std::string_view* line) {
  if (!s->skipping && s->pos < s->end) {
    const char* data = s->buffer.data();
    const void* found = std::memchr(data + s->pos, '\n', s->end - s->pos);
    if (found != nullptr) {
      const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
      std::size_t n = at - s->pos;
      if (n > 0 && data[at - 1] == '\r') --n;
      *line = std::string_view(data + s->pos, n);
      s->pos = at + 1;
      ++s->line;
      return LineRead::kLine;
    }
  }
  return NextSourceLineRefilling(s, line);
}

// The source is not of its form at the record at offset: "PATH: offset N: reason"; false.
bool BadRecord(const ImportSource& source, int64_t offset, const std::string& reason,
               ImportFailure* failure);
// The source is not of its form at the line last taken: "PATH:LINE: reason"; false.
bool BadLine(const ImportSource& source, const std::string& reason, ImportFailure* failure);
// What a line of a one-line format that is of its form must hold to be an entry: a start
// in UTC seconds that fits 32 bits (start_text as the line writes it) and an address whose
// parts fit. kSession with the start in local time, else kBad with the reason.
LineSession LineStart(uint64_t start, std::string_view start_text, AddressRead address,
                      ZoneCache* zone, LocalFields* local, std::string* reason);

// The lines of a one-line format's source as they were found (ImportSource's counts).
struct LineCounts {
  int64_t lines = 0;  // not empty
  int64_t lines_of_form = 0;
  int64_t not_understood = 0;
};
// A line of a one-line format, not empty: its session by the row, and the line counted.
LineSession ReadOneLine(const ImportFormatRow& row, std::string_view line, ZoneCache* zone,
                        ImportSession* session, std::string* reason, LineCounts* counts);
// The counts added to the source's.
void AddLineCounts(const LineCounts& counts, ImportSource* source);

// Little-endian integers of the binary records.
inline uint16_t LoadU16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t LoadU32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

}  // namespace klov

#endif  // KLOV_IMPORT_FORMATS_H_
