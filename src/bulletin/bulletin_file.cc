#include "bulletin/bulletin_file.h"

#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/process.h"

namespace klov {

namespace {

// The bulletin being written, dropped if the process ends before it is complete.
BulletinFile* g_pending = nullptr;

void AbandonPending() {
  if (g_pending != nullptr) AbandonBulletinFile(g_pending);
}

// The background writer. The main thread hands it one full block at a time and waits for
// it to be idle before it hands over the next, before it reads the file's failed flag, and
// before the file is closed.
struct BlockWriter {
  std::thread thread;
  bool running = false;
  std::mutex mutex;
  std::condition_variable changed;
  BulletinFile* file = nullptr;
  const char* block = nullptr;  // the block to write; nullptr while idle
  std::size_t size = 0;
  int64_t written = 0;  // bytes of the file written so far
  bool stop = false;
};

BlockWriter g_writer;

void WriteBlocks() {
  std::unique_lock<std::mutex> lock(g_writer.mutex);
  for (;;) {
    g_writer.changed.wait(lock, [] { return g_writer.block != nullptr || g_writer.stop; });
    if (g_writer.block == nullptr) return;
    BulletinFile* file = g_writer.file;
    const char* block = g_writer.block;
    const std::size_t size = g_writer.size;
    const int64_t offset = g_writer.written;
    lock.unlock();
    const bool ok = WriteOutput(&file->output, block, size);
    if (ok) StartWriteback(&file->output, offset, size);
    lock.lock();
    g_writer.written += static_cast<int64_t>(size);
    if (!ok) file->failed = true;
    g_writer.block = nullptr;
    g_writer.changed.notify_all();
  }
}

void WaitForWriter() {
  std::unique_lock<std::mutex> lock(g_writer.mutex);
  g_writer.changed.wait(lock, [] { return g_writer.block == nullptr; });
}

void StopWriter() {
  if (!g_writer.running) return;
  {
    std::unique_lock<std::mutex> lock(g_writer.mutex);
    g_writer.changed.wait(lock, [] { return g_writer.block == nullptr; });
    g_writer.stop = true;
    g_writer.changed.notify_all();
  }
  g_writer.thread.join();
  g_writer.running = false;
  g_writer.stop = false;
  g_writer.file = nullptr;
}

// Writes the filled block: by the background writer when it runs (starting it for the
// first full block), else here. Then the other block fills.
void Flush(BulletinFile* file, bool full) {
  if (g_writer.running) WaitForWriter();  // the other block is free, failed is current
  if (file->used > 0 && !file->failed) {
    if (!g_writer.running && full) {
      g_writer.file = file;
      g_writer.written = 0;
      g_writer.running = StartBackgroundThread(WriteBlocks, &g_writer.thread);
    }
    if (g_writer.running) {
      std::lock_guard<std::mutex> lock(g_writer.mutex);
      g_writer.block = file->block;
      g_writer.size = file->used;
      g_writer.changed.notify_all();
      file->block = file->block == file->blocks[0] ? file->blocks[1] : file->blocks[0];
    } else {
      file->failed = !WriteOutput(&file->output, file->block, file->used);
    }
  }
  file->used = 0;
}

}  // namespace

bool CreateBulletinFile(BulletinFile* file, std::string_view path) {
  file->used = 0;
  file->failed = false;
  file->block = file->blocks[0];
  file->open = CreateOutput(path, &file->output);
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
  StopWriter();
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
  StopWriter();
  if (file->open) AbandonOutput(&file->output);
  file->open = false;
  if (g_pending == file) g_pending = nullptr;
}

}  // namespace klov
