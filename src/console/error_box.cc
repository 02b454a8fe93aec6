#include "console/error_box.h"

#include "base/text.h"
#include "console/console.h"
#include "console/screen.h"

namespace klov {

// The box is drawn in columns 18 to 62: light red, white, yellow and black on red.
const char* const BoxLine[6] = {
    "                 "
    "`4C\xDA\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4`08`"
    "4C\xC4\xC4`40\xBF`08",
    "                 `4C\xB3            `4FFile Access Error!             `40\xB3`08",
    "                 `4C\xB3                                           `40\xB3`08",
    "                 `4C\xB3           `4EUnable to Read From:            `40\xB3`08",
    "                 `4C\xB3                                           `40\xB3`08",
    "                 "
    "`4C\xC0`"
    "40\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4"
    "\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xD9`08",
};

bool FileAccessError(uint16_t io_result, std::string_view path) {
  if (io_result == 0) return false;
  CheckBreak();  // an open that a break cut short ends as a break
  WriteLnCoded("\a\a");
  for (int line = 0; line < 5; ++line) WriteLnCoded(BoxLine[line]);
  uint8_t row = static_cast<uint8_t>(CursorRow() - 1);
  // The path whole, upper-cased as DOS showed it; a long one wraps as any long line does.
  MessageText upper;
  for (char c : path) upper.Append(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  WriteCentred(row, 11, 4, upper);
  WriteLnCoded("");
  WriteLnCoded(BoxLine[5]);
  WriteLnCoded("\a\a");
  return true;
}

}  // namespace klov
