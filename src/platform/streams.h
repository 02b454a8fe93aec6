// Streams that klov-hist uses beside the file table of platform/files.h: a scratch file for
// output held back until a run has succeeded, and the test whether an output path names the
// file that is open as standard input.
#ifndef KLOV_PLATFORM_STREAMS_H_
#define KLOV_PLATFORM_STREAMS_H_

#include <cstdio>
#include <string_view>

namespace klov {

// A scratch file without a name in $TMPDIR (else /tmp), open for reading and writing; it
// vanishes when it is closed or the process ends, however it ends. nullptr when none can be
// made (LastSystemError tells why).
std::FILE* CreateScratchFile();

// True when the path names the file that is open as file (same device and inode), also
// through symbolic and hard links. False when the path names no existing file.
bool PathIsOpenFile(std::string_view path, std::FILE* file);

}  // namespace klov

#endif  // KLOV_PLATFORM_STREAMS_H_
