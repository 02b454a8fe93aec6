#include "platform/streams.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "platform/path_walk_posix.h"
#include "platform/process.h"
#include "platform/temp_files.h"

namespace klov {

Status CreateScratchFile(std::FILE** file) {
  *file = nullptr;
  const char* env = getenv("TMPDIR");
  std::string dir = env != nullptr && env[0] != '\0' ? env : "/tmp";
  int fd = -1;
  int error = EOPNOTSUPP;
#ifdef O_TMPFILE
  do {
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) error = errno;
#endif
  if (fd < 0 && (error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS)) {
    // No unnamed files on this file system: a named one, registered until it is removed.
    const int dir_fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir_fd < 0) return Status::FromError("create", errno);
    std::string name = "klov-hist.XXXXXX";
    std::string path = dir + "/" + name;
    BreaksHeld held;  // from the name's making to its removal
    fd = ::mkostemp(&path[0], O_CLOEXEC);
    error = errno;
    if (fd >= 0) {
      const int entry = RegisterTempFile(dir_fd, path.c_str() + dir.size() + 1);
      if (entry >= 0) {
        RemoveTempFile(entry);
      } else {
        ::unlink(path.c_str());
      }
    }
    ::close(dir_fd);
  }
  if (fd < 0) return Status::FromError("create", error);
  *file = ::fdopen(fd, "w+b");
  if (*file == nullptr) {
    error = errno;
    ::close(fd);
    return Status::FromError("create", error);
  }
  return Status();
}

Status ReadStream(std::FILE* stream, void* buffer, std::size_t count, std::size_t* got) {
  errno = 0;
  *got = std::fread(buffer, 1, count, stream);
  if (*got == 0 && std::ferror(stream)) return Status::FromError("read", errno != 0 ? errno : EIO);
  return Status();
}

Status ReadStreamAt(std::FILE* stream, void* buffer, std::size_t count, int64_t offset,
                    std::size_t* got) {
  ssize_t n;
  do {
    n = ::pread(fileno(stream), buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  *got = n > 0 ? static_cast<std::size_t>(n) : 0;
  return n < 0 ? Status::FromError("read", errno) : Status();
}

Status WriteStream(std::FILE* stream, const void* bytes, std::size_t count) {
  errno = 0;
  if (std::fwrite(bytes, 1, count, stream) == count) return Status();
  return Status::FromError("write", errno != 0 ? errno : EIO);
}

Status FlushStream(std::FILE* stream) {
  errno = 0;
  if (std::fflush(stream) == 0) return Status();
  return Status::FromError("write", errno != 0 ? errno : EIO);
}

Status SeekStream(std::FILE* stream, int64_t offset) {
  errno = 0;
  if (std::fseek(stream, static_cast<long>(offset), SEEK_SET) == 0) return Status();
  return Status::FromError("seek", errno != 0 ? errno : EIO);
}

bool PathIsOpenFile(std::string_view path, std::FILE* file) {
  // The path as the output writer walks it, the stream by its descriptor.
  struct stat named, opened;
  return OutputIdentity(path, &named) && ::fstat(::fileno(file), &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace klov
