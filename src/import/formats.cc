// The sources of klov-hist import: the table of the formats, opening and detection, the
// line reader of the text logs and the reading of fixed-size records. Each format's own
// reader and row are in its file.
#include "import/formats.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iterator>

#include "import/line_ranges.h"
#include "import/readers.h"
#include "import/stream.h"
#include "import/text.h"
#include "platform/files.h"
#include "platform/host_error.h"

namespace klov {

namespace {

constexpr std::size_t kDetectBytes = 1 << 16;
constexpr std::size_t kCarryRoom = 1 << 16;

// The formats, in the order their names are listed: each is its reader file's row.
constexpr const ImportFormatRow* kFormats[] = {
    &kBinkdLogFormat,     // binkd_log.cc
    &kBinkdFdFormat,      // binkd_fd.cc
    &kBinkdBinlogFormat,  // binlog.cc
    &kArgusBinlogFormat,  // binlog.cc
    &kQicoFormat,         // qico.cc
    &kFdFormat,           // fd.cc
    &kMbseFormat,         // mbse.cc
    &kBforceFormat,       // bforce.cc
    &kIfcicoFormat,       // ifcico.cc
};

}  // namespace

Status ReadExactly(int fd, void* buffer, std::size_t count, int64_t offset) {
  SourceBytes file;
  file.fd = fd;
  return ReadSourceExactly(file, buffer, count, offset);
}

Status ReadSourceExactly(const SourceBytes& bytes, void* buffer, std::size_t count,
                         int64_t offset) {
  char* p = static_cast<char*>(buffer);
  while (count > 0) {
    std::size_t n = 0;
    const Status read = ReadSourceAt(bytes, p, count, offset, &n);
    if (!read.ok()) return read;
    if (n == 0) return Status::Of(StatusCode::kEndedEarly, "read");
    p += n;
    count -= n;
    offset += static_cast<int64_t>(n);
  }
  return Status();
}

namespace {

// ---- detection ----

// The formats that fit a source; false when a read failed.
bool FittingFormats(const ImportFormatTable& formats, ImportSource* source,
                    std::vector<const ImportFormatRow*>* fitting) {
  fitting->clear();
  const int64_t length = source->length;
  if (length == 0) return true;
  std::string head(static_cast<std::size_t>(std::min<int64_t>(length, kDetectBytes)), '\0');
  source->status = ReadSourceExactly(source->bytes, &head[0], head.size(), 0);
  if (!source->status.ok()) return false;
  ImportHead view;
  view.bytes = head;
  view.length = length;
  std::string_view rest = head;
  while (!rest.empty()) {
    std::size_t nl = rest.find('\n');
    std::string_view line = rest.substr(0, nl);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) {
      view.first_line = line;
      break;
    }
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  for (const ImportFormatRow& row : formats) {
    bool fits = false;
    if (!row.fits(view, source, &fits)) return false;
    if (fits) fitting->push_back(&row);
  }
  return true;
}

unsigned DirectionsOfName(const std::string& path) {
  std::size_t slash = path.find_last_of("/\\");
  std::string name = path.substr(slash == std::string::npos ? 0 : slash + 1);
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name.compare(0, 4, "fdin") == 0) return kInbound;
  if (name.compare(0, 5, "fdout") == 0) return kOutbound;
  return kInbound | kOutbound;
}

// ---- binary records ----

// The next whole record, read in blocks of whole records; *offset is where it starts.
ImportRead NextRecord(ImportSource* source, std::size_t size, const unsigned char** record,
                      int64_t* offset) {
  if (source->pos + size > source->end) {
    if (source->offset >= source->length) return ImportRead::kEnd;
    std::size_t block = source->buffer.size() / size * size;
    std::size_t n =
        static_cast<std::size_t>(std::min<int64_t>(block, source->length - source->offset));
    source->status = ReadSourceExactly(source->bytes, source->buffer.data(), n, source->offset);
    if (!source->status.ok()) return ImportRead::kFailed;
    source->pos = 0;
    source->end = n;
    source->offset += static_cast<int64_t>(n);
  }
  *record = reinterpret_cast<const unsigned char*>(source->buffer.data() + source->pos);
  *offset = source->offset - static_cast<int64_t>(source->end - source->pos);
  source->pos += size;
  return ImportRead::kSession;
}

ImportRead NextBinarySession(const ImportFormatRow& row, ImportSource* source,
                             const ImportSettings& settings, ImportSession* session,
                             ImportFailure* failure) {
  const unsigned char* r;
  int64_t offset;
  ImportRead read = NextRecord(source, row.record_size, &r, &offset);
  if (read == ImportRead::kSession && row.header_record && offset == 0) {
    read = NextRecord(source, row.record_size, &r, &offset);
  }
  if (read != ImportRead::kSession) return read;
  session->failed = false;
  session->directions = kInbound | kOutbound;
  return row.record(source, settings, r, offset, session, failure);
}

// ---- one-line formats ----

// The next session of a one-line format's source, from its ranges or from its lines.
ImportRead NextLineSession(const ImportFormatRow& row, ImportSource* source, ImportSession* session,
                           ImportFailure* failure) {
  if (source->ranges != nullptr) return NextRangedSession(source, session, failure);
  std::string_view text;
  std::string reason;
  LineCounts counts;
  LineRead read = LineRead::kLine;
  LineSession got = LineSession::kNotOfForm;
  while (got == LineSession::kNotOfForm &&
         (read = NextSourceLine(source, &text)) == LineRead::kLine) {
    if (!text.empty()) got = ReadOneLine(row, text, &source->zone, session, &reason, &counts);
  }
  AddLineCounts(counts, source);
  if (got == LineSession::kSession) return ImportRead::kSession;
  if (got == LineSession::kBad) {
    BadLine(*source, reason, failure);
    return ImportRead::kFailed;
  }
  return read == LineRead::kEnd ? ImportRead::kEnd : ImportRead::kFailed;
}

// ---- reading ahead ----

// The worker's job: the block asked for.
void ReadAhead(void* context) {
  LinePrefetch* p = static_cast<LinePrefetch*>(context);
  RoleScope role(&p->reading);
  std::size_t n = 0;
  const Status read =
      ReadSourceAt(p->bytes, p->spare.data() + kCarryRoom, p->count, p->read_offset, &n);
  // A read that fails here is made again by the caller, whose read then says why.
  p->got = read.ok() ? static_cast<long>(n) : -1;
}

void StartPrefetch(ImportSource* s) {
  LinePrefetch& p = *s->prefetch;
  p.offset = -1;
  const int64_t left = s->length - s->offset;
  if (left <= 0) return;
  {
    RoleScope role(&p.reading);  // no read is under way
    p.count = static_cast<std::size_t>(std::min<int64_t>(left, p.spare.size() - kCarryRoom));
    p.bytes = s->bytes;
    p.read_offset = s->offset;
    p.got = 0;
  }
  // Without a thread, or after a break, nothing is read ahead: the source reads for itself.
  if (StartWorkerWith(&p.worker, ReadAhead, &p)) p.offset = s->offset;
}

// The block read ahead with the rest of the current line put in front of it; false when
// none fits (none read, a read that failed, a line too long), and the caller reads itself.
// The read is waited for also through a break: it reads a file (a stream was spooled into
// one), so it ends, and the block it reads into is the source's.
bool TakePrefetch(ImportSource* s) {
  if (s->prefetch == nullptr) return false;
  LinePrefetch& p = *s->prefetch;
  FinishWorkerJobs(&p.worker);
  {
    RoleScope role(&p.reading);  // the job is done
    const std::size_t carry = s->end - s->pos;
    if (p.offset != s->offset || p.got <= 0 || s->skipping || carry > kCarryRoom) {
      p.offset = -1;
      return false;
    }
    std::memcpy(p.spare.data() + kCarryRoom - carry, s->buffer.data() + s->pos, carry);
    std::swap(s->buffer, p.spare);
    s->pos = kCarryRoom - carry;
    s->end = kCarryRoom + static_cast<std::size_t>(p.got);
    s->offset += p.got;
  }
  StartPrefetch(s);
  return true;
}

}  // namespace

