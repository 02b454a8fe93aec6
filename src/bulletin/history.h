// The FrontDoor history file: fixed 102-byte little-endian records (layout in
// doc/history-format.md), the one record buffer CurrentRecord, the listing values that the
// template codes show, and the read-only record access of the bulletin compiler.
#ifndef KLOV_BULLETIN_HISTORY_H_
#define KLOV_BULLETIN_HISTORY_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bounded_text.h"
#include "platform/status.h"

namespace klov {

constexpr std::size_t kHistoryRecordSize = 102;
// The most records read ahead in one block: a long listing costs one read per block, not
// one per record, and while it reads in order the next block is read by a background
// thread.
constexpr int64_t kHistoryReadAhead = 5120;

struct HistoryRecord {
  uint16_t Year = 0;
  uint16_t Month = 0;
  uint16_t Day = 0;
  uint16_t Hour = 0;
  uint16_t Minute = 0;
  uint16_t Second = 0;
  uint16_t Zone = 0;
  uint16_t Net = 0;
  uint16_t Node = 0;
  uint16_t Point = 0;
  BoundedText<30> FieldA;  // length byte clamped to the room of 30
  BoundedText<37> FieldC;  // length byte clamped to the room of 37
  uint8_t FieldT = 0;
  uint16_t FieldL = 0;
  int32_t CounterR = 0;
  int32_t CounterE = 0;
  uint16_t FieldU = 0;
};

// Decodes one record from its 102 bytes. A text's length byte above its room yields the
// whole room; bytes behind the text are ignored.
HistoryRecord DecodeHistoryRecord(const unsigned char* bytes);
// The same into a record of the caller's, and only the two counters.
void DecodeHistoryRecord(const unsigned char* bytes, HistoryRecord* record);
void DecodeCounters(const unsigned char* bytes, int32_t* counter_r, int32_t* counter_e);
// Only the numbers that bars measure, for a pass over many records that needs no more.
struct RecordMeasures {
  int32_t CounterR;
  int32_t CounterE;
  uint16_t FieldL;
  uint16_t FieldU;
  uint8_t FieldT;
};
RecordMeasures DecodeMeasures(const unsigned char* bytes);
// Encodes a record into 102 bytes: each text's length byte, its characters, zeros behind.
void EncodeHistoryRecord(const HistoryRecord& record, unsigned char* bytes);

// The fields that bar codes measure (bulletin/bar.h).
constexpr std::size_t kBarFieldCount = 6;

// The values the listing keeps beside CurrentRecord. The totals are 64-bit so that a long
// listing never wraps into a negative sum.
struct ListingValues {
  int64_t TotalR = 0;
  int64_t TotalE = 0;
  int64_t RecordNumber = 0;
  DateText FirstDate;
  DateText FirstTime;
  // The largest value of each bar field (CounterR, CounterE, their sum, FieldL, FieldU,
  // FieldT) among the listed entries, found before the entries are listed when a definition
  // draws a bar. All 0 while the opening and closing lines are expanded: no bar is drawn there.
  int64_t BarLargest[kBarFieldCount] = {};
};

extern HistoryRecord CurrentRecord;
extern ListingValues Listing;

// True when the 102 bytes of record 0 can be the mailer's own header record: all zero
// bytes, or a Month of 1 to 12, a Day of 1 to 31, an Hour of 0 to 23 and a Minute and
// Second of 0 to 59. A text, a password file or a program fails it at once.
bool IsHistoryHeader(const unsigned char* bytes);
// Reads the first record of the file (as far as the file goes, zeros behind a short one)
// and tells whether it is a header record by IsHistoryHeader. The file opens as
// OpenHistoryFile opens it; it is closed again.
Status CheckHistoryHeader(std::string_view path, bool* is_history);

// HistoryFile: opened read-only. A failed open leaves a file of no records and says why:
// the caller tells a file that is not there from one that could not be opened.
Status OpenHistoryFile(std::string_view path);
// The number of whole records (a trailing partial record is not counted).
int64_t RecordCount();
// The index of the record that the next ReadRecord fetches.
int64_t RecordPosition();
void SeekRecord(int64_t index);
// Reads the record at the current position into CurrentRecord and advances by one.
// Callers read only below RecordCount(). False when the record could not be read whole (the
// file has shrunk since it was opened, a read failed, or a break came): CurrentRecord is
// then as it was, and the caller reads no further.
bool ReadRecord();
// The bytes of up to most records from the current position on, as the file holds them, for
// a caller that decodes them itself: sets *bytes and returns how many whole records it gets
// (0 when none could be read) and advances past them. The bytes stay as they are until the
// next call that reads, seeks or closes.
int64_t ReadRecordBytes(int64_t most, const unsigned char** bytes);
// Reads up to count records from index first into block (room for count records) without
// moving the position or touching the history's own buffer: threads may read shares of the
// file side by side while the main thread waits. Returns the whole records read (fewer when
// the file has shrunk), with the failure of a read in *status.
int64_t ReadRecordsAt(int64_t first, int64_t count, unsigned char* block, Status* status);
// Why the records ended early: the failure of a read (ok when the file ended, or shrank).
Status HistoryReadStatus();
void CloseHistoryFile();

}  // namespace klov

#endif  // KLOV_BULLETIN_HISTORY_H_
