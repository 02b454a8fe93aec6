// The reads and probes of the POSIX file table.
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "platform/path_walk_posix.h"
#include "platform/posix_files_internal.h"
#include "platform/process.h"

namespace klov {

namespace {

// A call that a signal cut short: a break ends it, any other signal retries it.
Status Failed(const char* step, int error) {
  if (error == EINTR) return Status::Of(StatusCode::kInterrupted, step, EINTR);
  return Status::FromError(step, error);
}

}  // namespace

CPath::CPath(std::string_view path) {
  if (path.size() >= sizeof(text_)) {
    too_long_ = true;
    path = {};
  }
  if (!path.empty()) std::memcpy(text_, path.data(), path.size());
  text_[path.size()] = '\0';
}

int OpenRetrying(const CPath& path, int flags) {
  if (path.TooLong()) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return OpenRetryingAt(AT_FDCWD, path.CStr(), flags);
}

int OpenRetryingAt(int dir_fd, const char* name, int flags, unsigned mode) {
  int fd;
  do {
    fd = ::openat(dir_fd, name, flags | O_CLOEXEC | O_NOCTTY, static_cast<mode_t>(mode));
  } while (fd < 0 && errno == EINTR && !BreakPending());
  return fd;
}

Status PosixOpenForReading(std::string_view path, int* handle) {
  *handle = -1;
  const int fd = OpenRetrying(CPath(path), O_RDONLY);
  if (fd < 0) return Failed("open", errno);
  struct stat st;
  const int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error != 0) {
    ::close(fd);
    return Status::FromError("open", error);
  }
  *handle = fd;
  return Status();
}

Status PosixOpenRegularForReading(std::string_view path, int* handle) {
  *handle = -1;
  // O_NONBLOCK: the open of a FIFO returns at once, writer or not; the descriptor then
  // tells what was opened, so nothing can be swapped in between a check and the open.
  const int fd = OpenRetrying(CPath(path), O_RDONLY | O_NONBLOCK);
  if (fd < 0) return Failed("open", errno);
  struct stat st;
  Status status;
  if (::fstat(fd, &st) != 0) {
    status = Status::FromError("open", errno);
  } else if (S_ISDIR(st.st_mode)) {
    status = Status::FromError("open", EISDIR);
  } else if (!S_ISREG(st.st_mode)) {
    status = Status::Of(StatusCode::kNotRegular, "open");
  } else {
    // Reads of a regular file do not wait anyway; the flag is dropped so that none differs.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
      status = Status::FromError("open", errno);
    }
  }
  if (!status.ok()) {
    ::close(fd);
    return status;
  }
  *handle = fd;
  return Status();
}

Status PosixOpenInput(std::string_view path, int* handle, InputKind* kind) {
  *handle = -1;
  int fd;
  if (path == "-") {
    fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Status::FromError("open", errno);
  } else {
    // A FIFO's open waits for its writer, as any reader of one does; a break ends it.
    fd = OpenRetrying(CPath(path), O_RDONLY);
    if (fd < 0) return Failed("open", errno);
  }
  struct stat st;
  Status status;
  if (::fstat(fd, &st) != 0) {
    status = Status::FromError("open", errno);
  } else if (S_ISDIR(st.st_mode)) {
    status = Status::FromError("open", EISDIR);
  } else if (S_ISREG(st.st_mode)) {
    *kind = InputKind::kRegular;
  } else if (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || ::isatty(fd) == 1) {
    *kind = InputKind::kStream;
  } else {
    status = Status::Of(StatusCode::kNotRegular, "open");  // /dev/zero would never end
  }
  if (!status.ok()) {
    ::close(fd);
    return status;
  }
  *handle = fd;
  return Status();
}

Status PosixFileLength(int fd, int64_t* length) {
  struct stat st;
  if (fd < 0) return Status::FromError("stat", EBADF);
  if (::fstat(fd, &st) != 0) return Status::FromError("stat", errno);
  *length = static_cast<int64_t>(st.st_size);
  return Status();
}

Status PosixReadFile(int fd, void* buffer, std::size_t count, std::size_t* got) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR && !BreakPending());
  *got = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n < 0 ? Failed("read", errno) : Status();
}

Status PosixReadFileAt(int fd, void* buffer, std::size_t count, int64_t offset, std::size_t* got) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR && !BreakPending());
  *got = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n < 0 ? Failed("read", errno) : Status();
}

void PosixCloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

// One look-up of the path: the folder is opened (O_PATH needs no access to it), and the
// look-up of "." inside it needs the right to search it, as entering it would.
Status PosixProbeDirectory(std::string_view dir) {
  const int fd = OpenRetrying(CPath(dir), O_PATH | O_DIRECTORY);
  if (fd < 0) return Failed("stat", errno);
  struct stat st;
  const int error = ::fstatat(fd, ".", &st, 0) != 0 ? errno : 0;
  ::close(fd);
  return error == 0 ? Status() : Status::FromError("stat", error);
}

bool PosixSameExistingFile(std::string_view output, std::string_view input) {
  // The output as the output writer finds it, by the one walk of its path; the input as a
  // read opens it (O_PATH: no access to it is needed), both looked at through descriptors.
  struct stat out_st;
  if (!OutputIdentity(output, &out_st)) return false;
  const int fd = OpenRetrying(CPath(input), O_PATH);
  if (fd < 0) return false;
  struct stat in_st;
  const bool same =
      ::fstat(fd, &in_st) == 0 && in_st.st_dev == out_st.st_dev && in_st.st_ino == out_st.st_ino;
  ::close(fd);
  return same;
}

Status PosixModifiedTime(int fd, int64_t* utc_seconds) {
  struct stat st;
  if (fd < 0) return Status::FromError("stat", EBADF);
  if (::fstat(fd, &st) != 0) return Status::FromError("stat", errno);
  *utc_seconds = static_cast<int64_t>(st.st_mtime);
  return Status();
}

}  // namespace klov
