#include "platform/process.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <vector>

#include "platform/temp_files.h"
#include "platform/terminal.h"

namespace klov {

namespace {

std::vector<std::string> g_arguments;

constexpr int kMaxHooks = 6;
CleanupHook g_hooks[kMaxHooks] = {};

EndHandler g_end_handler = nullptr;

// Set by the signal handler and read by the main thread; tests also set it from another
// thread, so it is a lock-free atomic (which a signal handler may use) rather than a plain
// volatile flag.
std::atomic<int> g_break_pending{0};
static_assert(std::atomic<int>::is_always_lock_free, "the break flag is safe in a handler");
bool g_ending_after_break = false;
int g_ending_code = 0;

void OnBreakSignal(int) { g_break_pending = 1; }

}  // namespace

void SetCommandLine(int argc, const char* const* argv) {
  g_arguments.clear();
  for (int i = 1; i < argc; ++i) {
    std::string piece;
    for (const char* p = argv[i]; *p != '\0'; ++p) {
      if (static_cast<unsigned char>(*p) <= 32) {
        if (!piece.empty()) g_arguments.push_back(piece);
        piece.clear();
      } else {
        piece.push_back(*p);
      }
    }
    if (!piece.empty()) g_arguments.push_back(piece);
  }
}

int ArgumentCount() { return static_cast<int>(g_arguments.size()); }

std::string_view ArgumentAt(int index) {
  if (index < 1 || index > ArgumentCount()) return {};
  return g_arguments[static_cast<std::size_t>(index - 1)];
}

void AddCleanupHook(CleanupHook hook) {
  for (CleanupHook& slot : g_hooks) {
    if (slot == hook) return;
  }
  for (CleanupHook& slot : g_hooks) {
    if (slot == nullptr) {
      slot = hook;
      return;
    }
  }
}

void RemoveCleanupHook(CleanupHook hook) {
  for (CleanupHook& slot : g_hooks) {
    if (slot == hook) slot = nullptr;
  }
}

void EndProcess(int code) {
  g_ending_after_break = code == kExitInterrupted;
  g_ending_code = code;
  for (CleanupHook& slot : g_hooks) {
    if (slot != nullptr) {
      CleanupHook hook = slot;
      slot = nullptr;  // a hook that ends the process again does not run twice
      hook();
    }
  }
  RemoveAllTempFiles();
  FlushStandardOutput();
  g_ending_after_break = false;
  if (g_end_handler != nullptr) g_end_handler(code);
  ::_exit(code);
}

void SetEndHandlerForTesting(EndHandler handler) { g_end_handler = handler; }

void InstallBreakHandlers() {
  struct sigaction action = {};
  action.sa_handler = OnBreakSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
  // Past the file size limit a write fails with EFBIG, which is reported as a failed write.
  ::sigaction(SIGXFSZ, &ignore, nullptr);
}

bool BreakPending() { return g_break_pending != 0; }

void SetBreakPending(bool pending) { g_break_pending = pending ? 1 : 0; }

bool EndingAfterBreak() { return g_ending_after_break; }

int EndingCode() { return g_ending_code; }

}  // namespace klov
