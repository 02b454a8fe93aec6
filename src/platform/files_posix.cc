#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace klov {

namespace {

// A path as the system calls take it: NUL-terminated. A path too long for any system call
// becomes the empty text, which no call accepts.
class CPath {
 public:
  explicit CPath(std::string_view path) {
    if (path.size() >= sizeof(text_)) path = {};
    if (!path.empty()) std::memcpy(text_, path.data(), path.size());
    text_[path.size()] = '\0';
  }
  const char* CStr() const { return text_; }

 private:
  char text_[PATH_MAX];
};

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool PosixOpensForReadWrite(std::string_view path) {
  // O_NONBLOCK: a FIFO must not hang the test; nothing is read or written.
  int fd = OpenRetrying(CPath(path).CStr(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int PosixOpenForReading(std::string_view path) {
  int fd = OpenRetrying(CPath(path).CStr(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  int error = ::fstat(fd, &st) != 0 ? errno : S_ISDIR(st.st_mode) ? EISDIR : 0;
  if (error != 0) {
    ::close(fd);
    errno = error;  // kept for the caller's message: a directory says so
    return -1;
  }
  return fd;
}

int64_t PosixFileLength(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

long PosixReadFile(int fd, void* buffer, std::size_t count) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long PosixReadFileAt(int fd, void* buffer, std::size_t count, int64_t offset) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void PosixCloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

bool PosixDirectoryIsSearchable(std::string_view dir) {
  CPath host(dir);
  struct stat st;
  return ::stat(host.CStr(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(host.CStr(), X_OK) == 0;
}

bool PosixSameExistingFile(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  return ::stat(CPath(a).CStr(), &sa) == 0 && ::stat(CPath(b).CStr(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

bool CopyPath(const char* text, char* out, std::size_t room) {
  std::size_t n = std::strlen(text);
  if (n >= room) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

// The file that a symbolic link finally names; the path itself when it is no link. For a
// path that is no link, *is_link is false and *st (when *exists) describes the file itself.
bool ResolveTarget(const char* path, char* out, std::size_t room, bool* is_link, bool* exists,
                   struct stat* st) {
  *exists = ::lstat(path, st) == 0;
  *is_link = *exists && S_ISLNK(st->st_mode);
  if (!*is_link) return CopyPath(path, out, room);
  char resolved[PATH_MAX];
  if (::realpath(path, resolved) != nullptr) return CopyPath(resolved, out, room);
  // A dangling link: the bulletin is made where it points, relative to the link's folder.
  char link[PATH_MAX];
  ssize_t n = ::readlink(path, link, sizeof(link) - 1);
  if (n <= 0) return CopyPath(path, out, room);
  link[n] = '\0';
  const char* slash = std::strrchr(path, '/');
  if (link[0] == '/' || slash == nullptr) return CopyPath(link, out, room);
  int written = ::snprintf(out, room, "%.*s/%s", static_cast<int>(slash - path), path, link);
  return written > 0 && static_cast<std::size_t>(written) < room;
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

bool PosixCreateOutput(std::string_view path, OutputFile* out) {
  *out = OutputFile();
  CPath host(path);
  struct stat st;
  bool is_link = false;
  bool exists = false;
  if (!ResolveTarget(host.CStr(), out->target, sizeof(out->target), &is_link, &exists, &st)) {
    return false;
  }
  // A link's target is looked at itself; any other path lstat has described already.
  if (is_link) exists = ::stat(out->target, &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    // A device or a FIFO: there is nothing to replace, so it is written as it stands.
    out->fd = OpenRetrying(out->target, O_WRONLY | O_TRUNC);
    out->direct = true;
    return out->fd >= 0;
  }

  const char* slash = std::strrchr(out->target, '/');
  const char* name = slash == nullptr ? out->target : slash + 1;
  int dir_length = slash == nullptr ? 0 : static_cast<int>(slash - out->target + 1);
  int written =
      ::snprintf(out->temp, sizeof(out->temp), "%.*s.%s.XXXXXX", dir_length, out->target, name);
  if (written > 0 && static_cast<std::size_t>(written) < sizeof(out->temp)) {
    out->fd = ::mkostemp(out->temp, O_CLOEXEC);
  }
  if (out->fd >= 0) {
    mode_t mode = exists ? (st.st_mode & 07777) : (0666 & ~CurrentUmask());
    ::fchmod(out->fd, mode);
    return true;
  }
  out->temp[0] = '\0';
  if (!exists) return false;
  // No room for a temporary file beside it (a folder without write permission, say): the
  // existing bulletin is rewritten in place.
  out->fd = OpenRetrying(out->target, O_WRONLY | O_TRUNC);
  out->direct = true;
  return out->fd >= 0;
}

bool PosixWriteOutput(OutputFile* out, const void* bytes, std::size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = ::write(out->fd, p, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void PosixStartWriteback(OutputFile* out, int64_t offset, std::size_t count) {
#ifdef __linux__
  if (out->fd >= 0 && !out->direct) {
    ::sync_file_range(out->fd, offset, static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
  }
#else
  (void)out;
  (void)offset;
  (void)count;
#endif
}

bool PosixFinishOutput(OutputFile* out) {
  if (out->fd < 0) return false;
  bool ok = ::close(out->fd) == 0;
  out->fd = -1;
  if (out->direct) return ok;
  if (ok) ok = ::rename(out->temp, out->target) == 0;
  if (!ok) ::unlink(out->temp);
  out->temp[0] = '\0';
  return ok;
}

void PosixAbandonOutput(OutputFile* out) {
  if (out->fd >= 0) ::close(out->fd);
  out->fd = -1;
  if (!out->direct && out->temp[0] != '\0') ::unlink(out->temp);
  out->temp[0] = '\0';
}

const FileSystem* g_files = &PosixFileSystem;

}  // namespace

const FileSystem PosixFileSystem = {
    PosixOpensForReadWrite,
    PosixOpenForReading,
    PosixFileLength,
    PosixReadFile,
    PosixReadFileAt,
    PosixCloseFile,
    PosixDirectoryIsSearchable,
    PosixSameExistingFile,
    PosixCreateOutput,
    PosixWriteOutput,
    PosixStartWriteback,
    PosixFinishOutput,
    PosixAbandonOutput,
};

void InstallFileSystem(const FileSystem* files) {
  g_files = files != nullptr ? files : &PosixFileSystem;
}

const FileSystem& Files() { return *g_files; }

}  // namespace klov
