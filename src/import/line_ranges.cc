#include "import/line_ranges.h"

#include <algorithm>
#include <cstring>

#include "import/stream.h"

namespace klov {

namespace {

// At most this many workers read ranges: with more, the reader that takes their sessions
// is the slower side.
constexpr int kMostRangeWorkers = 4;

// Bytes read past a range's end with it, for its last line; a longer line is read on.
constexpr std::size_t kRangeTail = 1 << 12;

// Makes the range's bytes, read from the source at `from`, `size` long: reads those not
// read yet. False on a failed read, or where the source ends before (it was cut while it
// was read).
bool ReadRangeBytes(LineRange* r, int64_t from, std::size_t size) REQUIRES(r->work) {
  std::size_t have = r->buffer.size();
  r->buffer.resize(size);
  while (have < size) {
    std::size_t got = 0;
    r->status = ReadSourceAt(r->bytes, r->buffer.data() + have, size - have,
                             from + static_cast<int64_t>(have), &got);
    if (r->status.ok() && got == 0) r->status = Status::Of(StatusCode::kEndedEarly, "read");
    if (!r->status.ok()) return false;
    have += got;
  }
  return true;
}

// The line at s of the bytes, which hold the source from s on up to its end or at least
// kSourceBuffer bytes: its length, and where the line after it starts (the bytes' size
// when not in them). As NextSourceLine has it: the line ends at its LF, less a CR before
// it; one with no LF in its first kSourceBuffer bytes is those bytes, and the rest up to
// its LF is passed over; the source's last line may have no LF.
std::size_t LineAt(const char* data, std::size_t size, std::size_t s, std::size_t* next) {
  const std::size_t room = std::min(size - s, kSourceBuffer);
  const void* lf = std::memchr(data + s, '\n', room);
  if (lf != nullptr) {
    const std::size_t at = static_cast<std::size_t>(static_cast<const char*>(lf) - data);
    *next = at + 1;
    return at > s && data[at - 1] == '\r' ? at - 1 - s : at - s;
  }
  if (room == kSourceBuffer) {  // longer than the buffer
    const std::size_t cut = s + kSourceBuffer;
    const void* after = cut < size ? std::memchr(data + cut, '\n', size - cut) : nullptr;
    *next = after != nullptr ? static_cast<std::size_t>(static_cast<const char*>(after) - data) + 1
                             : size;
    return kSourceBuffer;
  }
  *next = size;  // the last line, without LF
  return size > s && data[size - 1] == '\r' ? size - 1 - s : size - s;
}

// The range's lines into their sessions, up to the first that cannot be an entry; its
// bytes are the source's from `from` on, up to a little past the range.
void ReadRangeLines(LineRange* r, int64_t from) REQUIRES(r->work) {
  const std::size_t stop = static_cast<std::size_t>(r->limit - from);
  const std::size_t whole = static_cast<std::size_t>(r->length - from);
  std::size_t s = 0;
  if (r->first > 0) {
    const void* lf = std::memchr(r->buffer.data(), '\n', stop - 1);
    if (lf == nullptr) return;  // no line starts in the range
    s = static_cast<std::size_t>(static_cast<const char*>(lf) - r->buffer.data()) + 1;
  }
  RangeSession made;
  while (s < stop) {
    // A line that runs on past the bytes read (which hold the whole range): up to
    // kSourceBuffer of it.
    const std::size_t want = std::min(whole, s + kSourceBuffer);
    if (r->buffer.size() < want &&
        std::memchr(r->buffer.data() + s, '\n', r->buffer.size() - s) == nullptr &&
        !ReadRangeBytes(r, from, want)) {
      r->end = RangeEnd::kFailed;
      return;
    }
    std::size_t next = 0;
    const std::size_t n = LineAt(r->buffer.data(), r->buffer.size(), s, &next);
    const std::string_view line(r->buffer.data() + s, n);
    s = next;
    ++r->line_count;
    if (line.empty()) continue;
    const LineSession read =
        ReadOneLine(*r->row, line, &r->zone, &made.session, &r->reason, &r->counts);
    if (read == LineSession::kNotOfForm) continue;
    if (read == LineSession::kBad) {
      r->end = RangeEnd::kBad;
      return;
    }
    if (r->count == r->sessions.size()) {
      r->sessions.resize(r->count + 1024);  // the room doubles, 1024 more are made
    }
    CopyForHandover(&r->sessions[r->count++], &made, sizeof(made));
  }
}

// The worker's job: the lines that start in the range, read into their sessions.
void ReadRange(void* context) {
  LineRange* r = static_cast<LineRange*>(context);
  RoleScope role(&r->work);
  r->count = 0;
  r->line_count = 0;
  r->counts = LineCounts();
  r->end = RangeEnd::kWhole;
  r->status = Status();
  // From the byte before the range, whose LF would start its first line, to a little past
  // its end.
  const int64_t from = r->first == 0 ? 0 : r->first - 1;
  const int64_t to = std::min(r->length, r->limit + static_cast<int64_t>(kRangeTail));
  r->buffer.clear();
  if (ReadRangeBytes(r, from, static_cast<std::size_t>(to - from))) {
    ReadRangeLines(r, from);
  } else {
    r->end = RangeEnd::kFailed;
  }
  FinishHandover();
}

// Hands range i to its worker; without a thread the caller reads it.
void StartRange(const ImportSource& source, LineRanges* ranges, int64_t i) {
  LineRange* r = ranges->workers[static_cast<std::size_t>(i) % ranges->workers.size()].get();
  {
    RoleScope role(&r->work);  // no job is under way
    r->row = source.format;
    r->bytes = source.bytes;
    r->length = source.length;
    r->first = i * ranges->bytes;
    r->limit = std::min(source.length, r->first + ranges->bytes);
  }
  if (!StartWorkerWith(&r->worker, ReadRange, r)) ReadRange(r);
}

}  // namespace

LineRanges::~LineRanges() {
  for (const std::unique_ptr<LineRange>& r : workers) {
    FinishWorkerJobs(&r->worker);  // a job reads the source's file
    StopWorker(&r->worker);
  }
}

bool StartLineRanges(ImportSource* source, const ImportSettings& settings) {
  const int64_t bytes = settings.line_range;
  const int processors = ProcessorCount();
  if (source->format->line == nullptr || bytes <= 0 || source->length / bytes < 2 ||
      processors < 2) {
    return false;
  }
  auto ranges = std::make_unique<LineRanges>();
  ranges->count = (source->length + bytes - 1) / bytes;
  // One processor is the reader's, who merges and writes the sessions.
  const int64_t workers = std::min<int64_t>({processors - 1, kMostRangeWorkers, ranges->count});
  for (int64_t i = 0; i < workers; ++i) ranges->workers.push_back(std::make_unique<LineRange>());
  ranges->bytes = bytes;
  source->ranges = std::move(ranges);
  for (int64_t i = 0; i < workers; ++i) StartRange(*source, source->ranges.get(), i);
  return true;
}

ImportRead NextRangedSession(ImportSource* source, ImportSession* session, ImportFailure* failure) {
  LineRanges& g = *source->ranges;
  for (;;) {
    if (g.current == g.count) return ImportRead::kEnd;
    LineRange& r = *g.workers[static_cast<std::size_t>(g.current) % g.workers.size()];
    if (!g.waited) {
      FinishWorkerJobs(&r.worker);  // it reads a file, so it ends
      g.waited = true;
    }
    {
      RoleScope role(&r.work);  // the job is done
      if (g.taken < r.count) {
        *session = r.sessions[g.taken++].session;
        return ImportRead::kSession;
      }
      source->line += r.line_count;
      AddLineCounts(r.counts, source);
      if (r.end != RangeEnd::kWhole) {
        g.current = g.count;  // nothing is read after a failure
        if (r.end == RangeEnd::kBad) {
          BadLine(*source, r.reason, failure);
        } else {
          source->status = r.status;
        }
        return ImportRead::kFailed;
      }
    }
    const int64_t after = g.current + static_cast<int64_t>(g.workers.size());
    ++g.current;
    g.taken = 0;
    g.waited = false;
    if (after < g.count) StartRange(*source, &g, after);
  }
}

}  // namespace klov