LinePrefetch::~LinePrefetch() {
  FinishWorkerJobs(&worker);  // the read under way reads into spare
  StopWorker(&worker);
}

void StartReadingAhead(ImportSource* source) {
  source->prefetch = std::make_unique<LinePrefetch>();
  {
    RoleScope role(&source->prefetch->reading);
    source->prefetch->spare.assign(source->buffer.size(), '\0');
  }
  StartPrefetch(source);
}

ImportFormatTable ImportFormatRows() { return {kFormats, std::size(kFormats)}; }

const ImportFormatRow* FindImportFormat(const ImportFormatTable& formats, std::string_view name) {
  for (const ImportFormatRow& row : formats) {
    if (name == row.name) return &row;
  }
  return nullptr;
}

bool IsTextImportFormat(const ImportFormatRow* format) { return format->record_size == 0; }

namespace {

// The names of the rows that pass, "a, b or c".
std::string FormatList(const ImportFormatTable& formats,
                       bool (*passes)(const ImportFormatRow& row)) {
  std::vector<const char*> names;
  for (const ImportFormatRow& row : formats) {
    if (passes(row)) names.push_back(row.name);
  }
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " or " : ", ";
    list += names[i];
  }
  return list;
}

}  // namespace

std::string ImportFormatList(const ImportFormatTable& formats) {
  return FormatList(formats, [](const ImportFormatRow&) { return true; });
}

