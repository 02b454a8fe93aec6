// Test support, preloaded into a program (LD_PRELOAD): the program stops itself (SIGSTOP)
// at its first fdatasync, before the flush, so that a test may act while a run has written
// its output but not yet put it in place, and then let it go on (SIGCONT). The run of
// klov-hist import --update holds its lock there.
#include <dlfcn.h>
#include <signal.h>

#include <cstring>

extern "C" int fdatasync(int fd) {
  static bool stopped = false;
  using Flush = int (*)(int);
  Flush real = nullptr;
  void* symbol = ::dlsym(RTLD_NEXT, "fdatasync");
  std::memcpy(&real, &symbol, sizeof(real));
  if (!stopped) {
    stopped = true;
    ::raise(SIGSTOP);
  }
  return real != nullptr ? real(fd) : -1;
}
