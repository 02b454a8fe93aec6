// klov-view: shows a Telegard bulletin as a caller sees it, or writes it as an HTML page.
#include "platform/files.h"
#include "tools/view.h"

int main(int argc, char** argv) {
  klov::InstallFileSystem(&klov::PosixFileSystem);
  return klov::ViewMain(argc, argv);
}