std::string YearFormatList(const ImportFormatTable& formats) {
  return FormatList(formats, [](const ImportFormatRow& row) { return row.takes_year; });
}

std::string StreamFormatList(const ImportFormatTable& formats) {
  return FormatList(formats, [](const ImportFormatRow& row) { return row.record_size == 0; });
}

bool CachedLocalTime(ZoneCache* zone, int64_t utc_seconds, LocalFields* local) {
  const int64_t quarter = utc_seconds >= 0 ? utc_seconds / 900 : (utc_seconds - 899) / 900;
  if (quarter != zone->quarter) {
    if (!LocalTimeOf(utc_seconds, local)) return false;
    zone->quarter = quarter;
    zone->offset = WallSeconds(*local) - utc_seconds;
    return true;
  }
  // Sessions come in order, so the day is most often the one before: only the time of day
  // is worked out then.
  const int64_t wall = utc_seconds + zone->offset;
  const int64_t day = wall >= 0 ? wall / 86400 : (wall - 86399) / 86400;
  const int64_t rest = wall - day * 86400;
  if (day != zone->wall_day) {
    zone->wall_date = WallFields(day * 86400);
    zone->wall_day = day;
  }
  *local = zone->wall_date;
  local->hour = static_cast<int>(rest / 3600);
  local->minute = static_cast<int>(rest / 60 % 60);
  local->second = static_cast<int>(rest % 60);
  return true;
}

bool BadRecord(const ImportSource& source, int64_t offset, const std::string& reason,
               ImportFailure* failure) {
  return failure->NotOfForm(source.path,
                            source.path + ": offset " + std::to_string(offset) + ": " + reason);
}

LineSession LineStart(uint64_t start, std::string_view start_text, AddressRead address,
                      ZoneCache* zone, LocalFields* local, std::string* reason) {
  if (start > UINT32_MAX) {
    *reason = "the start " + std::string(start_text) + " is out of range";
  } else if (address != AddressRead::kOk) {
    *reason = "an address part is above 65535";
  } else if (!CachedLocalTime(zone, static_cast<int64_t>(start), local)) {
    *reason = "the start cannot be given in local time";
  } else {
    return LineSession::kSession;
  }
  return LineSession::kBad;
}

LineSession ReadOneLine(const ImportFormatRow& row, std::string_view line, ZoneCache* zone,
                        ImportSession* session, std::string* reason, LineCounts* counts) {
  ++counts->lines;
  const LineSession read = row.line(line, zone, session, reason);
  if (read == LineSession::kNotOfForm) {
    ++counts->not_understood;
  } else {
    ++counts->lines_of_form;  // a bad line is of the form too
  }
  return read;
}

void AddLineCounts(const LineCounts& counts, ImportSource* source) {
  source->lines += counts.lines;
  source->lines_of_form += counts.lines_of_form;
  source->not_understood += counts.not_understood;
}

bool BadLine(const ImportSource& source, const std::string& reason, ImportFailure* failure) {
  return failure->NotOfForm(
      source.path, source.path + ":" + std::to_string(source.line) + ": " + reason, source.line);
}

