/*
 * Carries a command's history records from an input to an output and turns failures into messages
 * and exit codes. OpenInputAndRecords sets up both ends, NextRecordBytes hands out records from a
 * read buffer, PutRecord gathers them, and FinishRecords completes the output. Records for a named
 * file go to the output writer block by block, while those for standard output pass through Hold
 * and reach the stream only in ReleaseHeld. The block writer at the end is a separate path, on
 * which the caller and one worker thread take turns with the shared g_block.
 */
#include "hist/hist_io.h"

#include <algorithm>
#include <cstring>

#include "hist/hist.h"
#include "platform/streams.h"
#include "platform/thread_annotations.h"
#include "platform/worker.h"

namespace klov {

// ---- messages ----

std::string InputName(const std::string& path) {
  return path == kHistStandardStream ? "standard input" : path;
}

std::string OutputName(const std::string& path) {
  return path == kHistStandardStream ? "standard output" : path;
}

// "cannot read NAME: the host's reason".
int CannotDo(const char* what, const std::string& name, const Status& error, std::FILE* err) {
  HistSay(err, CannotMessage(what, name, error));
  return kHistFileError;
}

int CannotRead(const std::string& path, const Status& error, std::FILE* err) {
  return CannotDo("read", InputName(path), error, err);
}

int CannotWrite(const std::string& path, const Status& error, std::FILE* err) {
  return CannotDo("write", OutputName(path), error, err);
}

// ---- inputs ----

bool OpenInput(const std::string& path, std::FILE* standard_input, OpenedInput* opened,
               Status* error) {
  if (path == kHistStandardStream) {
    // The handle keeps its -1, so the destructor of OpenedInput does not take the caller's stream
    // for a file of its own.
    opened->in.stream = standard_input;
    return true;
  }
  *error = OpenForReading(path, &opened->in.handle);
  return error->ok();
}

std::size_t NextRecordBytes(RecordReader* in, unsigned char* bytes) {
  std::size_t got = 0;
  // A record that straddles two reads is joined here: the rest of the buffer is copied first, then
  // the buffer is refilled and the missing bytes follow. A short count therefore means the end or
  // a failed read, which in->failed tells apart.
  while (got < kHistoryRecordSize) {
    if (in->pos == in->end) {
      if (in->failed) break;
      std::size_t n = 0;
      const Status read = ReadHistInput(in->in, in->buffer, sizeof(in->buffer), &n);
      if (!read.ok() || n == 0) {
        in->failed = !read.ok();
        in->error = read;
        break;
      }
      in->pos = 0;
      in->end = n;
    }
    std::size_t take = std::min(kHistoryRecordSize - got, in->end - in->pos);
    std::memcpy(bytes + got, in->buffer + in->pos, take);
    in->pos += take;
    got += take;
  }
  return got;
}

bool RefuseInputAsOutput(const std::string& out_path, const std::string& in_path,
                         const HistInput& in, std::FILE* err) {
  if (out_path == kHistStandardStream) return false;
  const bool same = in.stream != nullptr ? PathIsOpenFile(out_path, in.stream)
                                         : SameExistingFile(out_path, in_path);
  if (!same) return false;
  HistSay(err, out_path + " is the input " + InputName(in_path) +
                   "; the output must be another file (nothing written)");
  return true;
}

// ---- output held back for standard output ----

bool Hold(HeldOutput* held, const char* bytes, std::size_t count) {
  if (held->failed) return false;
  // Comparing with the room left avoids the sum of size and count, which could wrap. The
  // subtraction relies on size having passed this same test on earlier calls.
  if (count > ScratchLimit() - held->size) {
    // The run fails; the scratch file (which has no name) goes now, not at the end.
    held->failed = held->too_large = true;
    if (held->file != nullptr) std::fclose(held->file);
    held->file = nullptr;
    std::string().swap(held->memory);
    return false;
  }
  held->size += count;
  // Memory is used only until the first spill. With 1048000 bytes held, 1000 more make 1049000,
  // above the 1048576 of kHeldInMemory, so everything moves to the file; later pieces go there
  // too, however small, which keeps their order.
  if (held->file == nullptr && held->memory.size() + count <= kHeldInMemory) {
    held->memory.append(bytes, count);
    return true;
  }
  if (held->file == nullptr) {
    held->error = CreateScratchFile(&held->file);
    if (held->error.ok()) {
      held->error = WriteStream(held->file, held->memory.data(), held->memory.size());
    }
    if (!held->error.ok()) {
      held->failed = true;
      return false;
    }
    std::string().swap(held->memory);
  }
  held->error = WriteStream(held->file, bytes, count);
  held->failed = !held->error.ok();
  return !held->failed;
}

bool Hold(HeldOutput* held, const std::string& text) {
  return Hold(held, text.data(), text.size());
}

int CannotHold(const HeldOutput& held, std::FILE* err) {
  if (held.too_large) {
    HistSay(err, ScratchTooLargeMessage("the output"));
    return kHistFileError;
  }
  return CannotDo("keep the output in a scratch file in", "$TMPDIR or /tmp", held.error, err);
}

int ReleaseHeld(HeldOutput* held, std::FILE* out, std::FILE* err) {
  if (held->failed) return CannotHold(*held, err);
  // Either memory holds the whole output or a spill has emptied it, so after a spill this writes
  // nothing and copied starts at 0.
  Status written = WriteStream(out, held->memory.data(), held->memory.size());
  if (written.ok() && held->file != nullptr) {
    Status back = FlushStream(held->file);
    if (back.ok()) back = SeekStream(held->file, 0);
    char block[1 << 16];
    std::size_t got = 0;
    uint64_t copied = held->memory.size();
    while (back.ok() && written.ok() && copied < held->size) {
      back = ReadStream(held->file, block, sizeof(block), &got);
      // A read of no bytes before size is reached would repeat for ever, so it counts as an error.
      if (back.ok() && got == 0) back = Status::Of(StatusCode::kEndedEarly, "read");
      if (!back.ok()) break;
      written = WriteStream(out, block, got);
      copied += got;
    }
    if (!back.ok()) return CannotDo("read back", "the scratch file", back, err);
  }
  // The flush brings out a failure of bytes still buffered in the stream while it can still change
  // the exit code.
  if (written.ok()) written = FlushStream(out);
  if (!written.ok()) return CannotWrite("-", written, err);
  return kHistOk;
}

// ---- record output ----

int CreateRecords(const std::string& path, RecordWriter* out, std::FILE* err) {
  out->path = path;
  out->to_standard_output = path == kHistStandardStream;
  if (out->to_standard_output) return kHistOk;
  const Status created = CreateOutput(path, &out->file);
  return created.ok() ? kHistOk : CannotWrite(path, created, err);
}

int OpenInputAndRecords(const std::string& in_path, const std::string& out_path,
                        std::FILE* standard_input, OpenedInput* opened, RecordWriter* out,
                        std::FILE* err) {
  Status error;
  if (!OpenInput(in_path, standard_input, opened, &error)) return CannotRead(in_path, error, err);
  // The refusal needs the opened input, and it comes before CreateRecords so that no output has
  // been started when it strikes.
  if (RefuseInputAsOutput(out_path, in_path, opened->in, err)) return kHistBadInput;
  return CreateRecords(out_path, out, err);
}

namespace {

// Hands the gathered block to the output writer, or holds it for standard output.
void WriteBlock(RecordWriter* out) {
  if (out->failed || out->used == 0) return;
  if (out->to_standard_output) {
    // The reason of a failure stays in held, not in out->error; CannotWriteRecords chooses between
    // the two by to_standard_output.
    out->failed = !Hold(&out->held, reinterpret_cast<const char*>(out->buffer), out->used);
  } else {
    out->error = WriteOutput(&out->file, out->buffer, out->used);
    out->failed = !out->error.ok();
  }
  out->used = 0;
}

}  // namespace

void PutRecord(RecordWriter* out, const unsigned char* bytes) {
  if (out->used + kHistoryRecordSize > sizeof(out->buffer)) WriteBlock(out);
  std::memcpy(out->buffer + out->used, bytes, kHistoryRecordSize);
  out->used += kHistoryRecordSize;
}

int CannotWriteRecords(const RecordWriter& out, std::FILE* err) {
  return out.to_standard_output ? CannotHold(out.held, err) : CannotWrite(out.path, out.error, err);
}

int FinishRecords(RecordWriter* out, std::FILE* standard_output, std::FILE* err) {
  // Records still in the buffer must go out before the output is finished or released.
  WriteBlock(out);
  if (out->failed) return CannotWriteRecords(*out, err);
  if (out->to_standard_output) return ReleaseHeld(&out->held, standard_output, err);
  const Status finished = FinishOutput(&out->file);
  return finished.ok() ? kHistOk : CannotWrite(out->path, finished, err);
}

// ---- writing behind ----

namespace {

// The block being written, played by the writer's job while it runs and by the caller once
// it has waited for the job.
ThreadRole g_block_role;

struct BlockWrite {
  OutputFile* file GUARDED_BY(g_block_role) = nullptr;
  HandoverBytes block GUARDED_BY(g_block_role);
  Status status GUARDED_BY(g_block_role);  // the first write that failed
};

BlockWrite g_block;
Worker g_block_writer;

void WriteBlockJob() {
  RoleScope role(&g_block_role);
  // After a failure status stays set, so later blocks are dropped instead of being written behind
  // a gap.
  if (!g_block.status.ok() || g_block.block.empty()) return;
  const int64_t at = g_block.file->length;
  g_block.status = WriteOutput(g_block.file, g_block.block.data(), g_block.block.size());
  if (g_block.status.ok()) StartWriteback(g_block.file, at, g_block.block.size());
}

// Waits until the writer is idle; true, with the block's role. False after a break, when
// the job may still be running.
bool WaitForBlockWriter() TRY_ACQUIRE(true, g_block_role) {
  if (g_block_writer.running && !WaitForWorker(&g_block_writer)) return false;
  g_block_role.Acquire();
  return true;
}

}  // namespace

void StartBlockWriter(OutputFile* file) {
  {
    // The state is set and the role released before the thread starts; resetting status keeps an
    // earlier file's failure out of this one.
    RoleScope role(&g_block_role);
    g_block.file = file;
    g_block.block.clear();
    g_block.status = Status();
  }
  StartWorker(&g_block_writer);  // without a thread, HandOverBlock writes
}

Status HandOverBlock(HandoverBytes* block) {
  if (!WaitForBlockWriter()) return Status::Of(StatusCode::kInterrupted, "write");
  // This status covers earlier blocks only. A failure of the block handed over now shows at the
  // next call or in StopBlockWriter, with or without a thread.
  const Status status = g_block.status;
  std::swap(g_block.block, *block);
  // WriteBlockJob takes the role itself, also when called directly below, so it must be free by
  // then.
  g_block_role.Release();
  block->clear();
  if (!status.ok()) return status;
  if (!g_block_writer.running) {
    WriteBlockJob();
  } else if (!SubmitJob(&g_block_writer, WriteBlockJob)) {
    return Status::Of(StatusCode::kInterrupted, "write");
  }
  return Status();
}

Status StopBlockWriter() {
  // After a break the job may still be using g_block, so the block is left as it is and the worker
  // is not stopped.
  if (!WaitForBlockWriter()) return Status::Of(StatusCode::kInterrupted, "write");
  const Status status = g_block.status;
  g_block.file = nullptr;
  g_block.block = HandoverBytes();
  g_block_role.Release();
  StopWorker(&g_block_writer);
  return status;
}

}  // namespace klov
