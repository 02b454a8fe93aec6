#include "platform/terminal.h"

#include <errno.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>

#include "platform/process.h"

namespace klov {

namespace {

char g_buffer[64 * 1024];
std::size_t g_used = 0;

// A standard output that blocks (a pipe that is not read, a terminal held with Ctrl-S)
// loses the console text once a break has come, so that the break still ends the run: the
// break cuts the write short, and the last writes after it wait a moment at most. So too
// after a break that came once the output was in place: the run then ends as a whole one.
void WriteAll(const char* bytes, std::size_t count) {
  while (count > 0) {
    if (EndingAfterBreak() || BreakAfterCommit()) {
      struct pollfd out = {STDOUT_FILENO, POLLOUT, 0};
      if (::poll(&out, 1, 200) <= 0) return;
    }
    ssize_t n = ::write(STDOUT_FILENO, bytes, count);
    if (n < 0 && errno == EINTR && !BreakPending() && !EndingAfterBreak() && !BreakAfterCommit()) {
      continue;
    }
    if (n <= 0) return;  // a closed or full standard output loses the console text
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace

bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int TerminalRowCount() {
  struct winsize size = {};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_row;
}

void WriteStandardOutput(const char* bytes, std::size_t count) {
  if (count > sizeof(g_buffer) - g_used) {
    FlushStandardOutput();
    if (count > sizeof(g_buffer)) {
      WriteAll(bytes, count);
      return;
    }
  }
  std::memcpy(g_buffer + g_used, bytes, count);
  g_used += count;
}

void FlushStandardOutput() {
  WriteAll(g_buffer, g_used);
  g_used = 0;
}

void WriteStandardOutputOnBreak(const char* bytes, std::size_t count) {
  const int saved_errno = errno;
  if (::write(STDOUT_FILENO, bytes, count) < 0) {
    // The process is ending; there is no one to tell.
  }
  errno = saved_errno;
}

void WriteStandardError(const char* bytes, std::size_t count) {
  while (count > 0) {
    // As on standard output: once a break has come, a full pipe does not hold the run.
    if (BreakPending() || EndingAfterBreak() || BreakAfterCommit()) {
      struct pollfd err = {STDERR_FILENO, POLLOUT, 0};
      if (::poll(&err, 1, 200) <= 0) return;
    }
    const ssize_t n = ::write(STDERR_FILENO, bytes, count);
    if (n < 0 && errno == EINTR && !BreakPending() && !BreakAfterCommit()) continue;
    if (n <= 0) return;
    bytes += n;
    count -= static_cast<std::size_t>(n);
  }
}

}  // namespace klov
