#include "app/banner.h"

#include "bulletin/version.h"
#include "console/console.h"
#include "platform/process.h"

namespace klov {

namespace {

const char* const kUsageLines[] = {
    "`03Syntax:  KLOV.EXE [arguments]",
    "`0BValid Arguments are:",
    "`07-D\"???\"  Valid pathspec and filename for FrontDoor history files.",
    "`07-H\"???\"  Valid pathspec and filename for header file.",
    "`07-L\"???\"  Limit output to the last ?? history entries.`07",
    "`07-O\"???\"  Valid pathspec and filename for output bulletin.",
    "`07-T\"???\"  Valid pathspec to KLOV output template file.",
    "`07-A       Include history entries with zero sent/recieved activity.",
    "`07-C       Supress (do not use) programme credit line in output.",
    "`07-P       Append a Telegard pause mci code before end of file.",
    "`07",
    "`03Arguements are not case sensitive and can appear in any order.",
    "`03For complete information, refer to the programme documentation.",
    "`07",
};

}  // namespace

void ShowBanner(bool brief) {
  WriteLnCoded("");
  // The date stands between middle dots (0xFA) and no-break blanks (0xFF).
  WriteCoded(Join("`04KLOV.EXE ", VersionText(), "`0C \xFA\xFF", ReleaseDate, "\xFF\xFA"));
  WriteCoded("`03FD in/outbound bulletin generator.");
  WriteLnCoded("");
  WriteLnCoded("`0BFree software under the MIT licence.");
  WriteLnCoded("`09For use with FrontDoor 2.11+ and Telegard 2.99 software.");
  WriteLnCoded("");
  if (brief) return;
  ShowUsageScreen();
  EndProcess(kExitFailure);
}

void ShowUsageScreen() {
  for (const char* line : kUsageLines) WriteLnCoded(line);
}

}  // namespace klov
