// Paths in the DOS form the operator writes: the file name of a path, the host form of a
// path, and the open test of the option checks and the header file.
#ifndef KLOV_CONSOLE_DOS_PATH_H_
#define KLOV_CONSOLE_DOS_PATH_H_

#include <string_view>

#include "base/bounded_text.h"
#include "platform/status.h"

namespace klov {

// "\", "/" and ":" separate the directories of a path, here and in the option checks.
bool IsDirectorySeparator(char c);

// The name (8 characters at most) and extension (the dot and 3 at most) of the path.
// "\", "/" and ":" separate directories.
Text FileNameOf(std::string_view path);

// The path as the host's file calls take it: every "\" becomes "/".
PathText HostPathOf(std::string_view path);

// True when the path names a regular file that opens for reading (it is opened without
// waiting and closed again; nothing is written). A folder, a device, a FIFO and a socket
// count as absent and are never read. The empty path counts as present.
bool FileExists(std::string_view path);
// The same test with its outcome: Unavailable() when the file counts as missing (no such
// file, no access for reading, not a regular file); any other failure (no descriptor or
// memory left, an I/O error) is an error of its own, not a missing file.
Status ProbeFile(std::string_view path);

}  // namespace klov

#endif  // KLOV_CONSOLE_DOS_PATH_H_