void MakeImportEntry(const LocalFields& start, const uint16_t address[4], std::string_view name,
                     std::string_view location, uint16_t seconds, int32_t received, int32_t sent,
                     uint16_t cost, unsigned char* record) {
  HistoryRecord r;
  r.Year = static_cast<uint16_t>(start.year);
  r.Month = static_cast<uint16_t>(start.month);
  r.Day = static_cast<uint16_t>(start.day);
  r.Hour = static_cast<uint16_t>(start.hour);
  r.Minute = static_cast<uint16_t>(start.minute);
  r.Second = static_cast<uint16_t>(start.second);
  r.Zone = address[0];
  r.Net = address[1];
  r.Node = address[2];
  r.Point = address[3];
  r.FieldA.Assign(name);
  r.FieldC.Assign(location);
  r.FieldL = seconds;
  r.CounterR = received;
  r.CounterE = sent;
  r.FieldU = cost;
  EncodeHistoryRecord(r, record);
}

LineRead NextSourceLineRefilling(ImportSource* s, std::string_view* line) {
  for (;;) {
    char* data = s->buffer.data();
    if (s->pos < s->end) {
      const void* found = std::memchr(data + s->pos, '\n', s->end - s->pos);
      if (found != nullptr) {
        const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(found) - data);
        const std::size_t begin = s->pos;
        s->pos = at + 1;
        if (s->skipping) {  // the end of a line whose start was taken already
          s->skipping = false;
          continue;
        }
        std::size_t n = at - begin;
        if (n > 0 && data[at - 1] == '\r') --n;
        *line = std::string_view(data + begin, n);
        ++s->line;
        return LineRead::kLine;
      }
    }
    if (s->at_end) {
      if (s->pos < s->end && !s->skipping) {  // a last line without LF
        std::size_t n = s->end - s->pos;
        if (data[s->end - 1] == '\r') --n;
        *line = std::string_view(data + s->pos, n);
        s->pos = s->end;
        ++s->line;
        return LineRead::kLine;
      }
      s->pos = s->end;
      return LineRead::kEnd;
    }
    if (TakePrefetch(s)) continue;
    if (s->skipping) {
      s->pos = s->end = 0;
    } else if (s->pos > 0) {
      std::memmove(data, data + s->pos, s->end - s->pos);
      s->end -= s->pos;
      s->pos = 0;
    } else if (s->end == s->buffer.size()) {
      // A line longer than the buffer: its start stands for it, the rest is passed over.
      *line = std::string_view(data, s->end);
      s->pos = s->end;
      s->skipping = true;
      ++s->line;
      return LineRead::kLine;
    }
    const int64_t left = s->length - s->offset;
    if (left <= 0) {
      s->at_end = true;
      continue;
    }
    const std::size_t want = static_cast<std::size_t>(
        std::min<int64_t>(left, static_cast<int64_t>(s->buffer.size() - s->end)));
    std::size_t n = 0;
    s->status = ReadSourceAt(s->bytes, data + s->end, want, s->offset, &n);
    // Nothing where the length promised more: the log was cut (rotated, packed) while it was
    // read, and what was taken of it may no longer hold together.
    if (s->status.ok() && n == 0) s->status = Status::Of(StatusCode::kEndedEarly, "read");
    if (!s->status.ok()) return LineRead::kFailed;
    s->end += n;
    s->offset += static_cast<int64_t>(n);
    if (s->prefetch != nullptr) StartPrefetch(s);
  }
}

namespace {

// Opens the source's bytes; false on failure, with nothing open.
bool OpenBytesOf(const std::string& path, ImportSource* source, ImportFailure* failure) {
  if (!OpenSourceBytes(path, &source->bytes, failure, ScratchLimit())) {
    if (failure->status.code() == StatusCode::kNotRegular) {
      failure->NotOfForm(path, path +
                                   ": import reads files, pipes and FIFOs, not devices (\"-\" "
                                   "reads standard input)");
    }
    CloseImportSource(source);
    return false;
  }
  source->length = source->bytes.length;
  return true;
}

}  // namespace

