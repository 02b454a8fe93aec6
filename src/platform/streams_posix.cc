#include "platform/streams.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace klov {

std::FILE* CreateScratchFile() {
  const char* env = getenv("TMPDIR");
  std::string dir = env != nullptr && env[0] != '\0' ? env : "/tmp";
  int fd = -1;
#ifdef O_TMPFILE
  do {
    fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
#endif
  if (fd < 0) {
    // No unnamed files on this file system: a named one, removed at once.
    std::string name = dir + "/klov-hist.XXXXXX";
    fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) return nullptr;
    ::unlink(name.c_str());
  }
  std::FILE* file = ::fdopen(fd, "w+b");
  if (file == nullptr) {
    int error = errno;
    ::close(fd);
    errno = error;
  }
  return file;
}

bool PathIsOpenFile(std::string_view path, std::FILE* file) {
  struct stat named, opened;
  std::string host(path);
  return ::stat(host.c_str(), &named) == 0 && ::fstat(::fileno(file), &opened) == 0 &&
         named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

}  // namespace klov
