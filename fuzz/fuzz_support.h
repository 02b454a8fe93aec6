// Shared pieces of the fuzz targets: a scratch folder for the files a target writes, the
// process end turned into an exception, a screen that discards what it renders, and the
// reset of the module-level state that a real run starts with.
#ifndef KLOV_FUZZ_FUZZ_SUPPORT_H_
#define KLOV_FUZZ_FUZZ_SUPPORT_H_

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <set>
#include <string>

#include "bulletin/credit.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"
#include "bulletin/run_settings.h"
#include "bulletin/template.h"
#include "console/screen.h"
#include "platform/process.h"

namespace klov {
namespace fuzzing {

// Stops the fuzzer with a message; libFuzzer reports the input that led here.
#define KLOV_FUZZ_CHECK(condition)                                                    \
  do {                                                                                \
    if (!(condition)) {                                                               \
      ::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ::abort();                                                                      \
    }                                                                                 \
  } while (false)

struct EndedWith {
  int code;
};

[[noreturn]] inline void ThrowEndedWith(int code) { throw EndedWith{code}; }

// Runs the callable with the process end caught: -1 when it returned, else the exit code.
template <typename Callable>
int EndCodeOf(Callable&& callable) {
  SetEndHandlerForTesting(ThrowEndedWith);
  int code = -1;
  try {
    callable();
  } catch (const EndedWith& ended) {
    code = ended.code;
  }
  SetEndHandlerForTesting(nullptr);
  return code;
}

inline void DiscardRendered(const char*, std::size_t) {}

// The state a fresh process starts with, and a blank plain-mode screen.
inline void ResetRunState() {
  RunSettings = RunSettingsRecord();
  TemplateDefinitions = TemplateDefinitionsRecord();
  CurrentRecord = HistoryRecord();
  Listing = ListingValues();
  ResetFieldFormat();
  Greeting.Clear();
  InitScreen(false, kMinScreenRows, DiscardRendered);
}

// Removes a folder and everything in it (no symbolic link is followed).
inline void RemoveTree(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir != nullptr) {
    while (struct dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      std::string child = path + "/" + name;
      struct stat st;
      if (::lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        ::chmod(child.c_str(), 0700);
        RemoveTree(child);
      } else {
        ::unlink(child.c_str());
      }
    }
    ::closedir(dir);
  }
  ::rmdir(path.c_str());
}

// A folder of its own for this process under the system's temporary folder, removed when
// the process ends normally. The name is short so that paths in it fit 79 characters.
inline const std::string& ScratchDir() {
  static const std::string path = [] {
    const char* tmp = ::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/kf.XXXXXX";
    if (::mkdtemp(&pattern[0]) == nullptr) {
      ::perror("mkdtemp");
      ::abort();
    }
    return pattern;
  }();
  static const bool removal_registered = [] {
    ::atexit([] { RemoveTree(ScratchDir()); });
    return true;
  }();
  (void)removal_registered;
  return path;
}

inline void WriteBytes(const std::string& path, const uint8_t* data, std::size_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  KLOV_FUZZ_CHECK(fd >= 0);
  std::size_t done = 0;
  while (done < size) {
    ssize_t n = ::write(fd, data + done, size - done);
    KLOV_FUZZ_CHECK(n > 0);
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
}

inline void WriteBytes(const std::string& path, const std::string& bytes) {
  WriteBytes(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// The whole content of a file; empty when it cannot be read.
inline std::string ReadBytes(const std::string& path) {
  std::string bytes;
  int fd = ::open(path.c_str(), O_RDONLY);
  if (fd < 0) return bytes;
  char buffer[64 * 1024];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
    bytes.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);
  return bytes;
}

// The names in a folder, "." and ".." left out.
inline std::set<std::string> EntriesOf(const std::string& path) {
  std::set<std::string> names;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return names;
  while (struct dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.insert(name);
  }
  ::closedir(dir);
  return names;
}

}  // namespace fuzzing
}  // namespace klov

#endif  // KLOV_FUZZ_FUZZ_SUPPORT_H_
