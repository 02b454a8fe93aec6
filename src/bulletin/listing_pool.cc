#include "bulletin/listing_pool.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include "bulletin/bar.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"
#include "bulletin/line_program.h"
#include "console/console.h"
#include "platform/thread_annotations.h"
#include "platform/worker.h"

namespace klov {

namespace {

constexpr int kMostThreads = 4;
// The threads a test asks for; 0: by the processor count.
int g_forced_threads = 0;
// The threads a long listing's work is shared among: as the test asked, else one fewer
// than the processors, at most kMostThreads.
int PoolThreads() {
  const int threads = g_forced_threads > 0 ? g_forced_threads : ProcessorCount() - 1;
  return threads > kMostThreads ? kMostThreads : threads;
}

// Stops the workers of the first count members.
template <typename Member>
void StopWorkers(Member* members, int count) {
  for (int k = 0; k < count; ++k) StopWorker(&members[k].worker);
}

// Starts the workers of up to threads members; the number started, or 0 (with none left
// running) when fewer than two could be: the pool is not worth it then.
template <typename Member>
int StartWorkers(Member* members, int threads) {
  int started = 0;
  while (started < threads && StartWorker(&members[started].worker)) ++started;
  if (started >= 2) return started;
  StopWorkers(members, started);
  return 0;
}

// The main thread formats a share of its own too, while it waits for the threads.
constexpr int kMostShares = kMostThreads + 1;
// Records in one round: the threads share it, and the bulletin's writer writes its lines
// while they format the next one. Each share has a room for the lines of a round in each of
// kRooms rooms: the writer holds the lines of up to two rounds, so the threads may format a
// round while the writer still has two before it to write.
constexpr int kRooms = kBulletinPieceCalls + 1;
constexpr int64_t kRoundRecords = kHistoryReadAhead;
constexpr int64_t kShareRecords = (kRoundRecords + 2) / 3;  // a round has three shares or more
// Each line fits in its room; the last one may write its slack past the share's lines.
constexpr std::size_t kShareRoom =
    static_cast<std::size_t>(kShareRecords) * (Text::kCapacity + 2) + kCompiledLineSlack;

// One share of each round, formatted by a thread of the pool (or by the main thread): its own
// record and listing values, the entry lines compiled to read them, and the share. The
// share's thread plays its role while it formats the share; the main thread plays it while
// that thread is idle, from the wait for one round to the hand-over of the next.
struct Formatter {
  Worker worker;
  ThreadRole owner;
  HistoryRecord record GUARDED_BY(owner);
  ListingValues listing GUARDED_BY(owner);
  CompiledLine r GUARDED_BY(owner);
  CompiledLine e GUARDED_BY(owner);
  CompiledLine both GUARDED_BY(owner);
  CompiledLine idle GUARDED_BY(owner);
  // nullptr for a kind of record that gets no line.
  const CompiledLine* line_r GUARDED_BY(owner) = nullptr;
  const CompiledLine* line_e GUARDED_BY(owner) = nullptr;
  const CompiledLine* line_both GUARDED_BY(owner) = nullptr;
  const CompiledLine* line_idle GUARDED_BY(owner) = nullptr;
  // The share: its records' bytes, the index of the first, the totals before it.
  const unsigned char* bytes GUARDED_BY(owner) = nullptr;
  int64_t first GUARDED_BY(owner) = 0;
  int64_t count GUARDED_BY(owner) = 0;
  int64_t total_r GUARDED_BY(owner) = 0;
  int64_t total_e GUARDED_BY(owner) = 0;
  // Its lines, in one of the rooms: one is formatted while the others' lines are written.
  // The rooms take turns rather than follow the role: the bulletin's writer reads the lines
  // of the rounds before while the share's thread formats this one.
  int room GUARDED_BY(owner) = 0;
  std::size_t lengths[kRooms] GUARDED_BY(owner) = {};
  bool used_format GUARDED_BY(owner) = false;  // a line was written that resets FieldFormat
  char rooms[kRooms][kShareRoom];
};

// Allocated at the first long listing, and kept: a short run never needs their memory, and
// where it cannot be had the listing is made one by one.
std::unique_ptr<Formatter[]> g_formatters;

Formatter* Formatters() { return g_formatters.get(); }

bool MakeFormatters() {
  if (g_formatters == nullptr) g_formatters.reset(new (std::nothrow) Formatter[kMostShares]);
  return g_formatters != nullptr;
}

void Format(Formatter* f) REQUIRES(f->owner) {
  f->listing.TotalR = f->total_r;
  f->listing.TotalE = f->total_e;
  char* const start = f->rooms[f->room];
  char* out = start;
  bool used_format = false;
  for (int64_t i = 0; i < f->count; ++i) {
    f->listing.RecordNumber = f->first + i;
    DecodeHistoryRecord(f->bytes + static_cast<std::size_t>(i) * kHistoryRecordSize, &f->record);
    const int32_t counter_r = f->record.CounterR;
    const int32_t counter_e = f->record.CounterE;
    f->listing.TotalR += counter_r;
    f->listing.TotalE += counter_e;
    const CompiledLine* line = counter_r > 0 ? (counter_e > 0 ? f->line_both : f->line_r)
                                             : (counter_e > 0 ? f->line_e : f->line_idle);
    if (line == nullptr) continue;
    out += WriteCompiledLine(*line, out);
    out[0] = '\r';
    out[1] = '\n';
    out += 2;
    used_format = used_format || line->uses_format;
  }
  f->lengths[f->room] = static_cast<std::size_t>(out - start);
  f->used_format = used_format;
}

template <int K>
void FormatJob() {
  Formatter& f = Formatters()[K];
  RoleScope role(&f.owner);
  Format(&f);
}
static_assert(kMostThreads == 4 && kMostShares <= kMostBulletinPieces,
              "one job per thread, one piece of a round per share");
const WorkerJob kFormatJobs[kMostThreads] = {FormatJob<0>, FormatJob<1>, FormatJob<2>,
                                             FormatJob<3>};

// Compiles the line for a kind of record into line; false when it is used and cannot be
// compiled. An absent or empty definition gives no line.
bool Prepare(const Text* text, const Formatter& f, CompiledLine* line, const CompiledLine** use)
    REQUIRES(f.owner) {
  *use = nullptr;
  if (text == nullptr || text->Empty()) return true;
  CompileDefinition(*text, f.record, f.listing, line);
  *use = line;
  return line->usable;
}

bool PrepareFormatter(const EntryTexts& texts, Formatter* f) REQUIRES(f->owner) {
  f->listing = Listing;  // the first date and time
  return Prepare(texts.r, *f, &f->r, &f->line_r) && Prepare(texts.e, *f, &f->e, &f->line_e) &&
         Prepare(texts.both, *f, &f->both, &f->line_both) &&
         Prepare(texts.idle, *f, &f->idle, &f->line_idle);
}

void StopFormatters(int count) { StopWorkers(Formatters(), count); }

// Ends the run on a break that cut a hand-over or a wait short. Formatting never blocks, so
// the threads are stopped first and none outlives the listing's records.
void EndOnBreak(int threads) {
  StopFormatters(threads);
  CheckBreak();
}

// Prepares the formatters and starts their threads: how many run, or 0 when the listing is
// made one by one (too few processors or threads, no memory, a line that cannot be compiled).
int StartFormatters(const EntryTexts& texts) {
  const int threads = PoolThreads();
  if (threads < 2 || !MakeFormatters()) return 0;
  for (int k = 0; k <= threads; ++k) {
    Formatter& f = Formatters()[k];
    RoleScope role(&f.owner);  // no thread runs yet
    if (!PrepareFormatter(texts, &f)) return 0;
  }
  return StartWorkers(Formatters(), threads);
}

// Where the listing stands between rounds: the next record, the totals before it, the room
// the next round's lines go to, and whether a line written resets FieldFormat.
struct PoolListing {
  int64_t index;
  int64_t total_r;
  int64_t total_e;
  int room = 0;
  bool used_format = false;
};

// The first pass over a round of n records: each of the count shares gets its records, its
// record number and the totals at its start, from the counters.
void ShareRound(const unsigned char* bytes, int64_t n, int count, PoolListing* at) {
  const int64_t share = (n + count - 1) / count;
  for (int k = 0; k < count; ++k) {
    Formatter& f = Formatters()[k];
    RoleScope role(&f.owner);  // its thread is idle since the wait for the round before
    const int64_t from = share * k < n ? share * k : n;
    const int64_t to = from + share < n ? from + share : n;
    f.bytes = bytes + static_cast<std::size_t>(from) * kHistoryRecordSize;
    f.first = at->index + from;
    f.count = to - from;
    f.total_r = at->total_r;
    f.total_e = at->total_e;
    f.room = at->room;
    for (int64_t i = from; i < to; ++i) {
      int32_t counter_r;
      int32_t counter_e;
      DecodeCounters(bytes + static_cast<std::size_t>(i) * kHistoryRecordSize, &counter_r,
                     &counter_e);
      at->total_r += counter_r;
      at->total_e += counter_e;
    }
  }
}

// Formats the round's shares, the last on the main thread, and takes in their lines once
// every thread has finished. The shares are formatted while the writer writes the lines of
// the rounds before. The rooms are free for this round: the writer holds at most
// kBulletinPieceCalls rounds, and WriteBulletinPieces took the round before only once it held
// at most one before that, so the round that used these rooms last is written. After a break
// the writer may still read any room, but the run has ended on it before the next round.
void FormatRound(int threads, BulletinPiece pieces[kMostShares], bool* used_format) {
  for (int k = 0; k < threads; ++k) {
    if (!SubmitJob(&Formatters()[k].worker, kFormatJobs[k])) EndOnBreak(threads);
  }
  {
    Formatter& own = Formatters()[threads];
    RoleScope role(&own.owner);
    Format(&own);
  }
  // A wait that a break cuts short ends the run here, before a line that a thread may still
  // be formatting is handed on.
  for (int k = 0; k <= threads; ++k) {
    Formatter& f = Formatters()[k];
    if (k < threads && !WaitForWorker(&f.worker)) EndOnBreak(threads);
    RoleScope role(&f.owner);
    pieces[k] = BulletinPiece{f.rooms[f.room], f.lengths[f.room]};
    *used_format = *used_format || f.used_format;
  }
}

}  // namespace

int64_t ListOnPool(BulletinFile* bulletin, const EntryTexts& texts, int64_t first, int64_t end) {
  if (end - first < kPoolListingRecords || FieldFormat.FieldWidth != 0) return first;
  const int threads = StartFormatters(texts);
  if (threads == 0) return first;
  const int count = threads + 1;  // the shares of a round; the last is the main thread's
  PoolListing at{first, Listing.TotalR, Listing.TotalE};
  // A copy of the last record listed: the next read may fill the history's buffer with
  // records that it then does not count (a file cut during the read) and lists none.
  unsigned char last[kHistoryRecordSize];
  bool listed = false;
  // Once a write has failed, nothing more is listed.
  while (at.index < end && !BulletinWriteFailed(bulletin)) {
    CheckBreak();
    const unsigned char* bytes = nullptr;
    const int64_t n =
        ReadRecordBytes(end - at.index < kRoundRecords ? end - at.index : kRoundRecords, &bytes);
    if (n == 0) break;
    ShareRound(bytes, n, count, &at);
    BulletinPiece pieces[kMostShares];
    FormatRound(threads, pieces, &at.used_format);
    std::memcpy(last, bytes + static_cast<std::size_t>(n - 1) * kHistoryRecordSize,
                kHistoryRecordSize);
    listed = true;
    at.index += n;
    // This round's lines go to the writer, after the round before.
    WriteBulletinPieces(bulletin, pieces, count);
    at.room = (at.room + 1) % kRooms;
  }
  WaitForBulletinWrites(0);
  StopFormatters(threads);

  // What the one-by-one listing leaves after the last record listed.
  if (listed) {
    DecodeHistoryRecord(last, &CurrentRecord);
    Listing.RecordNumber = at.index - 1;
    Listing.TotalR = at.total_r;
    Listing.TotalE = at.total_e;
    if (at.used_format) ResetFieldFormat();
  }
  return at.index;
}

namespace {

// One share of the records for the bars' largest values, read and measured by one thread.
// The thread plays the owner's role while it runs its job; the main thread before and after.
constexpr int64_t kScanBlockRecords = 1024;
struct Scanner {
  Worker worker;
  ThreadRole owner;
  int64_t first GUARDED_BY(owner) = 0;
  int64_t end GUARDED_BY(owner) = 0;
  int64_t largest[kBarFieldCount] GUARDED_BY(owner) = {};
  Status status GUARDED_BY(owner);
  unsigned char block[kScanBlockRecords * kHistoryRecordSize];
};
std::unique_ptr<Scanner[]> g_scanners;

void Scan(Scanner* s) REQUIRES(s->owner) {
  for (int64_t at = s->first; at < s->end;) {
    const int64_t want = s->end - at < kScanBlockRecords ? s->end - at : kScanBlockRecords;
    const int64_t n = ReadRecordsAt(at, want, s->block, &s->status);
    TakeLargest(s->block, n, s->largest);
    // A failed read, or a file cut short, ends the share.
    if (!s->status.ok() || n < want) break;
    at += n;
  }
}

template <int K>
void ScanJob() {
  Scanner& s = g_scanners[K];
  RoleScope role(&s.owner);
  Scan(&s);
}
const WorkerJob kScanJobs[kMostThreads] = {ScanJob<0>, ScanJob<1>, ScanJob<2>, ScanJob<3>};

void StopScanners(int count) { StopWorkers(g_scanners.get(), count); }

}  // namespace

bool FindLargestOnPool(int64_t first, int64_t end, int64_t largest[kBarFieldCount],
                       Status* status) {
  if (end - first < kPoolListingRecords) return false;
  const int wanted = PoolThreads();
  if (wanted < 2) return false;
  if (g_scanners == nullptr) g_scanners.reset(new (std::nothrow) Scanner[kMostThreads]);
  if (g_scanners == nullptr) return false;
  const int threads = StartWorkers(g_scanners.get(), wanted);
  if (threads == 0) return false;
  const int64_t share = (end - first + threads - 1) / threads;
  for (int k = 0; k < threads; ++k) {
    Scanner& s = g_scanners[k];
    RoleScope role(&s.owner);  // its thread is idle
    s.first = first + share * k < end ? first + share * k : end;
    s.end = s.first + share < end ? s.first + share : end;
    for (int64_t& l : s.largest) l = 0;
    s.status = Status();
  }
  for (int k = 0; k < threads; ++k) {
    if (!SubmitJob(&g_scanners[k].worker, kScanJobs[k])) {
      StopScanners(threads);
      CheckBreak();
    }
  }
  // A wait that a break cuts short ends the run; the threads only read, into their own blocks.
  for (int k = 0; k < threads; ++k) {
    if (!WaitForWorker(&g_scanners[k].worker)) {
      StopScanners(threads);
      CheckBreak();
    }
  }
  *status = Status();
  for (int k = 0; k < threads; ++k) {
    Scanner& s = g_scanners[k];
    RoleScope role(&s.owner);
    for (std::size_t f = 0; f < kBarFieldCount; ++f) {
      if (s.largest[f] > largest[f]) largest[f] = s.largest[f];
    }
    if (status->ok() && !s.status.ok()) *status = s.status;
  }
  StopScanners(threads);
  return true;
}

void SetListingThreadsForTesting(int threads) { g_forced_threads = threads; }

}  // namespace klov
