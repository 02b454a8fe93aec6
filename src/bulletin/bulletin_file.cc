#include "bulletin/bulletin_file.h"

#include <cstdint>
#include <cstring>

#include "console/dos_path.h"
#include "platform/process.h"
#include "platform/worker.h"

namespace klov {

namespace {

// The bulletin being written, dropped if the process ends before it is complete.
BulletinFile* g_pending = nullptr;

void AbandonPending() {
  if (g_pending != nullptr) AbandonBulletinFile(g_pending);
}

// The block that the background writer writes, and how much of the file it has written.
// The main thread sets them while the writer is idle and reads them (and the file's failed
// flag) only after waiting for it.
struct BlockWrite {
  BulletinFile* file = nullptr;
  const char* block = nullptr;
  std::size_t size = 0;
  int64_t written = 0;
};

BlockWrite g_write;
Worker g_writer;

void WriteBlock() {
  BulletinFile* file = g_write.file;
  if (!WriteOutput(&file->output, g_write.block, g_write.size)) {
    file->failed = true;
    return;
  }
  StartWriteback(&file->output, g_write.written, g_write.size);
  g_write.written += static_cast<int64_t>(g_write.size);
}

// Writes the filled block: by the background writer when it runs (starting it for the
// first full block), else here. Then the other block fills.
// After a break while the writer was busy, the bulletin counts as failed: the block it
// writes stays its own, and the run ends on the break.
void Flush(BulletinFile* file, bool full) {
  // The other block is free again, and failed is current.
  if (!WaitForWorker(&g_writer)) file->failed = true;
  if (file->used > 0 && !file->failed) {
    if (g_writer.running || (full && StartWorker(&g_writer))) {
      g_write.block = file->block;
      g_write.size = file->used;
      SubmitJob(&g_writer, WriteBlock);
      file->block = file->block == file->blocks[0] ? file->blocks[1] : file->blocks[0];
    } else {
      file->failed = !WriteOutput(&file->output, file->block, file->used);
    }
  }
  file->used = 0;
}

}  // namespace

bool CreateBulletinFile(BulletinFile* file, std::string_view path) {
  StopWorker(&g_writer);  // nothing may still be writing for an earlier bulletin
  file->used = 0;
  file->failed = false;
  file->block = file->blocks[0];
  g_write = BlockWrite{file, nullptr, 0, 0};
  file->open = CreateOutput(HostPathOf(path), &file->output);
  if (file->open) {
    g_pending = file;
    AddCleanupHook(AbandonPending);
  }
  return file->open;
}

void WriteBulletinLine(BulletinFile* file, const Text& text) {
  if (!file->open) return;
  char* line = ReserveBulletinLine(file);
  std::memcpy(line, text.Data(), text.Length());
  CommitBulletinLine(file, text.Length());
}

char* ReserveBulletinLine(BulletinFile* file) {
  if (kBulletinBlockSize - file->used < kBulletinLineRoom) Flush(file, true);
  return file->block + file->used;
}

void CommitBulletinLine(BulletinFile* file, std::size_t length) {
  char* end = file->block + file->used + length;
  end[0] = '\r';
  end[1] = '\n';
  file->used += length + 2;
}

bool CloseBulletinFile(BulletinFile* file) {
  if (!file->open) return false;
  Flush(file, false);
  StopWorker(&g_writer);
  file->open = false;
  g_pending = nullptr;
  RemoveCleanupHook(AbandonPending);
  if (file->failed) {
    AbandonOutput(&file->output);
    return false;
  }
  return FinishOutput(&file->output);
}

void AbandonBulletinFile(BulletinFile* file) {
  StopWorker(&g_writer);
  if (file->open) AbandonOutput(&file->output);
  file->open = false;
  if (g_pending == file) g_pending = nullptr;
}

}  // namespace klov
