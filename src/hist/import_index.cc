/*
 * Finds out whether OUT already has a session, and keeps other runs away from OUT meanwhile. Load
 * reads OUT once and makes one word of each entry; Holds searches the sorted words and reads the
 * candidates back from the file, so a shared hash alone never counts as a hit. The lock has to be
 * taken before Load, or another run could replace OUT after it was indexed.
 */
#include "hist/import_index.h"

#include <algorithm>
#include <cstring>

#include "hist/hist_io.h"
#include "import/formats.h"
#include "import/text.h"
#include "platform/files.h"

namespace klov {

namespace {

// How long --update waits for another run's lock on OUT.
constexpr int kLockWaitSeconds = 60;

// Each step can be undone (the multipliers are odd), so different inputs give different results.
// HashPart keeps only high bits, and the multiplications carry the low input bits up into them.
uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t HashOf(const EntryKey& k) {
  uint64_t a = 0, b = 0;
  for (int i = 0; i < 4; ++i) a = (a << 16) | k.fields[i];
  for (int i = 4; i < 8; ++i) b = (b << 16) | k.fields[i];
  // Without the cast to uint32_t, a negative received would be sign-extended over the upper 32
  // bits and wipe out fields 8 and 9.
  uint64_t c = (static_cast<uint64_t>(k.fields[8]) << 48) |
               (static_cast<uint64_t>(k.fields[9]) << 32) | static_cast<uint32_t>(k.received);
  return Mix(Mix(Mix(a) ^ b) ^ c) ^ Mix(static_cast<uint32_t>(k.sent));
}

}  // namespace

bool EntryKey::operator==(const EntryKey& o) const {
  return std::memcmp(fields, o.fields, sizeof(fields)) == 0 && received == o.received &&
         sent == o.sent;
}

EntryKey KeyOf(const unsigned char* record) {
  HistoryRecord r = DecodeHistoryRecord(record);
  return EntryKey{
      {r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Zone, r.Net, r.Node, r.Point},
      r.CounterR,
      r.CounterE};
}

std::size_t EntryKeyHash::operator()(const EntryKey& k) const {
  return static_cast<std::size_t>(HashOf(k));
}

int64_t EndOf(const unsigned char* record) {
  const HistoryRecord r = DecodeHistoryRecord(record);
  return EntryStartSeconds(r) + r.FieldL;
}

// ---- the lock ----

OutputLock::~OutputLock() { CloseFile(handle_); }

int OutputLock::Take(const std::string& out, std::FILE* err) {
  // A FIFO or a device has no entries to keep: refused before a lock file is made beside
  // it (ExistingEntries::Load looks again, at the file it reads).
  int probe = -1;
  // Only kNotRegular is settled here; a missing OUT goes on to the lock, and Load then takes it as
  // a new file.
  const Status probed = OpenOutputForReading(out, &probe);
  CloseFile(probe);
  if (probed.code() == StatusCode::kNotRegular) {
    HistSay(err, out + ": --update needs a regular file");
    return kHistBadInput;
  }
  // From the read of OUT to its rename no other run may do the same.
  const Status locked = LockOutput(out, kLockWaitSeconds, &handle_);
  if (!locked.ok()) {
    HistSay(err, locked.code() == StatusCode::kLocked ? out + " is locked by another run"
                                                      : CannotMessage("lock", out, locked));
    return kHistFileError;
  }
  return kHistOk;
}

// ---- the existing entries ----

ExistingEntries::~ExistingEntries() { CloseFile(fd_); }

// With index_bits_ at 10, 54 bits of hash remain. Load settles index_bits_ before it makes the
// first word.
uint64_t ExistingEntries::HashPart(uint64_t hash) const {
  return hash & ~((uint64_t{1} << index_bits_) - 1);
}

bool ExistingEntries::Holds(const unsigned char* record, Status* read_failed) const {
  if (words_.empty()) return false;
  const EntryKey key = KeyOf(record);
  const uint64_t part = HashPart(HashOf(key));
  // The low bits of part are zero, so lower_bound lands on the first word with that hash part;
  // different keys may share it, hence the walk.
  for (auto it = std::lower_bound(words_.begin(), words_.end(), part);
       it != words_.end() && HashPart(*it) == part; ++it) {
    const uint64_t index = (*it & ((uint64_t{1} << index_bits_) - 1)) + 1;
    unsigned char bytes[kHistoryRecordSize];
    *read_failed =
        ReadExactly(fd_, bytes, sizeof(bytes), static_cast<int64_t>(index * kHistoryRecordSize));
    // This false does not mean absent, so the caller must check *read_failed first.
    if (!read_failed->ok()) return false;
    if (KeyOf(bytes) == key) return true;
  }
  return false;
}

// An OUT that is not a regular file (a FIFO, a device) has no entries to keep and is
// refused before anything waits on it.
int ExistingEntries::Load(const std::string& path, const ImportArguments& a, std::FILE* err) {
  Status status = OpenOutputForReading(path, &fd_);
  if (status.code() == StatusCode::kNotFound) return kHistOk;  // no such file: a new one
  if (status.code() == StatusCode::kNotRegular) {
    HistSay(err, path + ": --update needs a regular file");
    return kHistBadInput;
  }
  int64_t length = 0;
  if (status.ok()) status = FileLength(fd_, &length);
  if (!status.ok()) {
    HistSay(err, CannotReadMessage(path, status));
    return kHistFileError;
  }
  // A length of 1030 is reported as 10 bytes at offset 1020.
  if (length % static_cast<int64_t>(kHistoryRecordSize) != 0) {
    HistSay(err, path + ": offset " + std::to_string(length - length % 102) +
                     ": a partial record of " + std::to_string(length % 102) +
                     " bytes at the end (history records are 102 bytes)");
    return kHistBadInput;
  }
  records_ = length / static_cast<int64_t>(kHistoryRecordSize);
  if (records_ == 0) return kHistOk;
  const uint64_t entries = static_cast<uint64_t>(records_ - 1);
  // With 25 entries and a keep of 10 this is 15; with fewer entries than keep it is entries, which
  // no index reaches, so has_oldest_kept_ stays false.
  const uint64_t first_kept = a.has_keep && entries >= a.keep ? entries - a.keep : entries;
  while (index_bits_ < 63 && (uint64_t{1} << index_bits_) < entries) ++index_bits_;
  words_.reserve(entries);
  std::vector<unsigned char> block(kCopyRecords * kHistoryRecordSize);
  for (int64_t at = 0; at < records_;) {
    const int64_t n = std::min<int64_t>(kCopyRecords, records_ - at);
    const std::size_t bytes = static_cast<std::size_t>(n) * kHistoryRecordSize;
    status = ReadExactly(fd_, block.data(), bytes, at * 102);
    if (!status.ok()) {
      HistSay(err, CannotReadMessage(path, status));
      return kHistFileError;
    }
    for (int64_t i = 0; i < n; ++i) {
      const unsigned char* record = block.data() + i * kHistoryRecordSize;
      const int64_t index = at + i;
      if (index == 0) {
        std::memcpy(header_, record, kHistoryRecordSize);
        continue;
      }
      // The index fits in the cleared bits: 1000 entries take 10 bits, for indexes 0 to 999.
      // Record 0 is not counted, so Holds adds 1 back.
      words_.push_back(HashPart(HashOf(KeyOf(record))) | static_cast<uint64_t>(index - 1));
      if (a.keep > 0 && static_cast<uint64_t>(index - 1) >= first_kept) {
        const int64_t end = EndOf(record);
        // Entries may stand in another order than their ends, so the minimum is sought: 500, 480
        // and 510 give 480.
        if (!has_oldest_kept_ || end < oldest_kept_end_) oldest_kept_end_ = end;
        has_oldest_kept_ = true;
      }
    }
    at += n;
  }
  std::sort(words_.begin(), words_.end());
  return kHistOk;
}

}  // namespace klov
