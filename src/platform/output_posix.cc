// The output writer of the POSIX file table (the rules are in platform/files.h).
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/random.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif
#include <sys/stat.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "platform/path_walk_posix.h"
#include "platform/posix_files_internal.h"
#include "platform/process.h"
#include "platform/temp_files.h"

namespace klov {

namespace {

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

// Creates a new file of a random name in the folder, registered for removal; returns its
// descriptor, or -1 with *error set. Breaks wait from the name's making to its
// registration, so that a break never leaves a name that the clean-up does not know.
int CreateNamedTemp(int dir_fd, const char* name, char* temp, std::size_t room, int* entry,
                    int* error) {
  *error = EEXIST;
  for (int attempt = 0; attempt < 16 && *error == EEXIST; ++attempt) {
    if (!RandomTempName(name, temp, room)) {
      *error = EIO;
      break;
    }
    BreaksHeld held;
    const int fd = ::openat(dir_fd, temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      *error = errno;
      continue;
    }
    *entry = RegisterTempFile(dir_fd, temp);
    if (*entry >= 0) return fd;
    ::unlinkat(dir_fd, temp, 0);
    ::close(fd);
    *error = EMFILE;
  }
  temp[0] = '\0';
  return -1;
}

// A file system that makes no unnamed files says so in one of these ways.
bool NoUnnamedFiles(int error) {
  return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// A file without a name in the folder, or -1 with *error set.
int CreateUnnamed(int dir_fd, int* error) {
#ifdef O_TMPFILE
  const int fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  *error = fd < 0 ? errno : 0;
  return fd;
#else
  (void)dir_fd;
  *error = EOPNOTSUPP;
  return -1;
#endif
}

// The folder for scratch files: $TMPDIR, else /tmp.
const char* TemporaryFolder() {
  const char* folder = ::getenv("TMPDIR");
  return folder != nullptr && folder[0] != '\0' ? folder : "/tmp";
}

// A file in the temporary folder that has no name by the time this returns; unnamed_only:
// only one that never had a name, or -1.
int CreateScratch(bool unnamed_only, int* error) {
  const int dir_fd = ::open(TemporaryFolder(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) {
    *error = errno;
    return -1;
  }
  int fd = CreateUnnamed(dir_fd, error);
  if (fd < 0 && !unnamed_only && NoUnnamedFiles(*error)) {
    char temp[64];
    int entry = -1;
    fd = CreateNamedTemp(dir_fd, "klov", temp, sizeof(temp), &entry, error);
    if (fd >= 0) RemoveTempFile(entry);
  }
  ::close(dir_fd);
  return fd;
}

// Writes all bytes at the offset. A signal stops it only when it is a break and
// stop_on_break is set (a copy over the target, once begun, is finished).
Status WriteAllAt(int fd, const char* bytes, std::size_t count, int64_t offset,
                  bool stop_on_break = false) {
  while (count > 0) {
    const ssize_t n = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR && !(stop_on_break && BreakPending())) continue;
    if (n < 0) return PosixFailure("write", errno);
    if (n == 0) return Status::FromError("write", ENOSPC);
    bytes += n;
    count -= static_cast<std::size_t>(n);
    offset += n;
  }
  return Status();
}

// Copies the first length bytes of one file over the start of another (whose offset is at
// its start): in the kernel where it can, else through a small buffer.
Status CopyData(int from, int to, int64_t length) {
  int64_t offset = 0;
#ifdef __linux__
  int error = 0;
  while (offset < length) {
    off_t in = static_cast<off_t>(offset);
    const ssize_t n = ::sendfile(to, from, &in, static_cast<std::size_t>(length - offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error = n < 0 ? errno : ENOSPC;
      break;
    }
    offset += n;
  }
  if (offset == length) return Status();
  if (offset > 0 || (error != EINVAL && error != ENOSYS)) return PosixFailure("write", error);
#endif
  char buffer[16 * 1024];
  while (offset < length) {
    std::size_t want = static_cast<std::size_t>(std::min<int64_t>(length - offset, sizeof(buffer)));
    const ssize_t n = ::pread(from, buffer, want, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return PosixFailure("read", errno);
    if (n == 0) return Status::Of(StatusCode::kEndedEarly, "read");
    const Status written = WriteAllAt(to, buffer, static_cast<std::size_t>(n), offset);
    if (!written.ok()) return written;
    offset += n;
  }
  return Status();
}

// Extends the file to hold length bytes with its blocks reserved (the bytes it holds stay
// as they are); on failure it is cut back to its old length. A file system that cannot
// reserve (no fallocate: NFSv3, FUSE; glibc's emulation needs a file open for reading) is
// written without a reservation.
Status ReserveRoom(int fd, int64_t length, bool readable) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return Status::FromError("write", errno);
  if (length == 0) return Status();
  int error = 0;
#ifdef __linux__
  if (::fallocate(fd, 0, 0, static_cast<off_t>(length)) != 0) error = errno;
#else
  error = EOPNOTSUPP;
#endif
  if (error == EOPNOTSUPP || error == ENOSYS) {
    error = readable ? ::posix_fallocate(fd, 0, static_cast<off_t>(length)) : 0;
    if (error == EOPNOTSUPP || error == ENOSYS || error == EBADF) error = 0;
  }
  if (error == 0) return Status();
  struct stat now;
  if (::fstat(fd, &now) == 0 && now.st_size > st.st_size) {
    if (::ftruncate(fd, st.st_size) != 0) {
      // The target keeps its bytes; only its length grew. Nothing more can be done here.
    }
  }
  return Status::FromError("write", error);
}

// Flushes the folder's entries to disk. A folder that cannot be opened for it (one that may
// be searched only) or a file system that cannot flush one is left as it is; any other
// failure is a failed write.
Status SyncFolder(int dir_fd) {
  const int fd = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status();
  const int error = ::fsync(fd) != 0 ? errno : 0;
  ::close(fd);
  if (error == 0 || error == EINVAL || error == EROFS || error == ENOTSUP) return Status();
  return Status::FromError("flush", error);
}

// Gives the file the owner and group of the replaced one (where the user may) and the
// permission bits it gets.
Status SetOwnerAndMode(int fd, const OutputFile& out) {
  if (out.replaces && (out.owner != ::geteuid() || out.group != ::getegid())) {
    if (::fchown(fd, out.owner, out.group) != 0) {
      // Not allowed to give the owner away: the group alone, where the user is in it.
      if (::fchown(fd, static_cast<uid_t>(-1), out.group) != 0) {
      }
    }
  }
  if (::fchmod(fd, out.mode) != 0) return Status::FromError("chmod", errno);
  return Status();
}

// Clears the setuid, setgid and sticky bits of a file that is written over in place. A user
// who may not change its mode has them dropped by the kernel at the first write.
void DropSpecialBits(int fd) {
  struct stat st;
  if (::fstat(fd, &st) == 0 && (st.st_mode & 07000) != 0) {
    if (::fchmod(fd, st.st_mode & 0777) != 0) {
    }
  }
}

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// A character device or FIFO: written as it stands. The open is non-blocking first; a FIFO
// without a reader is then opened again, waiting for one until a break.
Status OpenDirect(OutputFile* out, const WalkedPath& walked) {
  if (S_ISFIFO(walked.st.st_mode) && !walked.through_kernel &&
      !MayOpenFifo(walked.dir_st, walked.st)) {
    return Status::Of(StatusCode::kRefused, "open", EACCES);
  }
  const int follow = walked.through_kernel ? 0 : O_NOFOLLOW;
  out->fd = OpenRetryingAt(walked.dir_fd, walked.name, O_WRONLY | O_NONBLOCK | follow);
  if (out->fd < 0 && errno == ENXIO) {
    out->fd = OpenRetryingAt(walked.dir_fd, walked.name, O_WRONLY | follow);
  }
  if (out->fd < 0) return PosixFailure("open", errno);
  struct stat st;
  if (::fstat(out->fd, &st) != 0 || !(S_ISCHR(st.st_mode) || S_ISFIFO(st.st_mode)) ||
      (!walked.through_kernel && !SameFile(st, walked.st))) {
    CloseQuietly(&out->fd);
    return Status::Of(StatusCode::kRefused, "open", EPERM);  // changed under the walk
  }
  const int flags = ::fcntl(out->fd, F_GETFL);
  if (flags < 0 || ::fcntl(out->fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    const int error = errno;
    CloseQuietly(&out->fd);
    return Status::FromError("open", error);
  }
  out->kind = OutputKind::kDirect;
  return Status();
}

// Links the complete unnamed file into the folder under a random name, registered; breaks
// wait from the link to the registration.
bool LinkUnnamed(OutputFile* out) {
  for (int attempt = 0; attempt < 16; ++attempt) {
    if (!RandomTempName(out->name, out->temp, sizeof(out->temp))) break;
    BreaksHeld held;
    // AT_EMPTY_PATH needs a privilege; the descriptor's entry in /proc does not.
    bool linked = ::linkat(out->fd, "", out->dir_fd, out->temp, AT_EMPTY_PATH) == 0;
    if (!linked && errno != EEXIST) {
      char proc[64];
      ::snprintf(proc, sizeof(proc), "/proc/self/fd/%d", out->fd);
      linked = ::linkat(AT_FDCWD, proc, out->dir_fd, out->temp, AT_SYMLINK_FOLLOW) == 0;
    }
    if (linked) {
      out->temp_entry = RegisterTempFile(out->dir_fd, out->temp);
      if (out->temp_entry >= 0) return true;
      ::unlinkat(out->dir_fd, out->temp, 0);
      break;
    }
    if (errno != EEXIST) break;
  }
  out->temp[0] = '\0';
  return false;
}

// Where the unnamed file cannot be linked into the folder (no /proc, or a scratch file on
// another file system), its bytes go to a named file beside the target.
Status CopyToNamed(OutputFile* out) {
  int error = 0;
  const int fd = CreateNamedTemp(out->dir_fd, out->name, out->temp, sizeof(out->temp),
                                 &out->temp_entry, &error);
  if (fd < 0) return Status::FromError("create", error);
  Status status = SetOwnerAndMode(fd, *out);
  if (status.ok()) status = CopyData(out->fd, fd, out->length);
  ::close(out->fd);
  out->fd = fd;
  return status;
}

// Nothing can be made beside the target: an existing regular file that opens for writing is
// built in the temporary folder and copied over it when complete. A target that is linked
// elsewhere too, or another user's in a sticky folder, is refused: the copy would write
// into a file that is not the bulletin's alone.
Status PrepareCopy(OutputFile* out, const WalkedPath& walked, int create_error) {
  if (!walked.exists) return Status::FromError("create", create_error);
  if (walked.st.st_nlink > 1 ||
      ((walked.dir_st.st_mode & S_ISVTX) != 0 && walked.st.st_uid != ::geteuid())) {
    return Status::Of(StatusCode::kRefused, "open", EPERM);
  }
  bool readable = true;
  out->target_fd = OpenRetryingAt(walked.dir_fd, walked.name, O_RDWR | O_NOFOLLOW | O_NONBLOCK);
  if (out->target_fd < 0 && errno == EACCES) {
    readable = false;
    out->target_fd = OpenRetryingAt(walked.dir_fd, walked.name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK);
  }
  if (out->target_fd < 0) return PosixFailure("open", errno);
  struct stat now = {};
  if (::fstat(out->target_fd, &now) != 0 || !S_ISREG(now.st_mode) || !SameFile(now, walked.st) ||
      now.st_nlink > 1) {
    return Status::Of(StatusCode::kRefused, "open", EPERM);  // changed under the walk
  }
  const int flags = ::fcntl(out->target_fd, F_GETFL);
  if (flags >= 0 && ::fcntl(out->target_fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    return Status::FromError("open", errno);
  }
  out->target_readable = readable;
  int error = 0;
  out->fd = CreateScratch(false, &error);
  if (out->fd < 0) return Status::FromError("create", error);
  out->kind = OutputKind::kCopy;
  return Status();
}

Status CheckGuards(const OutputFile& out);

// Renames the complete temporary file over the target. Breaks wait from the last look at
// the break flag to the rename's end: a break before it ends the run with the target as it
// was, and one that comes after it no longer ends the run as interrupted.
Status PutInPlace(OutputFile* out) {
  BreaksHeld held;
  if (BreakPending()) return Status::Of(StatusCode::kInterrupted, "rename", EINTR);
  if (Status guards = CheckGuards(*out); !guards.ok()) return guards;
  if (::renameat(out->dir_fd, out->temp, out->dir_fd, out->name) != 0) {
    return Status::FromError("rename", errno);
  }
  NoteOutputCommitted();
  ForgetTempFile(out->temp_entry);
  out->temp_entry = -1;
  out->temp[0] = '\0';
  return Status();
}

// Copies the complete output over the target. Breaks wait from the reservation of its room
// to the flush, so that a break never leaves the target half old and half new: one that
// comes before the first byte is written ends the run with the target as it was (the
// reservation cut back); once the copy has begun it is finished, and the break no longer
// ends the run as interrupted. A failure of the copy itself leaves what it wrote.
Status CopyOverTarget(OutputFile* out) {
  BreaksHeld held;
  if (BreakPending()) return Status::Of(StatusCode::kInterrupted, "write", EINTR);
  if (Status guards = CheckGuards(*out); !guards.ok()) return guards;
  // The target changes only from here on, its setuid, setgid and sticky bits first.
  Status status = ReserveRoom(out->target_fd, out->length, out->target_readable);
  if (!status.ok()) return status;
  NoteOutputCommitted();
  DropSpecialBits(out->target_fd);
  status = CopyData(out->fd, out->target_fd, out->length);
  if (status.ok() && ::ftruncate(out->target_fd, static_cast<off_t>(out->length)) != 0) {
    status = Status::FromError("write", errno);
  }
  if (status.ok() && ::fdatasync(out->target_fd) != 0) status = Status::FromError("flush", errno);
  return status;
}

}  // namespace

Status PosixCreateOutput(std::string_view path, OutputFile* out) {
  *out = OutputFile();
  WalkedPath walked;
  const CPath host_path(path);
  if (host_path.TooLong()) return Status::FromError("open", ENAMETOOLONG);
  Status status = WalkOutputPath(host_path.CStr(), &walked);
  if (!status.ok()) return status;
  out->dir_fd = walked.dir_fd;
  std::memcpy(out->name, walked.name, std::strlen(walked.name) + 1);

  const bool exists = walked.exists;
  const mode_t type = walked.st.st_mode & S_IFMT;
  if (exists && (type == S_IFCHR || type == S_IFIFO)) {
    status = OpenDirect(out, walked);
  } else if ((exists && type != S_IFREG) || walked.through_kernel) {
    // A block device, a folder, a socket, or a file reached only through /proc is never
    // written.
    status = Status::FromError("open", exists && type == S_IFDIR ? EISDIR : EPERM);
  } else {
    out->mode = exists ? (walked.st.st_mode & 0777) : (0666 & ~CurrentUmask());
    out->replaces = exists;
    out->owner = exists ? walked.st.st_uid : 0;
    out->group = exists ? walked.st.st_gid : 0;
    int error = 0;
    out->fd = CreateUnnamed(out->dir_fd, &error);
    out->kind = OutputKind::kUnnamed;
    if (out->fd < 0 && NoUnnamedFiles(error)) {
      // No unnamed files beside the target: a name made and removed at once shows that
      // the folder takes files; the output is then built in an unnamed scratch file and
      // named beside the target only once complete, so that a killed run leaves nothing.
      // Where the temporary folder has none either, it is written under its name.
      out->fd = CreateNamedTemp(out->dir_fd, out->name, out->temp, sizeof(out->temp),
                                &out->temp_entry, &error);
      out->kind = OutputKind::kNamed;
      if (out->fd >= 0) {
        int scratch_error = 0;
        const int scratch = CreateScratch(true, &scratch_error);
        if (scratch >= 0) {
          ::close(out->fd);
          RemoveTempFile(out->temp_entry);
          out->temp_entry = -1;
          out->temp[0] = '\0';
          out->fd = scratch;
          out->kind = OutputKind::kUnnamed;
        }
      }
    }
    if (out->fd >= 0) {
      status = SetOwnerAndMode(out->fd, *out);
    } else {
      status = PrepareCopy(out, walked, error);
    }
  }
  if (!status.ok()) PosixAbandonOutput(out);
  return status;
}

namespace {

// The lock file's name beside the output's: NAME.lock.
bool LockName(const char* name, char* out, std::size_t room) {
  const int written = ::snprintf(out, room, "%s.lock", name);
  return written > 0 && static_cast<std::size_t>(written) < room;
}

// A lock file that the run may trust: a regular file of the runner's or root's; any other
// user could remove it while it is held, or hold it for ever.
Status CheckLockFile(const struct stat& st) {
  if (!S_ISREG(st.st_mode)) return Status::Of(StatusCode::kNotRegular, "open");
  if (st.st_uid != ::geteuid() && st.st_uid != 0) {
    return Status::Of(StatusCode::kRefused, "open", EPERM,
                      "refused: its lock file belongs to another user");
  }
  return Status();
}

// Whether the lock file that the path names now (by the walk) is the file open as fd.
Status LockFileStands(std::string_view path, int fd, bool* stands) {
  *stands = false;
  WalkedPath walked;
  const Status status = WalkOutputPath(CPath(path).CStr(), &walked);
  if (!status.ok()) return status;
  char name[NAME_MAX + 1];
  struct stat named, held;
  if (LockName(walked.name, name, sizeof(name)) &&
      ::fstatat(walked.dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &held) == 0) {
    *stands = SameFile(named, held);
  }
  ::close(walked.dir_fd);
  return Status();
}

// Opens (or makes) the lock file beside the output, refusing one that the run may not trust
// before it is opened, and again by what was opened.
Status OpenLockFile(std::string_view path, int* out_fd) {
  *out_fd = -1;
  WalkedPath walked;
  const CPath host_path(path);
  if (host_path.TooLong()) return Status::FromError("open", ENAMETOOLONG);
  Status status = WalkOutputPath(host_path.CStr(), &walked);
  if (!status.ok()) return status;
  char name[NAME_MAX + 1];
  struct stat st;
  int fd = -1;
  if (!LockName(walked.name, name, sizeof(name))) {
    status = Status::FromError("open", ENAMETOOLONG);
  } else if (::fstatat(walked.dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
    status = S_ISLNK(st.st_mode) ? Status::FromError("open", ELOOP) : CheckLockFile(st);
  } else if (errno != ENOENT) {
    status = Status::FromError("open", errno);
  }
  if (status.ok()) {
    // Read-only is enough for flock; O_NONBLOCK keeps a planted FIFO from holding the open.
    // The runner's alone: whoever may open a lock file may hold it for ever.
    fd = OpenRetryingAt(walked.dir_fd, name, O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK, 0600);
    if (fd < 0) status = PosixFailure("open", errno);
  }
  ::close(walked.dir_fd);
  if (status.ok() && ::fstat(fd, &st) != 0) status = Status::FromError("open", errno);
  if (status.ok()) status = CheckLockFile(st);
  if (status.ok() && st.st_uid == ::geteuid() && (st.st_mode & 077) != 0) {
    // One made open to others (by an earlier run) is narrowed; where it cannot be (a file
    // system without modes), it is used as it is.
    (void)::fchmod(fd, st.st_mode & 07700);
  }
  if (!status.ok()) {
    if (fd >= 0) ::close(fd);
    return status;
  }
  *out_fd = fd;
  return Status();
}

// Compares the output's guards (see OutputFile) just before the target is replaced.
Status CheckGuards(const OutputFile& out) {
  if (out.guard_lock >= 0) {
    char name[NAME_MAX + 1];
    struct stat named, held;
    if (::fstat(out.guard_lock, &held) != 0) return Status::FromError("lock", errno);
    if (!LockName(out.name, name, sizeof(name)) ||
        ::fstatat(out.dir_fd, name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !SameFile(named, held)) {
      return Status::Of(StatusCode::kLockLost, "lock");
    }
  }
  if (out.guard_target) {
    struct stat now, read;
    const bool there = ::fstatat(out.dir_fd, out.name, &now, AT_SYMLINK_NOFOLLOW) == 0;
    const bool same = out.guard_read < 0
                          ? !there
                          : there && ::fstat(out.guard_read, &read) == 0 && SameFile(now, read);
    if (!same) {
      return Status::Of(StatusCode::kRefused, "rename", EPERM,
                        "refused: it is no longer the file that was read");
    }
  }
  return Status();
}

}  // namespace

Status PosixLockOutput(std::string_view path, int seconds, int* handle) {
  *handle = -1;
  int fd = -1;
  Status status = OpenLockFile(path, &fd);
  // Tried every 50 ms: a blocking flock could only be ended by a timer signal. A lock taken
  // on a file that no longer is the lock file (removed, or replaced by another's) is let go
  // and taken again on the file that stands there now.
  for (long waited_ms = 0; status.ok(); waited_ms += 50) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      bool stands = false;
      status = LockFileStands(path, fd, &stands);
      if (!status.ok() || stands) break;
      ::close(fd);
      fd = -1;
      status = waited_ms >= seconds * 1000L ? Status::Of(StatusCode::kLocked, "lock")
                                            : OpenLockFile(path, &fd);
      continue;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) {
      status = Status::FromError("lock", errno);
    } else if (BreakPending()) {
      status = Status::Of(StatusCode::kInterrupted, "lock", EINTR);
    } else if (waited_ms >= seconds * 1000L) {
      status = Status::Of(StatusCode::kLocked, "lock");
    } else {
      const struct timespec pause = {0, 50 * 1000 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
  if (!status.ok()) {
    if (fd >= 0) ::close(fd);
    return status;
  }
  *handle = fd;
  return Status();
}

Status PosixOpenOutputForReading(std::string_view path, int* handle) {
  *handle = -1;
  WalkedPath walked;
  Status status = WalkOutputPath(CPath(path).CStr(), &walked);
  if (!status.ok()) return status;
  int fd = -1;
  if (!walked.exists) {
    status = Status::FromError("open", ENOENT);
  } else if (S_ISDIR(walked.st.st_mode)) {
    status = Status::FromError("open", EISDIR);
  } else if (!S_ISREG(walked.st.st_mode) || walked.through_kernel) {
    status = Status::Of(StatusCode::kNotRegular, "open");
  } else {
    fd = OpenRetryingAt(walked.dir_fd, walked.name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    if (fd < 0) {
      status = PosixFailure("open", errno);
    } else if (::fstat(fd, &st) != 0) {
      status = Status::FromError("open", errno);
    } else if (!S_ISREG(st.st_mode)) {
      status = Status::Of(StatusCode::kNotRegular, "open");
    } else if (!SameFile(st, walked.st)) {
      status = Status::Of(StatusCode::kRefused, "open", EPERM);  // changed under the walk
    } else {
      const int flags = ::fcntl(fd, F_GETFL);
      if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        status = Status::FromError("open", errno);
      }
    }
  }
  ::close(walked.dir_fd);
  if (!status.ok()) {
    if (fd >= 0) ::close(fd);
    return status;
  }
  *handle = fd;
  return Status();
}

namespace {

// A large file, written to a size not known ahead, gets its room ahead of the writes in
// pieces, as much again as it holds (at most 64 MiB at a time), so that the file system
// allocates each piece at once rather than page by page; finish gives back what was not
// used. Without it (a file system that cannot, a full disk) the writes allocate as before.
void ReserveAhead(OutputFile* out, std::size_t count) {
#ifdef __linux__
  constexpr int64_t kReserveFrom = int64_t{1} << 20;
  constexpr int64_t kMostReserved = int64_t{1} << 26;
  const int64_t end = out->length + static_cast<int64_t>(count);
  if ((out->kind != OutputKind::kUnnamed && out->kind != OutputKind::kNamed) ||
      out->length < kReserveFrom || end <= out->allocated) {
    return;
  }
  const int64_t more = std::max(std::min(out->length, kMostReserved), end - out->length);
  // Counted also when it fails: a full disk may have given part of it, which finish gives
  // back all the same.
  (void)::fallocate(out->fd, FALLOC_FL_KEEP_SIZE, out->length, more);
  out->allocated = out->length + more;
#else
  (void)out;
  (void)count;
#endif
}

}  // namespace

Status PosixWriteOutput(OutputFile* out, const void* bytes, std::size_t count) {
  ReserveAhead(out, count);
  const char* p = static_cast<const char*>(bytes);
  while (count > 0) {
    const ssize_t n = ::write(out->fd, p, count);
    if (n < 0 && errno == EINTR && !BreakPending()) continue;
    if (n < 0) return PosixFailure("write", errno);
    if (n == 0) return Status::FromError("write", ENOSPC);
    p += n;
    count -= static_cast<std::size_t>(n);
    out->length += n;
  }
  return Status();
}

Status PosixWriteOutputPieces(OutputFile* out, const OutputPiece* pieces, int count) {
  iovec vectors[kMostOutputPieces];
  for (int first = 0; first < count; first += kMostOutputPieces) {
    int left = 0;  // the vectors not yet written whole
    std::size_t bytes = 0;
    for (int i = first; i < count && i < first + kMostOutputPieces; ++i) {
      if (pieces[i].size == 0) continue;
      vectors[left].iov_base = const_cast<char*>(pieces[i].bytes);
      vectors[left].iov_len = pieces[i].size;
      ++left;
      bytes += pieces[i].size;
    }
    ReserveAhead(out, bytes);
    iovec* next = vectors;
    while (left > 0) {
      const ssize_t n = ::writev(out->fd, next, left);
      if (n < 0 && errno == EINTR && !BreakPending()) continue;
      if (n < 0) return PosixFailure("write", errno);
      if (n == 0) return Status::FromError("write", ENOSPC);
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
  return Status();
}

void PosixStartWriteback(OutputFile* out, int64_t offset, std::size_t count) {
#ifdef __linux__
  if (out->fd >= 0 && (out->kind == OutputKind::kUnnamed || out->kind == OutputKind::kNamed)) {
    // Only a request: the flush at the end says whether the data reached the disk.
    (void)::sync_file_range(out->fd, offset, static_cast<off_t>(count), SYNC_FILE_RANGE_WRITE);
  }
#else
  (void)out;
  (void)offset;
  (void)count;
#endif
}

void PosixForgetCached(int handle) {
  if (handle >= 0) (void)::posix_fadvise(handle, 0, 0, POSIX_FADV_DONTNEED);
}

Status PosixFinishOutput(OutputFile* out) {
  Status status = out->fd >= 0 ? Status() : Status::FromError("write", EBADF);
  switch (out->kind) {
    case OutputKind::kDirect:
      break;
    case OutputKind::kCopy:
      if (status.ok()) status = CopyOverTarget(out);
      break;
    case OutputKind::kUnnamed:
    case OutputKind::kNamed:
      // Room taken past the end (start_writeback) is given back: a truncation to the same
      // length frees it. Should it fail, the file only keeps some blocks it does not use.
      if (status.ok() && out->allocated > out->length) (void)::ftruncate(out->fd, out->length);
      // The data is on disk before a name points at it.
      if (status.ok() && ::fdatasync(out->fd) != 0) status = Status::FromError("flush", errno);
      if (status.ok() && out->kind == OutputKind::kUnnamed && !LinkUnnamed(out)) {
        status = CopyToNamed(out);
        if (status.ok() && ::fdatasync(out->fd) != 0) status = Status::FromError("flush", errno);
      }
      {
        const int fd = out->fd;
        out->fd = -1;
        if (::close(fd) != 0 && status.ok()) status = Status::FromError("close", errno);
      }
      if (status.ok()) status = PutInPlace(out);
      if (status.ok()) status = SyncFolder(out->dir_fd);
      break;
    case OutputKind::kNone:
      status = Status::FromError("write", EBADF);
      break;
  }
  if (out->fd >= 0) {
    const int fd = out->fd;
    out->fd = -1;
    if (::close(fd) != 0 && status.ok()) status = Status::FromError("close", errno);
  }
  if (out->target_fd >= 0) {
    const int fd = out->target_fd;
    out->target_fd = -1;
    if (::close(fd) != 0 && status.ok()) status = Status::FromError("close", errno);
  }
  PosixAbandonOutput(out);
  return status;
}

void PosixAbandonOutput(OutputFile* out) {
  CloseQuietly(&out->fd);
  CloseQuietly(&out->target_fd);
  if (out->temp_entry >= 0) RemoveTempFile(out->temp_entry);
  out->temp_entry = -1;
  out->temp[0] = '\0';
  CloseQuietly(&out->dir_fd);
  out->kind = OutputKind::kNone;
}

// Over bytes already written, so the output's length stays; a device or FIFO cannot.
Status PosixWriteOutputAt(OutputFile* out, const void* bytes, std::size_t count, int64_t offset) {
  if (out->fd < 0 || out->kind == OutputKind::kDirect ||
      offset + static_cast<int64_t>(count) > out->length) {
    return Status::FromError("write", EINVAL);
  }
  return WriteAllAt(out->fd, static_cast<const char*>(bytes), count, offset,
                    /*stop_on_break=*/true);
}

}  // namespace klov
