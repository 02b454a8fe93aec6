// Benchmark floor: the I/O of a listing without its formatting. Reads the history file in
// blocks of 1 MB and writes BYTES bytes through a temporary file beside OUTPUT and a
// rename, in the bulletin's blocks of 512 KB, each sent on its way to disk after it is
// written, as klov does. The bytes are written in step with the reading, as klov writes its
// lines. With --durable the output is put in place as klov's is: written to an unnamed file
// in OUTPUT's folder (a named one where the file system has none), flushed to disk, linked
// in under a temporary name, renamed over OUTPUT, and the folder flushed.
//
//   klov-bench-floor [--durable] HISTORY OUTPUT BYTES
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kReadBlock = 1024 * 1024;
constexpr std::size_t kWriteBlock = 512 * 1024;

bool WriteAll(int fd, const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t k = write(fd, p, n);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<std::size_t>(k);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  const bool durable = argc > 1 && std::strcmp(argv[1], "--durable") == 0;
  if (argc != 4 + (durable ? 1 : 0)) {
    std::fprintf(stderr, "usage: %s [--durable] HISTORY OUTPUT BYTES\n", argv[0]);
    return 2;
  }
  const char* history = argv[1 + durable];
  const std::string output = argv[2 + durable];
  const long long bytes = std::strtoll(argv[3 + durable], nullptr, 10);
  const int in = open(history, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || fstat(in, &st) != 0 || bytes < 0) {
    std::perror(history);
    return 1;
  }
  std::string temp = output + ".XXXXXX";
  const std::size_t slash = output.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : output.substr(0, slash + 1);
  const int dir = durable ? open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  bool unnamed = false;
  int out = -1;
#ifdef O_TMPFILE
  if (dir >= 0) {
    out = openat(dir, ".", O_RDWR | O_TMPFILE | O_CLOEXEC, 0600);
    unnamed = out >= 0;
  }
#endif
  if (out < 0) out = mkostemp(&temp[0], O_CLOEXEC);
  if (out < 0) {
    std::perror(output.c_str());
    return 1;
  }
  // No larger than the input and the output, so that a short run touches little memory.
  std::vector<char> read_block(static_cast<std::size_t>(
      std::min<long long>(static_cast<long long>(kReadBlock), st.st_size + 1)));
  std::vector<char> write_block(
      static_cast<std::size_t>(std::min<long long>(static_cast<long long>(kWriteBlock), bytes)),
      'x');
  const long long length = st.st_size > 0 ? static_cast<long long>(st.st_size) : 1;
  long long read = 0;
  long long written = 0;
  for (;;) {
    const ssize_t n = ::read(in, read_block.data(), read_block.size());
    if (n < 0) {
      std::perror(history);
      return 1;
    }
    read += n;
    // The share of the output that the records read so far give, in whole blocks until the
    // end.
    const long long due =
        n == 0 ? bytes : static_cast<long long>(static_cast<double>(bytes) * read / length);
    while (written < due && (due - written >= static_cast<long long>(kWriteBlock) || n == 0)) {
      const std::size_t size =
          static_cast<std::size_t>(std::min<long long>(kWriteBlock, bytes - written));
      if (!WriteAll(out, write_block.data(), size)) {
        std::perror(temp.c_str());
        return 1;
      }
#ifdef __linux__
      sync_file_range(out, written, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
#endif
      written += static_cast<long long>(size);
    }
    if (n == 0) break;
  }
  close(in);
  bool ok = !durable || fdatasync(out) == 0;
#ifdef O_TMPFILE
  if (ok && unnamed) {
    const char* name = temp.c_str() + (slash == std::string::npos ? 0 : slash + 1);
    ok = linkat(out, "", dir, name, AT_EMPTY_PATH) == 0;
    if (!ok) {  // without the right to link by handle, through /proc as klov does
      const std::string proc = "/proc/self/fd/" + std::to_string(out);
      ok = linkat(AT_FDCWD, proc.c_str(), dir, name, AT_SYMLINK_FOLLOW) == 0;
    }
  }
#endif
  ok = close(out) == 0 && ok && rename(temp.c_str(), output.c_str()) == 0;
  if (!ok) {
    std::perror(output.c_str());
    unlink(temp.c_str());
    return 1;
  }
  if (dir >= 0) {
    fsync(dir);
    close(dir);
  }
  return 0;
}
