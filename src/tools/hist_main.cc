// klov-hist: inspects and builds FrontDoor history files.
#include "platform/files.h"
#include "tools/hist.h"

int main(int argc, char** argv) {
  klov::InstallFileSystem(&klov::PosixFileSystem);
  return klov::HistMain(argc, argv);
}
