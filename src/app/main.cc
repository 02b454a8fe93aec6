// klov: turns a FrontDoor history file into a Telegard bulletin.
#include "app/run.h"
#include "platform/process.h"

int main(int argc, char** argv) {
  klov::SetCommandLine(argc, argv);
  klov::StartPlatform();
  klov::RunProgram();
}
