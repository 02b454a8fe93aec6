#include "console/files.h"

#include "console/console.h"
#include "console/screen.h"
#include "console/text.h"
#include "platform/files.h"
#include "platform/process.h"

namespace klov {

namespace {

constexpr std::size_t kPathLength = 79;

}  // namespace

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

bool IsDirectorySeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

Text FileNameOf(std::string_view path) {
  path = path.substr(0, kPathLength);
  std::size_t name_start = 0;
  for (std::size_t i = 0; i < path.size(); ++i) {
    if (IsDirectorySeparator(path[i])) name_start = i + 1;
  }
  std::string_view rest = path.substr(name_start);
  std::size_t dot = rest.find('.');
  std::string_view name = rest.substr(0, dot);
  std::string_view extension =
      dot == std::string_view::npos ? std::string_view() : rest.substr(dot);
  return Join(name.substr(0, 8), extension.substr(0, 4));
}

bool FileExists(std::string_view path) {
  if (path.empty()) return true;
  return OpensForReadWrite(path.substr(0, kPathLength));
}

void FileAccessError(uint16_t io_result, std::string_view path) {
  if (io_result == 0) return;
  CheckBreak();  // an open that a break cut short ends as a break
  WriteLnCoded("\a\a");
  for (int line = 0; line < 5; ++line) WriteLnCoded(BoxLine[line]);
  uint8_t row = static_cast<uint8_t>(CursorRow() - 1);
  WriteCentred(row, 11, 4, UpperText(path));
  WriteLnCoded("");
  WriteLnCoded(BoxLine[5]);
  WriteLnCoded("\a\a");
  EndProcess(kExitFailure);
}

}  // namespace klov
