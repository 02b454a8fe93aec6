/*
 * Writes the output in one of two ways, and spools new entries in a scratch file. Emit and Close
 * work on the caller's thread, with a stream or the file from Create. StartBehind, Add and
 * FinishBehind, in that order, gather entries into blocks for a writer's thread. KeepRing needs
 * its Puts done before its reads, since both move the same file position.
 */
#include "hist/import_sink.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "bulletin/history.h"
#include "hist/hist_io.h"
#include "hist/import_index.h"
#include "import/stream.h"
#include "platform/streams.h"

namespace klov {

namespace {

// The bytes are little-endian: E8 07 is 2024. Arrays compare element by element from the year
// down, so 2024-01-31 comes before 2024-02-01.
std::array<uint16_t, 6> StartOf(const unsigned char* r) {
  std::array<uint16_t, 6> start;
  for (int f = 0; f < 6; ++f) start[f] = static_cast<uint16_t>(r[2 * f] | (r[2 * f + 1] << 8));
  return start;
}

}  // namespace

bool EarlierStart(const unsigned char* entry, const unsigned char* header) {
  return StartOf(entry) < StartOf(header);
}

// ---- the sink ----

ImportSink::~ImportSink() {
  if (behind_) (void)StopBlockWriter();  // the file is the writer's until then
  if (open_) AbandonOutput(&file_);      // nothing once it is finished
}

Status ImportSink::Create(const std::string& path) {
  path_ = path;
  const Status created = CreateOutput(path, &file_);
  open_ = created.ok();
  return created;
}

void ImportSink::Guard(int lock, int read) {
  file_.guard_lock = lock;
  file_.guard_read = read;
  file_.guard_target = true;
}

void ImportSink::Emit(const void* bytes, std::size_t count) {
  // After a failure nothing more is written, which keeps status_ at the first error and puts no
  // later bytes after a gap.
  if (!status_.ok() || count == 0) return;
  if (stream_ != nullptr) {
    status_ = WriteStream(stream_, bytes, count);
  } else {
    status_ = WriteOutput(&file_, bytes, count);
  }
}

Status ImportSink::StartBehind() {
  const unsigned char header[kHistoryRecordSize] = {};
  Emit(header, sizeof(header));  // record 0 comes last
  if (!status_.ok()) return status_;
  // From here the file is the thread's, so the room for record 0 had to be written first; entries
  // then begin at offset 102.
  StartBlockWriter(&file_);
  behind_ = true;
  // The job may read path_ from another thread, so path_ must not change until FinishBehind has
  // waited for it.
  if (file_.replaces && !StartWorkerWith(&forget_, ForgetReplaced, this)) ForgetReplaced(this);
  return status_;
}

void ImportSink::ForgetReplaced(void* sink) {
  // Only a large file is worth it.
  constexpr int64_t kWorthForgetting = int64_t{1} << 24;
  const std::string& path = static_cast<ImportSink*>(sink)->path_;
  int fd = -1;
  int64_t length = 0;
  // A failure here is not reported: it concerns only the cache, not the output.
  if (OpenOutputForReading(path, &fd).ok() && FileLength(fd, &length).ok() &&
      length >= kWorthForgetting) {
    ForgetCached(fd);
  }
  CloseFile(fd);
}

// The staged entries onto the block. The block is filled in whole stages, so each copy
// starts on a cache line.
void ImportSink::MoveStaged() {
  const std::size_t at = pending_.size();
  const std::size_t bytes = staged_ * kHistoryRecordSize;
  pending_.reserve(kCopyRecords * kHistoryRecordSize);  // a block's room, kept from then on
  pending_.resize(at + bytes);
  CopyForHandover(pending_.data() + at, stage_, bytes);
  FinishHandover();
  staged_ = 0;
}

Status ImportSink::Add(const unsigned char* record) {
  std::memcpy(stage_ + staged_ * kHistoryRecordSize, record, kHistoryRecordSize);
  if (++staged_ < kStaged) return status_;
  MoveStaged();
  // Looked at once per 64 entries; 64 full stages make exactly the 4096 records of a block.
  if (pending_.size() >= kCopyRecords * kHistoryRecordSize) status_ = HandOverBlock(&pending_);
  return status_;
}

Status ImportSink::FinishBehind(const unsigned char* header) {
  MoveStaged();
  FinishWorkerJobs(&forget_);  // done before the rename, whose file it looks at
  StopWorker(&forget_);
  status_ = HandOverBlock(&pending_);  // the last block, then the writes' result
  // The thread must have stopped before record 0 is written at offset 0 below. If a step before
  // FinishOutput fails, open_ stays true and the destructor abandons the file.
  const Status written = StopBlockWriter();
  behind_ = false;
  if (status_.ok()) status_ = written;
  if (status_.ok()) status_ = WriteOutputAt(&file_, header, kHistoryRecordSize, 0);
  if (status_.ok()) {
    open_ = false;  // finished, or abandoned by the failure
    status_ = FinishOutput(&file_);
  }
  return status_;
}

void ImportSink::Close(bool keep) {
  if (stream_ != nullptr) {
    if (status_.ok()) status_ = FlushStream(stream_);
  } else if (!keep || !status_.ok()) {
    AbandonOutput(&file_);
  } else {
    status_ = FinishOutput(&file_);
  }
  open_ = false;
}

// ---- the --keep ring ----

Status KeepRing::Create(uint64_t slots) {
  slots_ = slots;
  std::FILE* scratch = nullptr;
  const Status created = CreateScratchFile(&scratch);
  file_.reset(scratch);
  return created;
}

bool KeepRing::Put(const unsigned char* record, Status* failed) {
  const uint64_t index = static_cast<uint64_t>(count_);
  if (slots_ > 0) {
    const uint64_t slot = index % slots_;
    // Only the first lap makes the file grow, so only it is held against the limit; later laps
    // overwrite old slots.
    if (index < slots_ && (slot + 1) * kHistoryRecordSize > ScratchLimit()) {
      too_large_ = true;
      return false;
    }
    // Writes follow one another, so a seek is needed only at the wrap: with 3 slots, entry 3 goes
    // back to slot 0.
    if (slot == 0 && index > 0) *failed = SeekStream(file_.get(), 0);
    if (failed->ok()) *failed = WriteStream(file_.get(), record, kHistoryRecordSize);
    if (!failed->ok()) return false;
  }
  ++count_;
  return true;
}

Status KeepRing::Flush() { return FlushStream(file_.get()); }

Status KeepRing::Read(int64_t first, int64_t n, unsigned char* records) {
  while (n > 0) {
    const uint64_t slot = static_cast<uint64_t>(first) % slots_;
    // A range that passes the last slot takes more than one read: with 3 slots and 5 entries,
    // entries 2 to 4 are slot 2, then slots 0 and 1.
    const int64_t run =
        static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(n), slots_ - slot));
    const std::size_t bytes = static_cast<std::size_t>(run) * kHistoryRecordSize;
    Status status = SeekStream(file_.get(), static_cast<int64_t>(slot * kHistoryRecordSize));
    std::size_t got = 0;
    if (status.ok()) status = ReadStream(file_.get(), records, bytes, &got);
    if (status.ok() && got != bytes) status = Status::Of(StatusCode::kEndedEarly, "read");
    if (!status.ok()) return status;
    records += bytes;
    first += run;
    n -= run;
  }
  return Status();
}

Status KeepRing::EarliestStart(int64_t first, unsigned char* header) {
  std::memset(header, 0, kHistoryRecordSize);
  if (first >= count_) return Status();
  std::vector<unsigned char> block(kCopyRecords * kHistoryRecordSize);
  for (int64_t at = first; at < count_;) {
    const int64_t n = std::min<int64_t>(kCopyRecords, count_ - at);
    const Status status = Read(at, n, block.data());
    if (!status.ok()) return status;
    for (int64_t i = 0; i < n; ++i) {
      const unsigned char* record = block.data() + i * kHistoryRecordSize;
      // The first entry is copied whatever its start, since the zeroed header would count as
      // earlier than any real date. Only 12 bytes are set; the other 90 stay zero.
      if (at + i == first || EarlierStart(record, header)) std::memcpy(header, record, 12);
    }
    at += n;
  }
  return Status();
}

}  // namespace klov
