// klov-view: shows a bulletin as a caller sees it, or writes it as an HTML page or an ANSI file.
#include "platform/files.h"
#include "tools/view.h"

int main(int argc, char** argv) {
  klov::InstallFileSystem(&klov::PosixFileSystem);
  return klov::ViewMain(argc, argv);
}
