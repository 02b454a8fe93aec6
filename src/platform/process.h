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

}  // namespace klov

#endif  // KLOV_PLATFORM_PROCESS_H_
