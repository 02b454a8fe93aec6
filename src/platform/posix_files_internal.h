// The parts of the POSIX file table, one file for each job: the reads and probes
// (reads_posix.cc) and the output writer (output_posix.cc); files_posix.cc puts them in
// the table. POSIX layer only.
#ifndef KLOV_PLATFORM_POSIX_FILES_INTERNAL_H_
#define KLOV_PLATFORM_POSIX_FILES_INTERNAL_H_

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/files.h"
#include "platform/status.h"

namespace klov {

// A path as the system calls take it: NUL-terminated. A path too long for any system call
// (PATH_MAX with its end byte) becomes the empty text, which no call accepts; TooLong()
// tells it from a path that was empty.
class CPath {
 public:
  explicit CPath(std::string_view path);
  const char* CStr() const { return text_; }
  bool TooLong() const { return too_long_; }

 private:
  char text_[4096];
  bool too_long_ = false;
};

// The status of a call that failed with error: one that a signal cut short (EINTR) is
// kInterrupted, which a break ends and any other signal retries.
inline Status PosixFailure(const char* step, int error) {
  if (error == EINTR) return Status::Of(StatusCode::kInterrupted, step, EINTR);
  return Status::FromError(step, error);
}

// An open that blocks (a FIFO without a writer or reader) is retried after a signal, and
// given up when that signal was a break. A path too long for the host fails as the host
// fails it (ENAMETOOLONG).
int OpenRetrying(const CPath& path, int flags);
int OpenRetryingAt(int dir_fd, const char* name, int flags, unsigned mode = 0);

Status PosixOpenForReading(std::string_view path, int* handle);
Status PosixOpenRegularForReading(std::string_view path, int* handle);
Status PosixOpenInput(std::string_view path, int* handle, InputKind* kind);
Status PosixLockOutput(std::string_view path, int seconds, int* handle);
Status PosixOpenOutputForReading(std::string_view path, int* handle);
Status PosixFileLength(int fd, int64_t* length);
Status PosixReadFile(int fd, void* buffer, std::size_t count, std::size_t* got);
Status PosixReadFileAt(int fd, void* buffer, std::size_t count, int64_t offset, std::size_t* got);
void PosixCloseFile(int fd);
Status PosixProbeDirectory(std::string_view dir);
bool PosixSameExistingFile(std::string_view output, std::string_view input);
Status PosixModifiedTime(int fd, int64_t* utc_seconds);

Status PosixCreateOutput(std::string_view path, OutputFile* out);
Status PosixWriteOutput(OutputFile* out, const void* bytes, std::size_t count);
Status PosixWriteOutputPieces(OutputFile* out, const OutputPiece* pieces, int count);
void PosixStartWriteback(OutputFile* out, int64_t offset, std::size_t count);
void PosixForgetCached(int handle);
Status PosixFinishOutput(OutputFile* out);
void PosixAbandonOutput(OutputFile* out);
Status PosixWriteOutputAt(OutputFile* out, const void* bytes, std::size_t count, int64_t offset);

}  // namespace klov

#endif  // KLOV_PLATFORM_POSIX_FILES_INTERNAL_H_
