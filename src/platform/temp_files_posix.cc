#include "platform/temp_files.h"

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>

#include "platform/process.h"

namespace klov {

namespace {

// An entry is filled before `used` is set and emptied after it is cleared, so that a
// signal handler that runs in between sees either a whole entry or none.
struct TempEntry {
  std::atomic<int> used{0};
  int dir_fd = -1;
  char name[256] = {};
};

TempEntry g_entries[kMostTempFiles];
std::atomic<bool> g_at_exit_installed{false};
void (*g_on_break)() = nullptr;

void RemoveAtExit() { RemoveAllTempFiles(); }

void ExitOnBreak(int signal) {
  if (!TakeBreak(signal)) return;  // held back, or the output is already in place
  RemoveAllTempFiles();
  if (g_on_break != nullptr) g_on_break();
  ::_exit(255);
}

void Clear(TempEntry* entry) {
  const int dir_fd = entry->dir_fd;
  entry->dir_fd = -1;
  if (dir_fd >= 0) ::close(dir_fd);
}

}  // namespace

int RegisterTempFile(int dir_fd, const char* name) {
  if (std::strlen(name) >= sizeof(g_entries[0].name)) return -1;
  if (!g_at_exit_installed.exchange(true)) ::atexit(RemoveAtExit);
  for (int i = 0; i < kMostTempFiles; ++i) {
    TempEntry& entry = g_entries[i];
    if (entry.used.load() != 0) continue;
    entry.dir_fd = ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
    if (entry.dir_fd < 0) return -1;
    std::memcpy(entry.name, name, std::strlen(name) + 1);
    entry.used.store(1);
    return i;
  }
  return -1;
}

void ForgetTempFile(int entry) {
  if (entry < 0 || entry >= kMostTempFiles) return;
  g_entries[entry].used.store(0);
  Clear(&g_entries[entry]);
}

void RemoveTempFile(int entry) {
  if (entry < 0 || entry >= kMostTempFiles) return;
  TempEntry& e = g_entries[entry];
  if (e.used.exchange(0) != 0) ::unlinkat(e.dir_fd, e.name, 0);
  Clear(&e);
}

void RemoveAllTempFiles() {
  for (TempEntry& entry : g_entries) {
    // Only unlinkat here: it is safe in a signal handler, and the descriptor stays open
    // for the end of the process to close.
    if (entry.used.exchange(0) != 0) ::unlinkat(entry.dir_fd, entry.name, 0);
  }
}

namespace {

const char* g_memory_message = "";
int g_memory_code = 1;

void ExitOnOutOfMemory() {
  const std::size_t length = std::strlen(g_memory_message);
  if (::write(STDERR_FILENO, g_memory_message, length) != static_cast<ssize_t>(length)) {
    // Nothing more can be said.
  }
  RemoveAllTempFiles();
  ::_exit(g_memory_code);
}

}  // namespace

void InstallExitOnOutOfMemory(const char* message, int code) {
  g_memory_message = message;
  g_memory_code = code;
  std::set_new_handler(ExitOnOutOfMemory);
}

void InstallExitOnBreak(void (*on_break)()) {
  g_on_break = on_break;
  StartUncommitted();
  struct sigaction action = {};
  action.sa_handler = ExitOnBreak;
  sigfillset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

}  // namespace klov
