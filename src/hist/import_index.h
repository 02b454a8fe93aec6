// OUT under --update: the lock that keeps other runs away from it from its read to its
// rename, and the index of its existing entries, which a session already there is found in.
#ifndef KLOV_HIST_IMPORT_INDEX_H_
#define KLOV_HIST_IMPORT_INDEX_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bulletin/history.h"
#include "hist/import.h"
#include "platform/status.h"

namespace klov {

// Records read or written at once when entries are copied.
constexpr std::size_t kCopyRecords = 4096;

// What makes two entries the same session: the start, the address and the byte counts.
struct EntryKey {
  uint16_t fields[10];
  int32_t received;
  int32_t sent;
  bool operator==(const EntryKey& o) const;
};

EntryKey KeyOf(const unsigned char* record);

struct EntryKeyHash {
  std::size_t operator()(const EntryKey& k) const;
};

// The end of an entry: its start fields plus FieldL, as wall-clock seconds.
int64_t EndOf(const unsigned char* record);

// The lock on OUT.lock, held from the read of OUT to its rename and released when the run
// ends, after the rename: the next run reads what this one wrote.
class OutputLock {
 public:
  OutputLock() = default;
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;
  ~OutputLock();

  // Refuses an OUT that is not a regular file before a lock file is made beside it, then
  // waits for the lock; kHistOk, or the exit code with the message said on err.
  int Take(const std::string& out, std::FILE* err);
  int handle() const { return handle_; }

 private:
  int handle_ = -1;
};

// OUT's existing entries: one 64-bit word each, the key's hash in the high bits and the
// entry's index in the low ones, sorted; a hit is confirmed by reading the entry back. OUT
// stays open for that, and for the copy of its entries into the new file.
class ExistingEntries {
 public:
  ExistingEntries() = default;
  ExistingEntries(const ExistingEntries&) = delete;
  ExistingEntries& operator=(const ExistingEntries&) = delete;
  ~ExistingEntries();

  // Reads OUT's entries, opened by the walk that its lock and its write take; a missing or
  // empty OUT is a new file. kHistOk, or the exit code with the message said on err.
  int Load(const std::string& path, const ImportArguments& a, std::FILE* err);
  // Whether OUT holds the session of record; false with *read_failed when OUT cannot be read.
  bool Holds(const unsigned char* record, Status* read_failed) const;

  int handle() const { return fd_; }
  int64_t records() const { return records_; }  // record 0 included
  const unsigned char* header() const { return header_; }
  // Under --keep N, when OUT holds N entries or more: the earliest end among its last N, the
  // oldest entry kept. A session that ends at or before it is not added.
  bool has_oldest_kept() const { return has_oldest_kept_; }
  int64_t oldest_kept_end() const { return oldest_kept_end_; }

 private:
  uint64_t HashPart(uint64_t hash) const;

  int fd_ = -1;
  int64_t records_ = 0;
  unsigned char header_[kHistoryRecordSize] = {};
  unsigned index_bits_ = 1;
  std::vector<uint64_t> words_;
  bool has_oldest_kept_ = false;
  int64_t oldest_kept_end_ = 0;
};

}  // namespace klov

#endif  // KLOV_HIST_IMPORT_INDEX_H_
