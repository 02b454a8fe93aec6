#include "bulletin/history.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "console/dos_path.h"
#include "platform/files.h"
#include "platform/thread_annotations.h"
#include "platform/worker.h"

namespace klov {

HistoryRecord CurrentRecord;
ListingValues Listing;

namespace {

// Byte offsets of the fields inside a record.
constexpr std::size_t kYearAt = 0;
constexpr std::size_t kMonthAt = 2;
constexpr std::size_t kDayAt = 4;
constexpr std::size_t kHourAt = 6;
constexpr std::size_t kMinuteAt = 8;
constexpr std::size_t kSecondAt = 10;
constexpr std::size_t kZoneAt = 12;
constexpr std::size_t kNetAt = 14;
constexpr std::size_t kNodeAt = 16;
constexpr std::size_t kPointAt = 18;
constexpr std::size_t kFieldAAt = 20;
constexpr std::size_t kFieldCAt = 51;
constexpr std::size_t kFieldTAt = 89;
constexpr std::size_t kFieldLAt = 90;
constexpr std::size_t kCounterRAt = 92;
constexpr std::size_t kCounterEAt = 96;
constexpr std::size_t kFieldUAt = 100;

uint16_t DecodeU16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

int32_t DecodeI32(const unsigned char* p) {
  uint32_t u = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
               (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
  // Two's complement by value, without relying on an implementation-defined conversion.
  return u <= 0x7FFFFFFFu ? static_cast<int32_t>(u)
                          : static_cast<int32_t>(u - 0x80000000u) - 0x7FFFFFFF - 1;
}

void EncodeU16(uint16_t value, unsigned char* p) {
  p[0] = static_cast<unsigned char>(value & 0xFF);
  p[1] = static_cast<unsigned char>(value >> 8);
}

void EncodeI32(int32_t value, unsigned char* p) {
  uint32_t u = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((u >> (8 * i)) & 0xFF);
}

// A length byte above the room of the field never reaches into the next field.
template <std::size_t N>
void DecodeText(const unsigned char* p, BoundedText<N>* text) {
  text->AssignRoom(reinterpret_cast<const char*>(p + 1), p[0]);
}

template <std::size_t N>
void EncodeText(const BoundedText<N>& text, unsigned char* p) {
  p[0] = static_cast<unsigned char>(text.Length());
  std::memcpy(p + 1, text.Data(), text.Length());
}

// The open file and a block of records read ahead of the position.
constexpr int64_t kBlockRecords = kHistoryReadAhead;
constexpr int64_t kFirstReadAhead = 64;

// The background reader's role: the block after the current one, and where it starts and
// how many records it holds. The reader plays it while it reads the block; the main thread
// plays it while the reader is idle, from its wait for the reader to the next hand-over.
ThreadRole g_reading_ahead;

// The file is opened and closed while no reader runs; the reader reads through fd.
struct OpenHistory {
  int fd = -1;
  int64_t count = 0;
  int64_t position = 0;
  int64_t block_first = 0;  // index of the first record in the block
  int64_t block_count = 0;  // whole records in the block; 0 when it holds nothing valid
  int64_t read_ahead = kFirstReadAhead;  // records the next fill asks for
  // While the records are read in order in whole blocks, the block after the current one
  // is read by a background thread (the main thread waits for it before it reads these).
  int64_t next_first GUARDED_BY(g_reading_ahead) = -1;  // index of its first record; -1 for none
  int64_t next_count GUARDED_BY(g_reading_ahead) = 0;   // whole records it holds
  Status next_status GUARDED_BY(g_reading_ahead);       // its read's failure, if any
  Status status;  // the failure of the read that ended the records, if any
};

// The background reader reads the file into g_next_block from record g_history.next_first
// on and sets g_history.next_count.
OpenHistory g_history;
// The two blocks, allocated at the first open and kept for later ones.
constexpr std::size_t kBlockBytes = kBlockRecords * kHistoryRecordSize;
std::unique_ptr<unsigned char[]> g_blocks;
unsigned char* g_block = nullptr;
unsigned char* g_next_block GUARDED_BY(g_reading_ahead) PT_GUARDED_BY(g_reading_ahead) = nullptr;
Worker g_reader;

// Reads up to count records from index first into block; returns the whole records read,
// and in *status the failure of a read (a file that ends early is no failure: it has
// shrunk, and what it still holds is listed).
int64_t ReadBlock(unsigned char* block, int64_t first, int64_t count, Status* status) {
  const std::size_t wanted = static_cast<std::size_t>(count) * kHistoryRecordSize;
  const int64_t offset = first * static_cast<int64_t>(kHistoryRecordSize);
  std::size_t got = 0;
  *status = Status();
  while (got < wanted) {
    std::size_t n = 0;
    *status =
        ReadFileAt(g_history.fd, block + got, wanted - got, offset + static_cast<int64_t>(got), &n);
    if (!status->ok() || n == 0) break;
    got += n;
  }
  // A file cut while it was read may have handed over zeros for the part cut away: only what
  // still lies within its length after the read counts.
  int64_t length = 0;
  const Status stat = FileLength(g_history.fd, &length);
  if (stat.ok() && offset + static_cast<int64_t>(got) > length) {
    got = length > offset ? static_cast<std::size_t>(length - offset) : 0;
  }
  if (status->ok() && !stat.ok()) *status = stat;
  return static_cast<int64_t>(got / kHistoryRecordSize);
}

void ReadNextBlock() {
  RoleScope role(&g_reading_ahead);
  g_history.next_count =
      ReadBlock(g_next_block, g_history.next_first, kBlockRecords, &g_history.next_status);
}

// Waits for the reader; true, with its role, once it is idle (or does not run). False after
// a break: the reader may still be reading.
bool WaitForReader() TRY_ACQUIRE(true, g_reading_ahead) {
  if (!WaitForWorker(&g_reader)) return false;
  g_reading_ahead.Acquire();
  return true;
}

// Fills the block from the current position; false when not one whole record came back.
// The read-ahead starts small after an open or a seek, so that reading record 0 or the last
// few records costs little, and doubles while the records are read in order; at its full
// size the next block is read in the background while this one is listed.
bool FillBlock() {
  const bool in_order = g_history.block_count > 0 &&
                        g_history.position == g_history.block_first + g_history.block_count;
  g_history.read_ahead =
      in_order ? std::min(2 * g_history.read_ahead, kBlockRecords) : kFirstReadAhead;
  if (!WaitForReader()) {
    // A break while the next block is read: nothing more is read, and the run ends on it.
    g_history.block_count = 0;
    return false;
  }
  if (g_history.next_first >= 0 && g_history.next_first == g_history.position) {
    std::swap(g_block, g_next_block);
    g_history.block_first = g_history.next_first;
    g_history.block_count = g_history.next_count;
    g_history.status = g_history.next_status;
  } else {
    g_history.block_first = g_history.position;
    g_history.block_count =
        ReadBlock(g_block, g_history.position, g_history.read_ahead, &g_history.status);
  }
  g_history.next_first = -1;
  const int64_t next = g_history.block_first + g_history.block_count;
  if (!g_history.status.ok()) {
    g_history.block_count = 0;  // what was read before the failure is not listed
    g_reading_ahead.Release();
    return false;
  }
  const bool ahead =
      g_history.block_count == kBlockRecords && next < g_history.count && StartWorker(&g_reader);
  if (ahead) g_history.next_first = next;
  g_reading_ahead.Release();
  if (ahead && !SubmitJob(&g_reader, ReadNextBlock)) {
    // After a break the reader takes nothing: nothing is read ahead, and the run ends on it.
    RoleScope role(&g_reading_ahead);
    g_history.next_first = -1;
  }
  return g_history.block_count > 0;
}

bool InBlock(int64_t index) {
  return index >= g_history.block_first && index < g_history.block_first + g_history.block_count;
}

// Decodes in place: the listing decodes every record straight into CurrentRecord.
void DecodeInto(const unsigned char* bytes, HistoryRecord* record) {
  HistoryRecord& r = *record;
  r.Year = DecodeU16(bytes + kYearAt);
  r.Month = DecodeU16(bytes + kMonthAt);
  r.Day = DecodeU16(bytes + kDayAt);
  r.Hour = DecodeU16(bytes + kHourAt);
  r.Minute = DecodeU16(bytes + kMinuteAt);
  r.Second = DecodeU16(bytes + kSecondAt);
  r.Zone = DecodeU16(bytes + kZoneAt);
  r.Net = DecodeU16(bytes + kNetAt);
  r.Node = DecodeU16(bytes + kNodeAt);
  r.Point = DecodeU16(bytes + kPointAt);
  DecodeText(bytes + kFieldAAt, &r.FieldA);
  DecodeText(bytes + kFieldCAt, &r.FieldC);
  r.FieldT = bytes[kFieldTAt];
  r.FieldL = DecodeU16(bytes + kFieldLAt);
  r.CounterR = DecodeI32(bytes + kCounterRAt);
  r.CounterE = DecodeI32(bytes + kCounterEAt);
  r.FieldU = DecodeU16(bytes + kFieldUAt);
}

}  // namespace

HistoryRecord DecodeHistoryRecord(const unsigned char* bytes) {
  HistoryRecord r;
  DecodeInto(bytes, &r);
  return r;
}

void DecodeHistoryRecord(const unsigned char* bytes, HistoryRecord* record) {
  DecodeInto(bytes, record);
}

void DecodeCounters(const unsigned char* bytes, int32_t* counter_r, int32_t* counter_e) {
  *counter_r = DecodeI32(bytes + kCounterRAt);
  *counter_e = DecodeI32(bytes + kCounterEAt);
}

RecordMeasures DecodeMeasures(const unsigned char* bytes) {
  return RecordMeasures{DecodeI32(bytes + kCounterRAt), DecodeI32(bytes + kCounterEAt),
                        DecodeU16(bytes + kFieldLAt), DecodeU16(bytes + kFieldUAt),
                        bytes[kFieldTAt]};
}

void EncodeHistoryRecord(const HistoryRecord& record, unsigned char* bytes) {
  std::memset(bytes, 0, kHistoryRecordSize);
  EncodeU16(record.Year, bytes + kYearAt);
  EncodeU16(record.Month, bytes + kMonthAt);
  EncodeU16(record.Day, bytes + kDayAt);
  EncodeU16(record.Hour, bytes + kHourAt);
  EncodeU16(record.Minute, bytes + kMinuteAt);
  EncodeU16(record.Second, bytes + kSecondAt);
  EncodeU16(record.Zone, bytes + kZoneAt);
  EncodeU16(record.Net, bytes + kNetAt);
  EncodeU16(record.Node, bytes + kNodeAt);
  EncodeU16(record.Point, bytes + kPointAt);
  EncodeText(record.FieldA, bytes + kFieldAAt);
  EncodeText(record.FieldC, bytes + kFieldCAt);
  bytes[kFieldTAt] = record.FieldT;
  EncodeU16(record.FieldL, bytes + kFieldLAt);
  EncodeI32(record.CounterR, bytes + kCounterRAt);
  EncodeI32(record.CounterE, bytes + kCounterEAt);
  EncodeU16(record.FieldU, bytes + kFieldUAt);
}

bool IsHistoryHeader(const unsigned char* bytes) {
  bool all_zero = true;
  for (std::size_t i = 0; i < kHistoryRecordSize && all_zero; ++i) all_zero = bytes[i] == 0;
  if (all_zero) return true;
  const unsigned month = DecodeU16(bytes + kMonthAt);
  const unsigned day = DecodeU16(bytes + kDayAt);
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && DecodeU16(bytes + kHourAt) <= 23 &&
         DecodeU16(bytes + kMinuteAt) <= 59 && DecodeU16(bytes + kSecondAt) <= 59;
}

Status CheckHistoryHeader(std::string_view path, bool* is_history) {
  *is_history = true;
  int fd = -1;
  Status status = OpenRegularForReading(HostPathOf(path), &fd);
  unsigned char bytes[kHistoryRecordSize] = {};
  std::size_t filled = 0;
  while (status.ok() && filled < sizeof(bytes)) {
    std::size_t got = 0;
    status =
        ReadFileAt(fd, bytes + filled, sizeof(bytes) - filled, static_cast<int64_t>(filled), &got);
    if (got == 0) break;
    filled += got;
  }
  CloseFile(fd);
  if (status.ok()) *is_history = IsHistoryHeader(bytes);
  return status;
}

Status OpenHistoryFile(std::string_view path) {
  CloseHistoryFile();
  if (g_blocks == nullptr) {
    g_blocks.reset(new (std::nothrow) unsigned char[2 * kBlockBytes]);
    if (g_blocks == nullptr) return Status::OutOfMemory("allocate");
    g_block = g_blocks.get();
    RoleScope role(&g_reading_ahead);
    g_next_block = g_blocks.get() + kBlockBytes;
  }
  Status status = OpenRegularForReading(HostPathOf(path), &g_history.fd);
  int64_t length = 0;
  if (status.ok()) status = FileLength(g_history.fd, &length);
  g_history.count =
      status.ok() && length > 0 ? length / static_cast<int64_t>(kHistoryRecordSize) : 0;
  return status;
}

int64_t ReadRecordsAt(int64_t first, int64_t count, unsigned char* block, Status* status) {
  *status = Status();
  if (g_history.fd < 0 || count <= 0) return 0;
  return ReadBlock(block, first, count, status);
}

Status HistoryReadStatus() { return g_history.status; }

int64_t RecordCount() { return g_history.count; }

int64_t RecordPosition() { return g_history.position; }

void SeekRecord(int64_t index) {
  g_history.position = index;
  if (!InBlock(index)) g_history.block_count = 0;
}

bool ReadRecord() {
  const bool read = g_history.fd >= 0 && (InBlock(g_history.position) || FillBlock());
  if (read) {
    std::size_t slot = static_cast<std::size_t>(g_history.position - g_history.block_first);
    DecodeInto(g_block + slot * kHistoryRecordSize, &CurrentRecord);
  }
  ++g_history.position;
  return read;
}

int64_t ReadRecordBytes(int64_t most, const unsigned char** bytes) {
  if (g_history.fd < 0 || most <= 0 || !(InBlock(g_history.position) || FillBlock())) return 0;
  const int64_t slot = g_history.position - g_history.block_first;
  const int64_t n = std::min(most, g_history.block_count - slot);
  *bytes = g_block + static_cast<std::size_t>(slot) * kHistoryRecordSize;
  g_history.position += n;
  return n;
}

void CloseHistoryFile() {
  StopWorker(&g_reader);
  CloseFile(g_history.fd);
  RoleScope role(&g_reading_ahead);  // no reader runs
  g_history = OpenHistory();
}

}  // namespace klov
