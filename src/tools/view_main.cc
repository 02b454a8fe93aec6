// klov-view: shows a Telegard bulletin as a caller sees it, or writes it as an HTML page.
#include "tools/view.h"

int main(int argc, char** argv) { return klov::ViewMain(argc, argv); }
