#include "bulletin/bulletin_file.h"

#include <cstring>

#include "platform/process.h"

namespace klov {

namespace {

// The bulletin being written, dropped if the process ends before it is complete.
BulletinFile* g_pending = nullptr;

void AbandonPending() {
  if (g_pending != nullptr) AbandonBulletinFile(g_pending);
}

void Flush(BulletinFile* file) {
  if (file->used > 0 && !file->failed) {
    file->failed = !WriteOutput(&file->output, file->buffer, file->used);
  }
  file->used = 0;
}

}  // namespace

bool CreateBulletinFile(BulletinFile* file, std::string_view path) {
  file->used = 0;
  file->failed = false;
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
  if (sizeof(file->buffer) - file->used < kBulletinLineRoom) Flush(file);
  return file->buffer + file->used;
}

void CommitBulletinLine(BulletinFile* file, std::size_t length) {
  char* end = file->buffer + file->used + length;
  end[0] = '\r';
  end[1] = '\n';
  file->used += length + 2;
}

bool CloseBulletinFile(BulletinFile* file) {
  if (!file->open) return false;
  Flush(file);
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
  if (file->open) AbandonOutput(&file->output);
  file->open = false;
  if (g_pending == file) g_pending = nullptr;
}

}  // namespace klov
