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

// What the background writer writes (a filled block, or pieces held by the caller), and how
// much of the file it has written. The main thread sets them while the writer is idle and
// reads them (and the file's failed flag) only after waiting for it.
struct BlockWrite {
  BulletinFile* file = nullptr;
  BulletinPiece pieces[kMostBulletinPieces + 1];
  int piece_count = 0;
  int64_t written = 0;
};

BlockWrite g_write;
Worker g_writer;

// What is written is sent on its way to disk by a thread of its own, so that the writer goes
// straight on to the next block: the main thread hands it each stretch the writer has
// finished. The range is set while the sender is idle.
struct Writeback {
  int64_t sent = 0;  // the bytes before it were handed on
  int64_t offset = 0;
  std::size_t size = 0;
};

Writeback g_writeback;
Worker g_sender;

void SendBlock() { StartWriteback(&g_write.file->output, g_writeback.offset, g_writeback.size); }

// Sends what the writer has written since the last time (called on the main thread with the
// writer idle), by the sender while it runs, else here.
void SendWritten() {
  if (g_write.written <= g_writeback.sent || g_write.file->failed) return;
  if (!WaitForWorker(&g_sender)) return;  // a break: the run ends without it
  g_writeback.offset = g_writeback.sent;
  g_writeback.size = static_cast<std::size_t>(g_write.written - g_writeback.sent);
  g_writeback.sent = g_write.written;
  if (g_sender.running) {
    SubmitJob(&g_sender, SendBlock);
  } else {
    SendBlock();
  }
}

// Starts the writer, and the sender beside it; false when the writer cannot start.
bool StartWriter() {
  if (g_writer.running) return true;
  StartWorker(&g_sender);
  return StartWorker(&g_writer);
}

void StopWriter() {
  StopWorker(&g_writer);
  StopWorker(&g_sender);
}

// Writes the pieces in order; false on a failed write.
bool WritePieces(const BulletinPiece* pieces, int count) {
  BulletinFile* file = g_write.file;
  for (int i = 0; i < count; ++i) {
    if (!WriteOutput(&file->output, pieces[i].bytes, pieces[i].size)) return false;
    g_write.written += static_cast<int64_t>(pieces[i].size);
  }
  return true;
}

void WriteBlock() {
  if (!WritePieces(g_write.pieces, g_write.piece_count)) g_write.file->failed = true;
}

// Writes the filled block: by the background writer when it runs (starting it for the
// first full block), else here. Then the other block fills.
// After a break while the writer was busy, the bulletin counts as failed: the block it
// writes stays its own, and the run ends on the break.
void Flush(BulletinFile* file, bool full) {
  // The other block is free again, and failed is current.
  if (!WaitForWorker(&g_writer)) file->failed = true;
  SendWritten();
  if (file->used > 0 && !file->failed) {
    if (g_writer.running || (full && StartWriter())) {
      g_write.pieces[0] = BulletinPiece{file->block, file->used};
      g_write.piece_count = 1;
      SubmitJob(&g_writer, WriteBlock);
      file->block = file->block == file->blocks[0] ? file->blocks[1] : file->blocks[0];
    } else {
      BulletinPiece piece{file->block, file->used};
      file->failed = !WritePieces(&piece, 1);
    }
  }
  file->used = 0;
}

}  // namespace

bool CreateBulletinFile(BulletinFile* file, std::string_view path) {
  StopWriter();  // nothing may still be writing for an earlier bulletin
  file->used = 0;
  file->failed = false;
  file->block = file->blocks[0];
  g_write = BlockWrite();
  g_writeback = Writeback();
  g_write.file = file;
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

void WriteBulletinPieces(BulletinFile* file, const BulletinPiece* pieces, int count) {
  if (!file->open) return;
  // As in Flush: after a break the writer may still be busy with pieces of its own.
  if (!WaitForWorker(&g_writer)) file->failed = true;
  SendWritten();
  if (file->failed) return;
  // The lines in the block come first, in the same write.
  int n = 0;
  if (file->used > 0) g_write.pieces[n++] = BulletinPiece{file->block, file->used};
  for (int i = 0; i < count && i < kMostBulletinPieces; ++i) {
    if (pieces[i].size > 0) g_write.pieces[n++] = pieces[i];
  }
  g_write.piece_count = n;
  if (n == 0) return;
  if (StartWriter()) {
    SubmitJob(&g_writer, WriteBlock);
    if (file->used > 0) {
      file->block = file->block == file->blocks[0] ? file->blocks[1] : file->blocks[0];
    }
  } else {
    file->failed = !WritePieces(g_write.pieces, n);
  }
  file->used = 0;
}

void WaitForBulletinWrites() {
  if (WaitForWorker(&g_writer)) SendWritten();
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
