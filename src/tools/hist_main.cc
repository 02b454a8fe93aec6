// klov-hist: inspects and builds FrontDoor history files.
#include "tools/hist.h"

int main(int argc, char** argv) { return klov::HistMain(argc, argv); }
