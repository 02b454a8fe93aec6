// The reads and probes of the POSIX file table.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/path_walk_posix.h"
#include "platform/posix_files_internal.h"
#include "platform/process.h"

namespace klov {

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
  if (fd < 0) return PosixFailure("open", errno);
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
  if (fd < 0) return PosixFailure("open", errno);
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

namespace {

// The file that the O_PATH descriptor stands for, opened for reading: through its entry in
// /proc, so that the very file looked at is opened, not whatever the path names by now.
// Without /proc the path is opened again, and must lead to the same file.
int ReopenForReading(int path_fd, const struct stat& st, std::string_view path, int flags) {
  const std::string self = "/proc/self/fd/" + std::to_string(path_fd);
  int fd = OpenRetryingAt(AT_FDCWD, self.c_str(), O_RDONLY | flags);
  if (fd >= 0 || errno != ENOENT) return fd;
  fd = OpenRetrying(CPath(path), O_RDONLY | flags);
  struct stat now;
  if (fd >= 0 && (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
    ::close(fd);
    errno = EAGAIN;  // replaced between the look and the open
    return -1;
  }
  return fd;
}

// Whether the protected-FIFOs rule lets the FIFO be opened: its folder is found from the
// name the descriptor was opened by (its entry in /proc), and the FIFO must still stand
// under that name in it. A pipe without a name (a shell's <(...) as /dev/fd/N) has no
// folder and is the runner's own. False, with *error, when the folder cannot be told.
bool FifoMayBeRead(int path_fd, const struct stat& fifo, bool* named, int* error) {
  *named = false;
  const std::string self = "/proc/self/fd/" + std::to_string(path_fd);
  char target[PATH_MAX];
  const ssize_t n = ::readlink(self.c_str(), target, sizeof(target) - 1);
  if (n <= 0) {
    *error = n < 0 ? errno : EIO;
    return false;
  }
  target[n] = '\0';
  if (target[0] != '/') return true;  // "pipe:[N]": no name in any folder
  *named = true;
  char* slash = std::strrchr(target, '/');
  const std::string folder = slash == target ? "/" : std::string(target, slash);
  const int dir = OpenRetryingAt(AT_FDCWD, folder.c_str(), O_PATH | O_DIRECTORY);
  if (dir < 0) {
    *error = errno;
    return false;
  }
  struct stat dir_st;
  struct stat entry;
  const int entry_fd = OpenRetryingAt(dir, slash + 1, O_PATH | O_NOFOLLOW);
  const bool found = entry_fd >= 0 && ::fstat(dir, &dir_st) == 0 &&
                     ::fstat(entry_fd, &entry) == 0 && entry.st_dev == fifo.st_dev &&
                     entry.st_ino == fifo.st_ino;
  *error = found ? 0 : EAGAIN;
  if (entry_fd >= 0) ::close(entry_fd);
  ::close(dir);
  return found && MayOpenFifo(dir_st, fifo);
}

}  // namespace

Status PosixOpenInput(std::string_view path, int* handle, InputKind* kind) {
  *handle = -1;
  if (path == "-") {
    const int fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
    if (fd < 0) return Status::FromError("open", errno);
    struct stat st;
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
      const int error = S_ISDIR(st.st_mode) ? EISDIR : errno;
      ::close(fd);
      return Status::FromError("open", error);
    }
    *kind = S_ISREG(st.st_mode) ? InputKind::kRegular : InputKind::kStream;
    *handle = fd;
    return Status();
  }
  // Looked at before it is opened: the open of a device may act on it (a serial line's),
  // and the open of a FIFO would wait for a writer.
  const int path_fd = OpenRetrying(CPath(path), O_PATH);
  if (path_fd < 0) return PosixFailure("open", errno);
  struct stat st;
  Status status;
  int fd = -1;
  if (::fstat(path_fd, &st) != 0) {
    status = Status::FromError("open", errno);
  } else if (S_ISDIR(st.st_mode)) {
    status = Status::FromError("open", EISDIR);
  } else if (S_ISREG(st.st_mode)) {
    *kind = InputKind::kRegular;
    fd = ReopenForReading(path_fd, st, path, 0);
    if (fd < 0) status = PosixFailure("open", errno);
  } else if (S_ISFIFO(st.st_mode)) {
    bool named = false;
    int error = 0;
    if (!FifoMayBeRead(path_fd, st, &named, &error)) {
      status = error != 0 ? Status::FromError("open", error)
                          : Status::Of(StatusCode::kRefused, "open", 0,
                                       "refused: a FIFO of another user in a shared folder");
    } else {
      // Without waiting for a writer; a pipe without a name has its writer already.
      *kind = named ? InputKind::kFifo : InputKind::kStream;
      fd = ReopenForReading(path_fd, st, path, named ? O_NONBLOCK : 0);
      if (fd < 0) status = PosixFailure("open", errno);
    }
  } else {
    status = Status::Of(StatusCode::kNotRegular, "open");  // a device never ends, a socket
  }
  ::close(path_fd);
  if (!status.ok()) return status;
  *handle = fd;
  return Status();
}

Status ReadFifo(int fd, void* buffer, std::size_t count, bool first, std::size_t* got) {
  *got = 0;
  const int wait = first ? kFifoFirstWaitMs : kFifoQuietWaitMs;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait);
  for (;;) {
    // Before any writer came, a read gives 0 as at the end: poll tells data or a hang-up
    // (a writer came and went), and nothing while no writer has come.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    if (left <= 0) return Status::Of(StatusCode::kNoInput, "read");
    struct pollfd p = {fd, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR && !BreakPending()) continue;
      return PosixFailure("read", errno);
    }
    if (ready == 0) continue;
    const ssize_t n = ::read(fd, buffer, count);
    if (n >= 0) {
      *got = static_cast<std::size_t>(n);
      return Status();
    }
    if (errno == EAGAIN || (errno == EINTR && !BreakPending())) continue;
    return PosixFailure("read", errno);
  }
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
  return n < 0 ? PosixFailure("read", errno) : Status();
}

Status PosixReadFileAt(int fd, void* buffer, std::size_t count, int64_t offset, std::size_t* got) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR && !BreakPending());
  *got = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n < 0 ? PosixFailure("read", errno) : Status();
}

void PosixCloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

// One look-up of the path: the folder is opened (O_PATH needs no access to it), and the
// look-up of "." inside it needs the right to search it, as entering it would.
Status PosixProbeDirectory(std::string_view dir) {
  const int fd = OpenRetrying(CPath(dir), O_PATH | O_DIRECTORY);
  if (fd < 0) return PosixFailure("stat", errno);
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
