#include "hist/hist_totals.h"

#include <algorithm>
#include <cstring>

#include "import/text.h"

namespace klov {

namespace {

uint64_t Positive(int32_t counter) { return counter > 0 ? static_cast<uint64_t>(counter) : 0; }

uint64_t AddCapped(uint64_t sum, uint64_t more) {
  return sum > UINT64_MAX - more ? UINT64_MAX : sum + more;
}

// The group of an entry: its address, or the date of its day or month (day 0), as one
// number that orders as they do.
uint64_t GroupKey(TotalsGroup by, const HistoryRecord& e) {
  if (by == TotalsGroup::kHour) return e.Hour;
  if (by == TotalsGroup::kLink) {
    return uint64_t{e.Zone} << 48 | uint64_t{e.Net} << 32 | uint64_t{e.Node} << 16 | e.Point;
  }
  return DateKey(e.Year, e.Month, by == TotalsGroup::kDay ? e.Day : 0);
}

void StartOf(const HistoryRecord& e, uint16_t start[6]) {
  const uint16_t fields[6] = {e.Year, e.Month, e.Day, e.Hour, e.Minute, e.Second};
  std::memcpy(start, fields, sizeof(fields));
}

// The start fields compared as the records store them: year first, second last.
bool StartBefore(const uint16_t a[6], const uint16_t b[6]) {
  return std::lexicographical_compare(a, a + 6, b, b + 6);
}

// A slot of a table of 2^bits: the top bits of the key times 2^64 / phi, which every bit of
// the key reaches.
std::size_t SlotOf(uint64_t key, int bits) {
  return static_cast<std::size_t>((key * 0x9E3779B97F4A7C15u) >> (64 - bits));
}

}  // namespace

// ---- totals ----

TotalsTable::TotalsTable(TotalsGroup by) : by_(by), slots_(std::size_t{1} << slot_bits_, kNone) {
  // The hours are groups 0 to 23 from the start, so that a graph has every row.
  if (by_ == TotalsGroup::kHour) {
    for (uint32_t hour = 0; hour < kHoursOfTheDay; ++hour) Find(hour);
  }
}

// Open addressing with linear probing over a table kept at most half full.

uint32_t TotalsTable::Find(uint64_t key) {
  if (last_index_ != kNone && last_key_ == key) return last_index_;
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = SlotOf(key, slot_bits_);
  while (slots_[slot] != kNone) {
    if (At(slots_[slot]).key == key) {
      last_key_ = key;
      return last_index_ = slots_[slot];
    }
    slot = (slot + 1) & mask;
  }
  if ((count_ >> kChunkBits) == chunks_.size()) {
    chunks_.emplace_back(new Group[std::size_t{1} << kChunkBits]);
  }
  const uint32_t index = count_++;
  At(index).key = key;
  slots_[slot] = index;
  if (std::size_t{count_} * 2 > slots_.size()) Grow();
  last_key_ = key;
  return last_index_ = index;
}

void TotalsTable::Grow() {
  std::vector<uint32_t> bigger(slots_.size() * 2, kNone);
  ++slot_bits_;
  const std::size_t mask = bigger.size() - 1;
  for (uint32_t i = 0; i < count_; ++i) {
    std::size_t slot = SlotOf(At(i).key, slot_bits_);
    while (bigger[slot] != kNone) slot = (slot + 1) & mask;
    bigger[slot] = i;
  }
  slots_.swap(bigger);
}

void TotalsTable::Add(const HistoryRecord& entry) {
  if (by_ == TotalsGroup::kHour && entry.Hour >= kHoursOfTheDay) return;
  // An hour's group is its index.
  Group& g = At(by_ == TotalsGroup::kHour ? entry.Hour : Find(GroupKey(by_, entry)));
  g.seconds += entry.FieldL;
  g.received = AddCapped(g.received, Positive(entry.CounterR));
  g.sent = AddCapped(g.sent, Positive(entry.CounterE));
  if (g.sessions < UINT32_MAX) ++g.sessions;
  if (entry.FieldT == kFailedSessionMark && g.failed < UINT16_MAX) ++g.failed;
  if (by_ != TotalsGroup::kLink) return;
  uint16_t start[6];
  StartOf(entry, start);
  if (g.sessions == 1 || !StartBefore(start, g.start)) std::memcpy(g.start, start, sizeof(start));
  if (!entry.FieldA.View().empty()) g.name = entry.FieldA;
  if (!entry.FieldC.View().empty()) g.location = entry.FieldC;
}

namespace {

// A start as one number that orders as the fields do, where each field is within what a
// clock shows (month below 16, day and hour below 32, minute and second below 64); false
// for a start out of that range.
bool PackedStart(const uint16_t start[6], uint64_t* packed) {
  if (start[1] > 15 || start[2] > 31 || start[3] > 31 || start[4] > 63 || start[5] > 63) {
    return false;
  }
  *packed = uint64_t{start[0]} << 26 | uint64_t{start[1]} << 22 | uint64_t{start[2]} << 17 |
            uint64_t{start[3]} << 12 | uint64_t{start[4]} << 6 | start[5];
  return true;
}

}  // namespace

void TotalsTable::Add(const HistoryRecord* entries, std::size_t count) {
  if (by_ == TotalsGroup::kLink) {
    for (std::size_t start = 0; start < count; start += kBatch) {
      const std::size_t n = std::min(kBatch, count - start);
      std::size_t slots[kBatch];
      for (std::size_t i = 0; i < n; ++i) {
        slots[i] = SlotOf(GroupKey(by_, entries[start + i]), slot_bits_);
        __builtin_prefetch(&slots_[slots[i]]);
      }
      for (std::size_t i = 0; i < n; ++i) {
        if (slots_[slots[i]] != kNone) Prefetch(slots_[slots[i]]);
      }
      for (std::size_t i = 0; i < n; ++i) Add(entries[start + i]);
    }
    return;
  }
  for (std::size_t i = 0; i < count; ++i) Add(entries[i]);
}

std::vector<uint32_t> TotalsTable::Order(const TotalsOptions& options) {
  // The index has done its work; its memory goes to the sort.
  std::vector<uint32_t>().swap(slots_);
  last_index_ = kNone;
  std::vector<uint32_t> order;
  if (!options.has_top) {
    // A link's date is its latest start, a day's or a month's its key. The sort runs over
    // packed numbers beside the indices, not through the groups, which lie all over memory.
    struct Keyed {
      uint64_t date;
      uint32_t index;
    };
    std::vector<Keyed> keyed(count_);
    bool packed = true;
    for (uint32_t i = 0; i < count_ && packed; ++i) {
      keyed[i].index = i;
      keyed[i].date = At(i).key;
      if (by_ == TotalsGroup::kLink) packed = PackedStart(At(i).start, &keyed[i].date);
    }
    if (packed) {
      std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
        return a.date != b.date ? a.date < b.date : At(a.index).key < At(b.index).key;
      });
    } else {
      for (uint32_t i = 0; i < count_; ++i) keyed[i].index = i;
      std::sort(keyed.begin(), keyed.end(), [this](const Keyed& a, const Keyed& b) {
        const Group& x = At(a.index);
        const Group& y = At(b.index);
        if (StartBefore(x.start, y.start)) return true;
        if (StartBefore(y.start, x.start)) return false;
        return x.key < y.key;
      });
    }
    order.resize(count_);
    for (uint32_t i = 0; i < count_; ++i) order[i] = keyed[i].index;
    return order;
  }
  order.resize(count_);
  for (uint32_t i = 0; i < count_; ++i) order[i] = i;
  // By bytes, sessions or time a sum; by last a link's latest start, a day's, month's or
  // hour's key.
  const auto measure = [&options](const Group& g) -> uint64_t {
    switch (options.order) {
      case TotalsOrder::kBytes:
        return AddCapped(g.received, g.sent);
      case TotalsOrder::kSessions:
        return g.sessions;
      case TotalsOrder::kTime:
        return g.seconds;
      case TotalsOrder::kLast:
        break;
    }
    return g.key;
  };
  const bool by_start = options.order == TotalsOrder::kLast && by_ == TotalsGroup::kLink;
  const auto larger = [this, &measure, by_start](uint32_t a, uint32_t b) {
    const Group& x = At(a);
    const Group& y = At(b);
    if (by_start) {
      if (StartBefore(y.start, x.start)) return true;
      if (StartBefore(x.start, y.start)) return false;
    } else {
      const uint64_t mx = measure(x);
      const uint64_t my = measure(y);
      if (mx != my) return mx > my;
    }
    return x.key < y.key;
  };
  const std::size_t keep = std::min<std::size_t>(options.top, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(keep), order.end(),
                    larger);
  order.resize(keep);
  return order;
}

