#include "platform/process.h"

#include <pthread.h>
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

// The holds that last, in all threads; the break signal that came during one; and the
// output's commit. All lock-free atomics, which the handlers read and write.
std::atomic<int> g_holds{0};
std::atomic<int> g_held_signal{0};
std::atomic<bool> g_committed{false};
std::atomic<bool> g_break_after_commit{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the commit flags are safe in a handler");

// A thread's own holds, and its signal mask before the first of them.
thread_local int t_hold_depth = 0;
thread_local sigset_t t_mask_before_hold;

void OnBreakSignal(int signal) {
  if (TakeBreak(signal)) g_break_pending = 1;
}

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
  StartUncommitted();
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

void HoldBreaks() {
  if (t_hold_depth++ > 0) return;
  // Counted first: a break delivered to this thread before the mask is set is noted.
  g_holds.fetch_add(1);
  sigset_t breaks;
  sigemptyset(&breaks);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&breaks, signal);
  pthread_sigmask(SIG_BLOCK, &breaks, &t_mask_before_hold);
}

void ReleaseBreaks() {
  if (t_hold_depth == 0 || --t_hold_depth > 0) return;
  const bool last = g_holds.fetch_sub(1) == 1;
  // A break signal left pending for this thread comes now, and is acted on (or noted, when
  // another thread still holds).
  pthread_sigmask(SIG_SETMASK, &t_mask_before_hold, nullptr);
  if (!last) return;
  // One that another thread noted during the hold is raised again here, unless its handler,
  // seeing the hold ended, has taken it already.
  const int signal = g_held_signal.exchange(0);
  if (signal != 0) ::raise(signal);
}

void NoteOutputCommitted() { g_committed = true; }

void StartUncommitted() {
  g_committed = false;
  g_break_after_commit = false;
}

bool OutputCommitted() { return g_committed; }

bool BreakAfterCommit() { return g_break_after_commit; }

bool TakeBreak(int signal) {
  if (g_committed) {
    g_break_after_commit = true;
    return false;
  }
  // Noted before the holds are looked at, and taken back with an exchange: of this handler
  // and a release that runs at the same time, exactly one acts on the break.
  g_held_signal = signal;
  if (g_holds > 0) return false;
  return g_held_signal.exchange(0) != 0;
}

int EndingCode() { return g_ending_code; }

}  // namespace klov
