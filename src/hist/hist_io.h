// The inputs and outputs of klov-hist's commands: an operand opened as a file or standard
// input, history records read in large blocks, records written through the one output writer
// (or held back for standard output until the input has been read), and the messages about
// files that cannot be read or written.
#ifndef KLOV_HIST_HIST_IO_H_
#define KLOV_HIST_HIST_IO_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "bulletin/history.h"
#include "hist/hist_format.h"
#include "platform/files.h"
#include "platform/handover.h"
#include "platform/status.h"

namespace klov {

// ---- messages ----

// The name of an operand in messages: "standard input" and "standard output" for "-".
std::string InputName(const std::string& path);
std::string OutputName(const std::string& path);
// "cannot WHAT NAME: the host's reason" on err; return kHistFileError.
int CannotDo(const char* what, const std::string& name, const Status& error, std::FILE* err);
int CannotRead(const std::string& path, const Status& error, std::FILE* err);
int CannotWrite(const std::string& path, const Status& error, std::FILE* err);

// ---- inputs ----

struct OpenedInput {
  HistInput in;
  OpenedInput() = default;
  OpenedInput(const OpenedInput&) = delete;
  OpenedInput& operator=(const OpenedInput&) = delete;
  ~OpenedInput() { CloseFile(in.handle); }
};

// Opens path, or takes standard_input for "-"; false with *error set.
bool OpenInput(const std::string& path, std::FILE* standard_input, OpenedInput* opened,
               Status* error);

struct RecordReader {
  HistInput in;
  bool failed = false;  // a read failed; the records end there
  Status error;         // the failed read
  std::size_t pos = 0;
  std::size_t end = 0;
  unsigned char buffer[640 * kHistoryRecordSize];
};

// Copies up to one record's bytes; fewer only at the end of the input or on a read error.
std::size_t NextRecordBytes(RecordReader* in, unsigned char* bytes);

// An OUT that names one of the inputs (also through a link) is refused before anything is
// made: the result would replace the file it is being read from. True (with the message on
// err) when refused.
bool RefuseInputAsOutput(const std::string& out_path, const std::string& in_path,
                         const HistInput& in, std::FILE* err);

// ---- output held back for standard output ----

// What a command writes to standard output is held until the whole input has been read
// without error: in memory up to kHeldInMemory bytes, beyond that in a scratch file, so that
// the memory stays small for an input of any size; at most ScratchLimit() bytes in all.
constexpr std::size_t kHeldInMemory = 1 << 20;

struct HeldOutput {
  std::string memory;
  std::FILE* file = nullptr;
  uint64_t size = 0;  // the bytes held, in memory or in the file
  Status error;
  bool failed = false;
  bool too_large = false;  // the output would be larger than ScratchLimit()
  HeldOutput() = default;
  HeldOutput(const HeldOutput&) = delete;
  HeldOutput& operator=(const HeldOutput&) = delete;
  ~HeldOutput() {
    if (file != nullptr) std::fclose(file);
  }
};

// Adds bytes to what is held; false once holding has failed (the reason is in *held).
bool Hold(HeldOutput* held, const char* bytes, std::size_t count);
bool Hold(HeldOutput* held, const std::string& text);
// The message of a failed hold; returns kHistFileError.
int CannotHold(const HeldOutput& held, std::FILE* err);
// Copies what is held to out and flushes it; returns the exit code.
int ReleaseHeld(HeldOutput* held, std::FILE* out, std::FILE* err);

// ---- record output ----

struct RecordWriter {
  std::string path;
  bool to_standard_output = false;
  OutputFile file;
  HeldOutput held;
  bool failed = false;  // a write failed; the output will not be finished
  Status error;         // the failed write
  std::size_t used = 0;
  unsigned char buffer[640 * kHistoryRecordSize];
  RecordWriter() = default;
  RecordWriter(const RecordWriter&) = delete;
  RecordWriter& operator=(const RecordWriter&) = delete;
  ~RecordWriter() {
    if (file.fd >= 0) AbandonOutput(&file);
  }
};

// Starts the output OUT (or standard output for "-"); returns the exit code.
int CreateRecords(const std::string& path, RecordWriter* out, std::FILE* err);
// The files of a command that reads in_path and writes records to out_path: the input
// opened, an OUT that names it refused, the output started; returns the exit code.
int OpenInputAndRecords(const std::string& in_path, const std::string& out_path,
                        std::FILE* standard_input, OpenedInput* opened, RecordWriter* out,
                        std::FILE* err);
// Adds one record of kHistoryRecordSize bytes; a failed write sets out->failed.
void PutRecord(RecordWriter* out, const unsigned char* bytes);
// The message of a failed write; returns kHistFileError.
int CannotWriteRecords(const RecordWriter& out, std::FILE* err);
// Puts the records in place, or copies them to standard output; returns the exit code.
int FinishRecords(RecordWriter* out, std::FILE* standard_output, std::FILE* err);

// ---- writing behind ----

// An output file written a block at a time by a thread of its own while the caller fills
// the next block, so that converting the input and writing the output overlap; each block
// written is also sent on its way to disk, so that the flush at the end has little left to
// wait for. One runs at a time in the process. Without a thread the caller's calls write.
// Between StartBlockWriter and StopBlockWriter the file is the writer's alone.
void StartBlockWriter(OutputFile* file);
// Hands the block over to be written after the ones before it; *block comes back empty (it
// is swapped with a buffer the writer has finished with). The first write that failed, of
// this block or one before it; once one has failed nothing more is written.
Status HandOverBlock(HandoverBytes* block);
// Waits for the blocks handed over and ends the thread; the first write that failed.
Status StopBlockWriter();

}  // namespace klov

#endif  // KLOV_HIST_HIST_IO_H_
