// File helpers of the option checks and the readers of the template and header files:
// the file name of a path, the open test, and the boxed file access error.
#ifndef KLOV_CONSOLE_FILES_H_
#define KLOV_CONSOLE_FILES_H_

#include <cstdint>
#include <string_view>

#include "console/bounded_text.h"

namespace klov {

// "\", "/" and ":" separate the directories of a path, here and in the option checks.
bool IsDirectorySeparator(char c);

// The name (8 characters at most) and extension (the dot and 3 at most) of the path's
// first 79 characters. "\", "/" and ":" separate directories.
Text FileNameOf(std::string_view path);

// True when the file opens for reading and writing (it is not created, and closed again);
// a read-only file and a directory count as absent. The empty path counts as present.
bool FileExists(std::string_view path);

// The six lines of the error box.
extern const char* const BoxLine[6];

// Does nothing when io_result is 0. Otherwise beeps, draws the error box with the path in
// capitals centred over its fifth line, and ends the process with exit code 1.
void FileAccessError(uint16_t io_result, std::string_view path);

}  // namespace klov

#endif  // KLOV_CONSOLE_FILES_H_
