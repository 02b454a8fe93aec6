#include "app/run.h"

#include <new>
#include <string>
#include <string_view>

#include "app/banner.h"
#include "app/options.h"
#include "bulletin/compile_bulletin.h"
#include "bulletin/credit.h"
#include "bulletin/template.h"
#include "console/file_failures.h"
#include "console/screen.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace klov {

namespace {

// A quiet run's screen, held until the run ends: dropped after a run that wrote its
// bulletin (exit code 0), written as it stands after any other end.
std::string g_held_screen;

void HoldScreenBytes(const char* bytes, std::size_t count) { g_held_screen.append(bytes, count); }

void ReleaseHeldScreen() {
  if (EndingCode() != kExitWritten) WriteStandardOutput(g_held_screen.data(), g_held_screen.size());
  g_held_screen.clear();
}

}  // namespace

void StartPlatform() {
  InstallFileSystem(&PosixFileSystem);
  bool terminal = StandardOutputIsTerminal();
  const bool quiet = QuietRequested();
  InitScreen(terminal, terminal ? TerminalRowCount() : kMinScreenRows,
             quiet ? HoldScreenBytes : WriteStandardOutput);
  AddCleanupHook(FlushScreen);
  if (quiet) AddCleanupHook(ReleaseHeldScreen);  // after the screen's last rows
  AddCleanupHook(WriteFileFailures);             // after the screen: its reasons come last
  InstallBreakHandlers();
  // An allocation that fails ends the run with a message, not with a signal.
  std::set_new_handler([] {
    ReportOutOfMemory();
    EndProcess(kExitFailure);
  });
}

void RunProgram() {
  // The two long options a Unix user tries first; the whole first argument must match.
  std::string_view first = ArgumentCount() >= 1 ? ArgumentAt(1) : std::string_view();
  if (first == "--help" || first == "--version") {
    ShowBanner(true);
    if (first == "--help") ShowUsageScreen();
    EndProcess(kExitShown);
  }
  if (ArgumentCount() >= 1 && first != "?") {
    ShowBanner(true);
    ParseOptions();
    PickGreeting();
    // A step that fails has shown its message; the run then ends with exit code 1.
    if (!LoadTemplate() || !CompileBulletin()) EndProcess(kExitFailure);
    EndProcess(kExitWritten);
  }
  ShowBanner(false);
  EndProcess(kExitFailure);  // not reached: the full banner ends the run
}

}  // namespace klov
