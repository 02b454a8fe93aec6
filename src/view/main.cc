// klov-view: shows a bulletin as a caller sees it, or writes it as an HTML page or an ANSI file.
#include "platform/files.h"
#include "platform/temp_files.h"
#include "view/view.h"

int main(int argc, char** argv) {
  klov::InstallFileSystem(&klov::PosixFileSystem);
  klov::InstallExitOnBreak(klov::RestoreTerminalOnBreak);
  klov::InstallExitOnOutOfMemory("klov-view: out of memory\n", klov::kViewFileError);
  return klov::ViewMain(argc, argv);
}
