#include "platform/host_error.h"

#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace klov {

namespace {

// strerror_r comes in two forms: the GNU one returns the text, the XSI one fills the buffer.
[[maybe_unused]] const char* ErrorTextOf(const char* text, const char*) { return text; }
[[maybe_unused]] const char* ErrorTextOf(int failed, const char* buffer) {
  return failed == 0 ? buffer : "";
}

}  // namespace

int LastSystemError() { return errno; }

std::string SystemErrorText(int error) {
  if (error == 0) return std::string();
  char buffer[256] = {};
  return ErrorTextOf(strerror_r(error, buffer, sizeof(buffer)), buffer);
}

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
  struct stat named, open;
  std::string host(path);
  return ::stat(host.c_str(), &named) == 0 && ::fstat(::fileno(file), &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace klov
