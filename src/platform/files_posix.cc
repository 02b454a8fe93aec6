#include "platform/files.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/random.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/process.h"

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

// An open that blocks (a FIFO without a writer or reader) is retried after a signal, and
// given up when that signal was a break.
int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR && !BreakPending());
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
  } while (n < 0 && errno == EINTR && !BreakPending());
  return static_cast<long>(n);
}

long PosixReadFileAt(int fd, void* buffer, std::size_t count, int64_t offset) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR && !BreakPending());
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

constexpr int kMaxLinkHops = 40;

bool CopyPath(const char* text, char* out, std::size_t room) {
  std::size_t n = std::strlen(text);
  if (n >= room) return false;
  std::memcpy(out, text, n + 1);
  return true;
}

// The folder of a path ("." for a bare name, "/" for a name in the root).
bool FolderOf(const char* path, char* out, std::size_t room) {
  const char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return CopyPath(".", out, room);
  if (slash == path) return CopyPath("/", out, room);
  std::size_t n = static_cast<std::size_t>(slash - path);
  if (n >= room) return false;
  std::memcpy(out, path, n);
  out[n] = '\0';
  return true;
}

const char* NameOf(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash == nullptr ? path : slash + 1;
}

// The kernel's protected-symlinks rule, applied by hand because the links are followed by
// hand: a link is followed when it is the user's own, or its folder is not both sticky and
// world-writable, or the folder's owner owns the link.
bool MayFollowLink(const char* link, const struct stat& link_st) {
  if (link_st.st_uid == ::geteuid()) return true;
  char folder[PATH_MAX];
  struct stat folder_st;
  if (!FolderOf(link, folder, sizeof(folder)) || ::stat(folder, &folder_st) != 0) return false;
  if ((folder_st.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return true;
  return folder_st.st_uid == link_st.st_uid;
}

// The path a symbolic link names: its text, taken from the link's folder when relative.
bool LinkTarget(const char* link, char* out, std::size_t room) {
  char text[PATH_MAX];
  ssize_t n = ::readlink(link, text, sizeof(text) - 1);
  if (n <= 0) return false;
  text[n] = '\0';
  if (text[0] == '/') return CopyPath(text, out, room);
  char folder[PATH_MAX];
  if (!FolderOf(link, folder, sizeof(folder))) return false;
  int written = ::snprintf(out, room, "%s/%s", folder, text);
  return written >= 0 && static_cast<std::size_t>(written) < room;
}

bool FolderLinksAllowed(const char* path, int* links);

// A link that the kernel meets on its way through the path, where it stands for a folder:
// it must pass MayFollowLink, and so must every link on the way through its text. links
// counts the links met, which end at kMaxLinkHops as in the kernel.
bool FolderLinkAllowed(const char* prefix, int* links) {
  struct stat st;
  if (::lstat(prefix, &st) != 0 || !S_ISLNK(st.st_mode)) return true;  // the open says why
  if (++*links > kMaxLinkHops) {
    errno = ELOOP;
    return false;
  }
  if (!MayFollowLink(prefix, st)) {
    errno = EACCES;  // as the kernel refuses such a link
    return false;
  }
  char next[PATH_MAX];
  if (!LinkTarget(prefix, next, sizeof(next))) return false;
  return FolderLinksAllowed(next, links) && FolderLinkAllowed(next, links);
}

// The protected-symlinks rule holds for every link of a path, as in the kernel, not only
// for those at its end: each folder of the path that is a link must pass it.
bool FolderLinksAllowed(const char* path, int* links) {
  char prefix[PATH_MAX];
  for (std::size_t i = 1; path[i] != '\0'; ++i) {
    if (path[i] != '/' || path[i - 1] == '/') continue;
    std::memcpy(prefix, path, i);
    prefix[i] = '\0';
    if (!FolderLinkAllowed(prefix, links)) return false;
  }
  return true;
}

enum class Resolved { kFailed, kPath, kKernel };

// Follows the symbolic links at the end of the path, each only where MayFollowLink allows
// (as every link among its folders must), so that a regular file is replaced in its own
// folder and the link stays. kPath: out names a file without a link at its end, or nothing
// yet (a dangling link's bulletin is made where it points). kKernel: out is a link whose
// text names nothing, but that the kernel follows all the same (a descriptor in /proc:
// /dev/stdout on a pipe, say).
Resolved ResolveOutputPath(const char* path, char* out, std::size_t room) {
  char current[PATH_MAX];
  if (!CopyPath(path, current, sizeof(current))) return Resolved::kFailed;
  for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
    int folder_links = 0;
    if (!FolderLinksAllowed(current, &folder_links)) return Resolved::kFailed;
    struct stat st;
    if (::lstat(current, &st) != 0) {
      if (errno != ENOENT) return Resolved::kFailed;
      return CopyPath(current, out, room) ? Resolved::kPath : Resolved::kFailed;
    }
    if (!S_ISLNK(st.st_mode)) {
      return CopyPath(current, out, room) ? Resolved::kPath : Resolved::kFailed;
    }
    if (!MayFollowLink(current, st)) {
      errno = EACCES;  // as the kernel refuses such a link
      return Resolved::kFailed;
    }
    char next[PATH_MAX];
    if (!LinkTarget(current, next, sizeof(next))) return Resolved::kFailed;
    struct stat next_st;
    struct stat through;
    if (::lstat(next, &next_st) != 0 && errno == ENOENT && ::stat(current, &through) == 0) {
      return CopyPath(current, out, room) ? Resolved::kKernel : Resolved::kFailed;
    }
    std::memcpy(current, next, std::strlen(next) + 1);
  }
  errno = ELOOP;
  return Resolved::kFailed;
}

mode_t CurrentUmask() {
  mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

void CloseQuietly(int* fd) {
  if (*fd >= 0) ::close(*fd);
  *fd = -1;
}

// A name of the form ".NAME.XXXXXX" with six random letters and digits.
bool RandomTempName(const char* name, char* out, std::size_t room) {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[6];
  if (::getrandom(random, sizeof(random), 0) != static_cast<ssize_t>(sizeof(random))) {
    return false;
  }
  char suffix[7];
  for (std::size_t i = 0; i < 6; ++i) suffix[i] = kLetters[random[i] % (sizeof(kLetters) - 1)];
  suffix[6] = '\0';
  int written = ::snprintf(out, room, ".%.40s.%s", name, suffix);
  return written > 0 && static_cast<std::size_t>(written) < room;
}

// Creates a new file of a random name in the folder; returns its descriptor, or -1.
int CreateNamedTemp(int dir_fd, const char* name, char* temp, std::size_t room) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (!RandomTempName(name, temp, room)) break;
    int fd = ::openat(dir_fd, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  temp[0] = '\0';
  return -1;
}

// A file without a name in the folder, or -1 where the file system has none.
int CreateUnnamed(int dir_fd) {
#ifdef O_TMPFILE
  return ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
#else
  (void)dir_fd;
  return -1;
#endif
}

// The folder for a bulletin that is copied over its target: $TMPDIR, else /tmp.
const char* TemporaryFolder() {
  const char* folder = ::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// A file in the temporary folder that has no name by the time this returns.
int CreateScratch() {
  int dir_fd = ::open(TemporaryFolder(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return -1;
  int fd = CreateUnnamed(dir_fd);
  if (fd < 0) {
    char temp[64];
    fd = CreateNamedTemp(dir_fd, "klov", temp, sizeof(temp));
    if (fd >= 0) ::unlinkat(dir_fd, temp, 0);
  }
  ::close(dir_fd);
  return fd;
}

// Writes all bytes at the offset. A signal stops it only when it is a break and
// stop_on_break is set (a copy over the target, once begun, is finished).
bool WriteAllAt(int fd, const char* bytes, std::size_t count, int64_t offset,
                bool stop_on_break = false) {
  while (count > 0) {
    ssize_t n = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR && !(stop_on_break && BreakPending())) continue;
    if (n <= 0) return false;
    bytes += n;
    count -= static_cast<std::size_t>(n);
    offset += n;
  }
  return true;
}

// Copies the first length bytes of one file over the start of another (whose offset is at
// its start): in the kernel where it can, else through a small buffer.
bool CopyData(int from, int to, int64_t length) {
  int64_t offset = 0;
#ifdef __linux__
  while (offset < length) {
    off_t in = static_cast<off_t>(offset);
    ssize_t n = ::sendfile(to, from, &in, static_cast<std::size_t>(length - offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    offset += n;
  }
  if (offset == length) return true;
  if (offset > 0 || (errno != EINVAL && errno != ENOSYS)) return false;
#endif
  char buffer[16 * 1024];
  while (offset < length) {
    std::size_t want = static_cast<std::size_t>(std::min<int64_t>(length - offset, sizeof(buffer)));
    ssize_t n = ::pread(from, buffer, want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0 || !WriteAllAt(to, buffer, static_cast<std::size_t>(n), offset)) return false;
    offset += n;
  }
  return true;
}

// Extends the file to hold length bytes with its blocks reserved (the bytes it holds stay
// as they are); on failure it is cut back to its old length.
bool ReserveRoom(int fd, int64_t length) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return false;
  if (length == 0) return true;
  int error = 0;
#ifdef __linux__
  if (::fallocate(fd, 0, 0, static_cast<off_t>(length)) != 0) error = errno;
  if (error == EOPNOTSUPP || error == ENOSYS) error = -1;
#else
  error = -1;
#endif
  if (error == -1) error = ::posix_fallocate(fd, 0, static_cast<off_t>(length));
  if (error == 0) return true;
  struct stat now;
  if (::fstat(fd, &now) == 0 && now.st_size > st.st_size) ::ftruncate(fd, st.st_size);
  errno = error;
  return false;
}

// Flushes the folder's entries to disk; a file system that cannot is left as it is.
void SyncFolder(int dir_fd) {
  int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

// Gives the file the owner (where the user may) and the permission bits it gets.
void SetOwnerAndMode(int fd, const struct stat* replaced, mode_t mode) {
  if (replaced != nullptr && (replaced->st_uid != ::geteuid() || replaced->st_gid != ::getegid())) {
    if (::fchown(fd, replaced->st_uid, replaced->st_gid) != 0) {
      ::fchown(fd, static_cast<uid_t>(-1), replaced->st_gid);
    }
  }
  ::fchmod(fd, mode);
}

// Clears the setuid, setgid and sticky bits of a file that is written over in place. A user
// who may not change its mode has them dropped by the kernel at the first write.
void DropSpecialBits(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07000) != 0) ::fchmod(fd, st.st_mode & 0777);
}

// A character device or FIFO: written as it stands. The open of a FIFO waits for its
// reader (a break ends the wait).
bool OpenDirect(OutputFile* out, bool through_kernel) {
  out->fd = OpenRetrying(out->target, O_WRONLY | (through_kernel ? 0 : O_NOFOLLOW));
  struct stat st;
  if (out->fd < 0 || ::fstat(out->fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    CloseQuietly(&out->fd);
    return false;
  }
  out->kind = OutputKind::kDirect;
  return true;
}

// Links the complete unnamed file into the folder under a random name.
bool LinkUnnamed(OutputFile* out) {
  const char* name = NameOf(out->target);
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (!RandomTempName(name, out->temp, sizeof(out->temp))) break;
    // AT_EMPTY_PATH needs a privilege; the descriptor's entry in /proc does not.
    if (::linkat(out->fd, "", out->dir_fd, out->temp, AT_EMPTY_PATH) == 0) return true;
    if (errno != EEXIST) {
      char proc[64];
      ::snprintf(proc, sizeof(proc), "/proc/self/fd/%d", out->fd);
      if (::linkat(AT_FDCWD, proc, out->dir_fd, out->temp, AT_SYMLINK_FOLLOW) == 0) return true;
    }
    if (errno != EEXIST) break;
  }
  out->temp[0] = '\0';
  return false;
}

// Where the unnamed file cannot be linked (no /proc), its bytes go to a named file beside.
bool CopyToNamed(OutputFile* out) {
  int fd = CreateNamedTemp(out->dir_fd, NameOf(out->target), out->temp, sizeof(out->temp));
  if (fd < 0) return false;
  ::fchmod(fd, out->mode);
  bool ok = CopyData(out->fd, fd, out->length);
  ::close(out->fd);
  out->fd = fd;
  return ok;
}

void PosixAbandonOutput(OutputFile* out);

bool PosixCreateOutput(std::string_view path, OutputFile* out) {
  *out = OutputFile();
  CPath host(path);
  Resolved resolved = ResolveOutputPath(host.CStr(), out->target, sizeof(out->target));
  if (resolved == Resolved::kFailed) return false;

  struct stat st;
  bool exists =
      (resolved == Resolved::kKernel ? ::stat(out->target, &st) : ::lstat(out->target, &st)) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && (S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode))) {
    return OpenDirect(out, resolved == Resolved::kKernel);
  }
  // A block device, a folder, a socket, or a file reached only through /proc is never
  // written.
  if ((exists && !S_ISREG(st.st_mode)) || resolved == Resolved::kKernel) {
    errno = exists && S_ISDIR(st.st_mode) ? EISDIR : EPERM;
    return false;
  }

  char folder[PATH_MAX];
  if (!FolderOf(out->target, folder, sizeof(folder))) return false;
  out->dir_fd = ::open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (out->dir_fd < 0) out->dir_fd = ::open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (out->dir_fd < 0) return false;
  out->mode = exists ? (st.st_mode & 0777) : (0666 & ~CurrentUmask());
  const struct stat* replaced = exists ? &st : nullptr;

  out->fd = CreateUnnamed(out->dir_fd);
  out->kind = OutputKind::kUnnamed;
  if (out->fd < 0) {
    out->fd = CreateNamedTemp(out->dir_fd, NameOf(out->target), out->temp, sizeof(out->temp));
    out->kind = OutputKind::kNamed;
  }
  if (out->fd >= 0) {
    SetOwnerAndMode(out->fd, replaced, out->mode);
    return true;
  }

  // Nothing can be made beside it: an existing bulletin that opens for writing is built in
  // the temporary folder and copied over it when complete.
  if (exists) {
    out->target_fd =
        ::openat(out->dir_fd, NameOf(out->target), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
    struct stat now = {};
    if (out->target_fd >= 0 && ::fstat(out->target_fd, &now) == 0 && S_ISREG(now.st_mode) &&
        now.st_dev == st.st_dev && now.st_ino == st.st_ino) {
      out->fd = CreateScratch();
    }
    if (out->fd >= 0) {
      out->kind = OutputKind::kCopy;
      return true;
    }
  }
  const int error = errno;
  PosixAbandonOutput(out);
  errno = error;  // the reason, for the caller's message
  return false;
}

bool PosixWriteOutput(OutputFile* out, const void* bytes, std::size_t count) {
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    ssize_t n = ::write(out->fd, p, count);
    if (n < 0 && errno == EINTR && !BreakPending()) continue;
    if (n <= 0) return false;
    p += n;
    count -= static_cast<std::size_t>(n);
    out->length += n;
  }
  return true;
}

bool PosixWriteOutputPieces(OutputFile* out, const OutputPiece* pieces, int count) {
  iovec vectors[kMostOutputPieces];
  for (int first = 0; first < count; first += kMostOutputPieces) {
    int left = 0;  // the vectors not yet written whole
    for (int i = first; i < count && i < first + kMostOutputPieces; ++i) {
      if (pieces[i].size == 0) continue;
      vectors[left].iov_base = const_cast<char*>(pieces[i].bytes);
      vectors[left].iov_len = pieces[i].size;
      ++left;
    }
    iovec* next = vectors;
    while (left > 0) {
      const ssize_t n = ::writev(out->fd, next, left);
      if (n < 0 && errno == EINTR && !BreakPending()) continue;
      if (n <= 0) return false;
      out->length += n;
      // After a short write the next call starts at the first byte not written.
      auto written = static_cast<std::size_t>(n);
      while (left > 0 && written >= next->iov_len) {
        written -= next->iov_len;
        ++next;
        --left;
      }
      if (left > 0) {
        next->iov_base = static_cast<char*>(next->iov_base) + written;
        next->iov_len -= written;
      }
    }
  }
  return true;
}

void PosixStartWriteback(OutputFile* out, int64_t offset, std::size_t count) {
#ifdef __linux__
  if (out->fd >= 0 && (out->kind == OutputKind::kUnnamed || out->kind == OutputKind::kNamed)) {
    ::sync_file_range(out->fd, offset, static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
  }
#else
  (void)out;
  (void)offset;
  (void)count;
#endif
}

bool PosixFinishOutput(OutputFile* out) {
  bool ok = out->fd >= 0;
  switch (out->kind) {
    case OutputKind::kDirect:
      break;
    case OutputKind::kCopy:
      // The target changes only from here on, its setuid, setgid and sticky bits first.
      ok = ok && ReserveRoom(out->target_fd, out->length);
      if (ok) DropSpecialBits(out->target_fd);
      ok = ok && CopyData(out->fd, out->target_fd, out->length) &&
           ::ftruncate(out->target_fd, static_cast<off_t>(out->length)) == 0 &&
           ::fdatasync(out->target_fd) == 0;
      break;
    case OutputKind::kUnnamed:
    case OutputKind::kNamed:
      // The data is on disk before a name points at it.
      ok = ok && ::fdatasync(out->fd) == 0;
      if (ok && out->kind == OutputKind::kUnnamed && !LinkUnnamed(out)) {
        ok = CopyToNamed(out) && ::fdatasync(out->fd) == 0;
      }
      ok = ::close(out->fd) == 0 && ok;
      out->fd = -1;
      ok = ok && ::renameat(out->dir_fd, out->temp, out->dir_fd, NameOf(out->target)) == 0;
      if (ok) {
        out->temp[0] = '\0';
        SyncFolder(out->dir_fd);
      }
      break;
    case OutputKind::kNone:
      ok = false;
      break;
  }
  if (out->fd >= 0 && ::close(out->fd) != 0) ok = false;
  out->fd = -1;
  if (out->target_fd >= 0 && ::close(out->target_fd) != 0) ok = false;
  out->target_fd = -1;
  const int error = errno;
  PosixAbandonOutput(out);
  errno = error;
  return ok;
}

void PosixAbandonOutput(OutputFile* out) {
  CloseQuietly(&out->fd);
  CloseQuietly(&out->target_fd);
  if (out->temp[0] != '\0' && out->dir_fd >= 0) ::unlinkat(out->dir_fd, out->temp, 0);
  out->temp[0] = '\0';
  CloseQuietly(&out->dir_fd);
  out->kind = OutputKind::kNone;
}

bool PosixModifiedTime(int fd, int64_t* utc_seconds) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return false;
  *utc_seconds = static_cast<int64_t>(st.st_mtime);
  return true;
}

// Over bytes already written, so the output's length stays; a device or FIFO cannot.
bool PosixWriteOutputAt(OutputFile* out, const void* bytes, std::size_t count, int64_t offset) {
  if (out->fd < 0 || out->kind == OutputKind::kDirect ||
      offset + static_cast<int64_t>(count) > out->length) {
    return false;
  }
  return WriteAllAt(out->fd, static_cast<const char*>(bytes), count, offset,
                    /*stop_on_break=*/true);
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
    PosixModifiedTime,
    PosixWriteOutputAt,
    PosixWriteOutputPieces,
};

void InstallFileSystem(const FileSystem* files) {
  g_files = files != nullptr ? files : &PosixFileSystem;
}

const FileSystem& Files() { return *g_files; }

}  // namespace klov
