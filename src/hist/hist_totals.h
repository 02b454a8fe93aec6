// klov-hist totals and filter --collapse: a history's entries summed into one entry per link,
// calendar day or month, or hour of the day, and a run of one link's polls folded into one entry.
// Both give histories that klov lists like any other; the fields of a totals entry are described in
// doc/history-format.md.
#ifndef KLOV_HIST_HIST_TOTALS_H_
#define KLOV_HIST_HIST_TOTALS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "base/bounded_text.h"
#include "bulletin/history.h"

namespace klov {

// FieldT of an entry that klov-hist import wrote for a failed session (0 for the others).
// A FrontDoor history has no such mark: its byte 89 belongs to the location's room.
constexpr uint8_t kFailedSessionMark = 1;

enum class TotalsGroup { kLink, kDay, kMonth, kHour };

// By hour there is a group for each hour of the day, whether or not a session started in it.
constexpr uint32_t kHoursOfTheDay = 24;
enum class TotalsOrder { kBytes, kSessions, kTime, kLast };

struct TotalsOptions {
  TotalsGroup by = TotalsGroup::kLink;
  bool has_top = false;
  uint32_t top = 0;
  TotalsOrder order = TotalsOrder::kBytes;
};

// The most that a totals entry holds in each field; a larger sum stays at the most.
constexpr uint64_t kMaxTotalSeconds = 65535;
constexpr uint64_t kMaxTotalBytes = 2147483647;
constexpr uint64_t kMaxTotalSessions = 65535;
constexpr uint64_t kMaxTotalFailed = 255;

// The groups of a totals run: memory grows with the number of groups (120 bytes each and a
// slot of the index), never with the number of entries.
class TotalsTable {
 public:
  explicit TotalsTable(TotalsGroup by);
  TotalsTable(const TotalsTable&) = delete;
  TotalsTable& operator=(const TotalsTable&) = delete;

  // Counts one entry into its group: a session, its seconds, the counters above 0, a failure
  // where FieldT holds kFailedSessionMark; by link also its start (the latest one stays) and
  // its texts (the last non-empty ones stay). By hour, the hour its start shows as stored (a
  // wall clock's); an entry whose Hour is no hour of the day (24 or above) counts in none.
  void Add(const HistoryRecord& entry);
  // The same for count entries in turn. A table of many links lies all over memory: the
  // slots and groups of the whole batch are fetched ahead, so that their waits overlap.
  void Add(const HistoryRecord* entries, std::size_t count);
  static constexpr std::size_t kBatch = 32;

  std::size_t size() const { return count_; }
  // The groups in the order of their entries' dates, ties by group key (the address, or the
  // date); with options.top, only that many of the largest by options.order, largest first,
  // ties by group key. Ends the adding: Add is not called after it.
  std::vector<uint32_t> Order(const TotalsOptions& options);
  // Fetches group i into the cache ahead of its Entry.
  void Prefetch(uint32_t i) const;
  // The entry of group i (an index that Order gives), with its sums saturated. By hour it
  // shows only its hour: the caller dates it.
  HistoryRecord Entry(uint32_t i) const;

 private:
  struct Group {
    uint64_t key = 0;
    uint64_t seconds = 0;
    uint64_t received = 0;
    uint64_t sent = 0;
    uint32_t sessions = 0;
    uint16_t failed = 0;
    uint16_t start[6] = {};  // year, month, day, hour, minute, second
    BoundedText<30> name;
    BoundedText<37> location;
  };
  static constexpr uint32_t kChunkBits = 12;  // groups are kept in chunks of 4096
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  Group& At(uint32_t i) const { return chunks_[i >> kChunkBits][i & ((1u << kChunkBits) - 1)]; }
  uint32_t Find(uint64_t key);
  void Grow();

  TotalsGroup by_;
  std::vector<std::unique_ptr<Group[]>> chunks_;
  int slot_bits_ = 10;           // slots_ holds 2^slot_bits_
  std::vector<uint32_t> slots_;  // open addressing: group indices, kNone where free
  uint32_t count_ = 0;
  uint64_t last_key_ = 0;  // the group of the entry before, which the next one often shares
  uint32_t last_index_ = kNone;
};

// Folds runs of consecutive entries of one address whose starts lie within a window of the
// run's first start (0 to window seconds after it) into one entry: the first start, the
// last non-empty name and location, and the seconds, counters above 0 and cost summed
// (saturated as in a totals entry); FieldT is the first entry's. A run of one entry keeps
// its bytes as they stand.
class EntryCollapser {
 public:
  explicit EntryCollapser(uint32_t minutes) : window_(int64_t{minutes} * 60) {}
  // Takes the next entry (its bytes and their decoding). When it opens a new run and a run
  // was open, that run's entry is put into done and true is returned.
  bool Add(const unsigned char* bytes, const HistoryRecord& entry, unsigned char* done);
  // The entry of the open run into done; false when there is none.
  bool Finish(unsigned char* done);

 private:
  void Close(unsigned char* done) const;

  int64_t window_;
  bool open_ = false;
  uint64_t count_ = 0;
  int64_t first_start_ = 0;
  HistoryRecord run_;
  unsigned char first_bytes_[kHistoryRecordSize] = {};
  uint64_t seconds_ = 0;
  uint64_t received_ = 0;
  uint64_t sent_ = 0;
  uint64_t cost_ = 0;
};

}  // namespace klov

#endif  // KLOV_HIST_HIST_TOTALS_H_
