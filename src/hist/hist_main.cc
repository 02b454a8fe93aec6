// klov-hist: inspects and builds FrontDoor history files.
#include "hist/hist.h"
#include "platform/files.h"
#include "platform/temp_files.h"

int main(int argc, char** argv) {
  klov::InstallFileSystem(&klov::PosixFileSystem);
  // A break removes the temporary file beside OUT and ends the run with exit code 255.
  klov::InstallExitOnBreak(nullptr);
  klov::InstallExitOnOutOfMemory("klov-hist: out of memory\n", klov::kHistFileError);
  return klov::HistMain(argc, argv);
}
