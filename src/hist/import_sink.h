// Where an import run's entries go: the sink (OUT, written beside its target and renamed
// over it, or standard output), and the --keep ring, the scratch file that holds the new
// entries until OUT is written. Each releases what it holds when the run ends.
#ifndef KLOV_HIST_IMPORT_SINK_H_
#define KLOV_HIST_IMPORT_SINK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bulletin/history.h"
#include "platform/files.h"
#include "platform/handover.h"
#include "platform/status.h"
#include "platform/worker.h"

namespace klov {

// Whether the entry started before the time in the first 12 bytes of record 0; years and
// months may take the whole 16 bits, so fields are compared one by one.
bool EarlierStart(const unsigned char* entry, const unsigned char* header);

class ImportSink {
 public:
  ImportSink() = default;
  ImportSink(const ImportSink&) = delete;
  ImportSink& operator=(const ImportSink&) = delete;
  // Stops a writer behind, abandons a file that was not finished.
  ~ImportSink();

  // OUT's file, written beside it.
  Status Create(const std::string& path);
  // Replaces OUT only while the lock is the lock file, and only the file read.
  void Guard(int lock, int read);
  void UseStream(std::FILE* stream) { stream_ = stream; }
  bool open() const { return open_; }
  // Whether the file is written in place (a device), so that record 0 cannot wait for the end.
  bool direct() const { return file_.kind == OutputKind::kDirect; }

  // Writing behind, for a new file: the room of record 0 written, the entries handed to
  // StartBlockWriter's thread a block at a time, record 0 filled in at the end.
  Status StartBehind();
  Status Add(const unsigned char* record);
  Status FinishBehind(const unsigned char* header);

  // Written by the caller: bytes after a failed write are dropped, status() holds the first
  // failure. Close flushes the stream, or puts the file in place when keep is true and no
  // write failed, else abandons it; status() then holds the result.
  void Emit(const void* bytes, std::size_t count);
  void Close(bool keep);
  const Status& status() const { return status_; }

 private:
  std::FILE* stream_ = nullptr;
  OutputFile file_;
  bool open_ = false;    // created, not finished or abandoned yet
  bool behind_ = false;  // the file is StartBlockWriter's thread's until it stops
  Status status_;        // the first write that failed
  // Entries gathered into one block for the writer's thread: a few at a time in the stage,
  // then copied on together (CopyForHandover).
  HandoverBytes pending_;
  static constexpr std::size_t kStaged = 64;  // 64 entries fill 102 whole cache lines
  alignas(kHandoverAlign) unsigned char stage_[kStaged * kHistoryRecordSize] = {};
  std::size_t staged_ = 0;
  void MoveStaged();
  // The file that the output replaces, whose pages are dropped from the memory cache while
  // the entries are written (the rename then has less to free, at the end of the run).
  std::string path_;
  Worker forget_;
  static void ForgetReplaced(void* sink);
};

// The new entries, held in a scratch file until OUT is written: all of them, or under --keep
// only the newest that can stay, in a ring of that many slots (entry i in slot i % slots), so
// that the file holds no more than the output needs, and never more than ScratchLimit().
class KeepRing {
 public:
  // The scratch file, with slots entries at most (UINT64_MAX: every entry).
  Status Create(uint64_t slots);
  // Appends the entry; false when the write fails (*failed) or the file would grow past the
  // limit (too_large()).
  bool Put(const unsigned char* record, Status* failed);
  bool too_large() const { return too_large_; }
  int64_t count() const { return count_; }
  Status Flush();
  // Closes the scratch file at once.
  void Close() { file_.reset(); }
  // Reads the entries first to first + n - 1, which are among the newest `slots` spooled.
  Status Read(int64_t first, int64_t n, unsigned char* records);
  // Record 0 of a new file: the earliest start among the spooled entries from first on; 102
  // zero bytes when there is none.
  Status EarliestStart(int64_t first, unsigned char* header);

 private:
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file_{nullptr, std::fclose};
  uint64_t slots_ = UINT64_MAX;
  int64_t count_ = 0;       // the entries spooled
  bool too_large_ = false;  // the next entry would take the file past ScratchLimit()
};

}  // namespace klov

#endif  // KLOV_HIST_IMPORT_SINK_H_
