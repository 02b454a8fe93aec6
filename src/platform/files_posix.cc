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

HostPath::HostPath(std::string_view path) {
  std::size_t n = path.size() < sizeof(text_) - 1 ? path.size() : sizeof(text_) - 1;
  for (std::size_t i = 0; i < n; ++i) text_[i] = path[i] == '\\' ? '/' : path[i];
  text_[n] = '\0';
}

namespace {

int OpenRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC | O_NOCTTY, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

}  // namespace

bool OpensForReadWrite(std::string_view path) {
  // O_NONBLOCK: a FIFO must not hang the test; nothing is read or written.
  int fd = OpenRetrying(HostPath(path).CStr(), O_RDWR | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

int OpenForReading(std::string_view path) {
  int fd = OpenRetrying(HostPath(path).CStr(), O_RDONLY);
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int64_t FileLength(int fd) {
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

long ReadFile(int fd, void* buffer, std::size_t count) {
  ssize_t n;
  do {
    n = ::read(fd, buffer, count);
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

long ReadFileAt(int fd, void* buffer, std::size_t count, int64_t offset) {
  ssize_t n;
  do {
    n = ::pread(fd, buffer, count, static_cast<off_t>(offset));
  } while (n < 0 && errno == EINTR);
  return static_cast<long>(n);
}

void CloseFile(int fd) {
  if (fd >= 0) ::close(fd);
}

bool DirectoryIsSearchable(std::string_view dir) {
  HostPath host(dir);
  struct stat st;
  return ::stat(host.CStr(), &st) == 0 && S_ISDIR(st.st_mode) && ::access(host.CStr(), X_OK) == 0;
}

bool SameExistingFile(std::string_view a, std::string_view b) {
  struct stat sa, sb;
  return ::stat(HostPath(a).CStr(), &sa) == 0 && ::stat(HostPath(b).CStr(), &sb) == 0 &&
         sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace klov