void TotalsTable::Prefetch(uint32_t i) const {
  const char* group = reinterpret_cast<const char*>(&At(i));
  __builtin_prefetch(group);
  __builtin_prefetch(group + sizeof(Group) - 1);
}

HistoryRecord TotalsTable::Entry(uint32_t i) const {
  const Group& g = At(i);
  HistoryRecord r;
  if (by_ == TotalsGroup::kLink) {
    r.Year = g.start[0];
    r.Month = g.start[1];
    r.Day = g.start[2];
    r.Hour = g.start[3];
    r.Minute = g.start[4];
    r.Second = g.start[5];
    r.Zone = static_cast<uint16_t>(g.key >> 48);
    r.Net = static_cast<uint16_t>(g.key >> 32);
    r.Node = static_cast<uint16_t>(g.key >> 16);
    r.Point = static_cast<uint16_t>(g.key);
    r.FieldA = g.name;
    r.FieldC = g.location;
  } else if (by_ == TotalsGroup::kHour) {
    r.Hour = static_cast<uint16_t>(g.key);
  } else {
    // DateKey's parts, back again; a month's day is 1.
    r.Year = static_cast<uint16_t>(g.key >> 32);
    r.Month = static_cast<uint16_t>(g.key >> 16);
    r.Day = by_ == TotalsGroup::kDay ? static_cast<uint16_t>(g.key) : 1;
  }
  r.FieldT = static_cast<uint8_t>(std::min<uint64_t>(g.failed, kMaxTotalFailed));
  r.FieldL = static_cast<uint16_t>(std::min(g.seconds, kMaxTotalSeconds));
  r.CounterR = static_cast<int32_t>(std::min(g.received, kMaxTotalBytes));
  r.CounterE = static_cast<int32_t>(std::min(g.sent, kMaxTotalBytes));
  r.FieldU = static_cast<uint16_t>(std::min<uint64_t>(g.sessions, kMaxTotalSessions));
  return r;
}

