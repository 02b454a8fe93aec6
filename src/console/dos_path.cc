#include "console/dos_path.h"

#include "base/text.h"
#include "platform/files.h"

namespace klov {

bool IsDirectorySeparator(char c) { return c == '\\' || c == '/' || c == ':'; }

Text FileNameOf(std::string_view path) {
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

PathText HostPathOf(std::string_view path) {
  PathText host;
  for (char c : path) host.Append(c == '\\' ? '/' : c);
  return host;
}

Status ProbeFile(std::string_view path) {
  if (path.empty()) return Status();
  int handle = -1;
  const Status opened = OpenRegularForReading(HostPathOf(path), &handle);
  CloseFile(handle);
  // A device, a FIFO or a socket is no file of the run: it counts as missing (as a folder
  // does), and its reason still goes to standard error.
  if (opened.code() == StatusCode::kNotRegular) {
    return Status::Of(StatusCode::kNotFound, opened.step(), 0, "not a regular file");
  }
  return opened;
}

bool FileExists(std::string_view path) { return ProbeFile(path).ok(); }

}  // namespace klov