bool DetectImportFormat(const std::string& path, const ImportSettings& settings,
                        ImportSource* source, ImportFailure* failure) {
  source->path = path;
  const auto failed = [&](const std::string& message) {
    failure->NotOfForm(path, message);
    CloseImportSource(source);
    return false;
  };
  if (!OpenBytesOf(path, source, failure)) return false;
  {
    std::vector<const ImportFormatRow*> fitting;
    if (!FittingFormats(settings.formats, source, &fitting)) {
      failure->CannotRead(path, source->status);
      CloseImportSource(source);
      return false;
    }
    if (fitting.empty()) {
      return failed(path + ": the format is not recognised; give it with --format (" +
                    ImportFormatList(settings.formats) + ")");
    }
    if (fitting.size() > 1) {
      std::string both = fitting[0]->name;
      for (std::size_t i = 1; i < fitting.size(); ++i) {
        both += (i + 1 == fitting.size() ? " and " : ", ") + std::string(fitting[i]->name);
      }
      return failed(path + ": " + (fitting.size() == 2 ? "both " : "") + both +
                    " fit; give the format with --format");
    }
    source->format = fitting[0];
  }
  return true;
}

bool OpenImportSource(const std::string& path, const ImportFormatRow* format,
                      const ImportSettings& settings, ImportSource* source,
                      ImportFailure* failure) {
  source->path = path;
  if (source->bytes.fd < 0 && source->bytes.scratch == nullptr) {
    if (format == nullptr) {
      if (!DetectImportFormat(path, settings, source, failure)) return false;
      format = source->format;
    } else if (!OpenBytesOf(path, source, failure)) {
      return false;
    }
  }
  source->format = format;
  source->buffer.assign(kSourceBuffer, '\0');
  source->file_directions = DirectionsOfName(path);
  const ImportFormatRow& row = *format;
  const std::size_t size = row.record_size;
  if (size > 0 && source->length % static_cast<int64_t>(size) != 0) {
    const int64_t trailing = source->length % static_cast<int64_t>(size);
    BadRecord(*source, source->length - trailing,
              "a partial record of " + std::to_string(trailing) + " bytes at the end (" + row.name +
                  " records are " + std::to_string(size) + " bytes)",
              failure);
    CloseImportSource(source);
    return false;
  }
  if (row.prepare != nullptr && !row.prepare(source, settings, failure)) {
    CloseImportSource(source);
    return false;
  }
  if (size == 0 && !StartLineRanges(source, settings)) StartReadingAhead(source);
  return true;
}

ImportSource::ImportSource() = default;
ImportSource::ImportSource(ImportSource&&) noexcept = default;
ImportSource& ImportSource::operator=(ImportSource&&) noexcept = default;
ImportSource::~ImportSource() = default;

void CloseImportSource(ImportSource* source) {
  source->ranges.reset();    // their threads read the file
  source->prefetch.reset();  // its thread reads the file
  CloseSourceBytes(&source->bytes);
  source->buffer = std::vector<char>();
}

ImportRead NextImportSession(ImportSource* source, const ImportSettings& settings,
                             ImportSession* session, ImportFailure* failure) {
  failure->Clear();  // in place: every session passes here
  const ImportFormatRow& row = *source->format;
  ImportRead read;
  if (row.record_size > 0) {
    read = NextBinarySession(row, source, settings, session, failure);
  } else if (row.line != nullptr) {
    read = NextLineSession(row, source, session, failure);
  } else {
    read = row.next(source, settings, session, failure);
  }
  if (read == ImportRead::kEnd) {
    // Lines, but not one that the format could be read from: the wrong format was given.
    if (source->lines > 0 && source->lines_of_form == 0) {
      failure->NotOfForm(source->path, source->path + ": no line is of the " + row.name + " form");
      return ImportRead::kFailed;
    }
    source->status = CheckSourceWhole(source->bytes);
    if (!source->status.ok()) read = ImportRead::kFailed;
  }
  if (read == ImportRead::kFailed) {
    // A reader that found a line or a record not of its form said so; a read that failed
    // after it is the failure told.
    if (failure->message.empty()) {
      failure->CannotRead(source->path, source->status);
    } else if (!source->status.ok()) {
      failure->status = source->status;
    }
  }
  return read;
}

}  // namespace klov