// ---- collapse ----

bool EntryCollapser::Add(const unsigned char* bytes, const HistoryRecord& entry,
                         unsigned char* done) {
  const int64_t start = EntryStartSeconds(entry);
  const bool joins = open_ && entry.Zone == run_.Zone && entry.Net == run_.Net &&
                     entry.Node == run_.Node && entry.Point == run_.Point &&
                     start >= first_start_ && start - first_start_ <= window_;
  if (joins) {
    ++count_;
    if (!entry.FieldA.View().empty()) run_.FieldA = entry.FieldA;
    if (!entry.FieldC.View().empty()) run_.FieldC = entry.FieldC;
    seconds_ += entry.FieldL;
    received_ = AddCapped(received_, Positive(entry.CounterR));
    sent_ = AddCapped(sent_, Positive(entry.CounterE));
    cost_ += entry.FieldU;
    return false;
  }
  const bool closed = open_;
  if (closed) Close(done);
  open_ = true;
  count_ = 1;
  first_start_ = start;
  run_ = entry;
  std::memcpy(first_bytes_, bytes, kHistoryRecordSize);
  seconds_ = entry.FieldL;
  received_ = Positive(entry.CounterR);
  sent_ = Positive(entry.CounterE);
  cost_ = entry.FieldU;
  return closed;
}

bool EntryCollapser::Finish(unsigned char* done) {
  if (!open_) return false;
  Close(done);
  open_ = false;
  return true;
}

void EntryCollapser::Close(unsigned char* done) const {
  if (count_ == 1) {
    std::memcpy(done, first_bytes_, kHistoryRecordSize);
    return;
  }
  HistoryRecord r = run_;
  r.FieldL = static_cast<uint16_t>(std::min(seconds_, kMaxTotalSeconds));
  r.CounterR = static_cast<int32_t>(std::min(received_, kMaxTotalBytes));
  r.CounterE = static_cast<int32_t>(std::min(sent_, kMaxTotalBytes));
  r.FieldU = static_cast<uint16_t>(std::min<uint64_t>(cost_, 65535));
  EncodeHistoryRecord(r, done);
}

}  // namespace klov
