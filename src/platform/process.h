// The process: its command-line arguments, the keyboard break, and its one way out.
// Every end of the program goes through EndProcess, which runs the registered clean-up
// (a pending temporary bulletin, the console's last rows, the terminal's colours) first.
#ifndef KLOV_PLATFORM_PROCESS_H_
#define KLOV_PLATFORM_PROCESS_H_

#include <string_view>

namespace klov {

// The exit codes of the whole program.
enum ExitCode : int {
  kExitWritten = 0,        // the bulletin was written
  kExitShown = 0,          // --help or --version showed what was asked for
  kExitFailure = 1,        // usage screen, malformed option, no -D, error box, failed write
  kExitMissing = 2,        // missing directory or file, non-numeric -L
  kExitInterrupted = 255,  // keyboard break
};

// Takes the command line: every element from argv[1] on is split further at every byte of
// code 32 or below (a run of them is one separator; empty pieces vanish).
void SetCommandLine(int argc, const char* const* argv);
int ArgumentCount();
// The argument at index 1 to ArgumentCount().
std::string_view ArgumentAt(int index);

// Clean-up run by EndProcess, in the order registered. At most a few are ever registered.
using CleanupHook = void (*)();
void AddCleanupHook(CleanupHook hook);
void RemoveCleanupHook(CleanupHook hook);

// Runs the clean-up hooks, flushes standard output and ends the process with the code.
[[noreturn]] void EndProcess(int code);

// Tests replace the final exit: the handler is called after the clean-up hooks and must not
// return (a test throws). Passing nullptr restores the real exit.
using EndHandler = void (*)(int code);
void SetEndHandlerForTesting(EndHandler handler);

// SIGINT, SIGTERM and SIGHUP set the break flag; SIGPIPE and SIGXFSZ are ignored.
void InstallBreakHandlers();
bool BreakPending();
void SetBreakPending(bool pending);
// The exit code that EndProcess is ending with, while it runs the clean-up hooks.
int EndingCode();
// True while EndProcess runs the clean-up hooks and the last flush of an end after a break
// (the break flag is cleared by then): they then wait for nothing that may block.
bool EndingAfterBreak();

// ---- Steps that a break must not cut ----
// A break (SIGINT, SIGTERM, SIGHUP) that comes while a hold lasts, in whichever thread it is
// delivered, is noted and acted on only when the last hold ends: its signal is raised again
// then. The thread that holds has the break signals blocked, so that none cuts its own calls
// short. Holds nest. The output writer holds breaks while it gives a temporary file a name
// and registers it, while it renames the output over the target, and while it copies the
// output over the target.
void HoldBreaks();
void ReleaseBreaks();

class BreaksHeld {
 public:
  BreaksHeld() { HoldBreaks(); }
  ~BreaksHeld() { ReleaseBreaks(); }
  BreaksHeld(const BreaksHeld&) = delete;
  BreaksHeld& operator=(const BreaksHeld&) = delete;
};

// The run's output has begun to replace the old file (the rename is made, or the copy over
// the target has begun): from here on a break no longer ends the run as interrupted, since
// the old file is gone. It is dropped, and the run comes to its normal end and exit code;
// only a console write that blocks is cut short by it (BreakAfterCommit).
void NoteOutputCommitted();
bool OutputCommitted();
// A run with nothing committed; installing the break handlers starts one.
void StartUncommitted();
// True once a break has come after the output was committed.
bool BreakAfterCommit();

// For the break handlers, at their start: true when the break is to be acted on now; false
// while a hold lasts (it is acted on when the hold ends) and after the output was committed
// (it is dropped). Safe in a signal handler.
bool TakeBreak(int signal);

}  // namespace klov

#endif  // KLOV_PLATFORM_PROCESS_H_
