// What the host says about a failed call, and the few stream helpers that klov-hist needs
// beside the C++ streams: a scratch file for output held back until a run has succeeded, and
// the test whether an output path names a file that is open as input.
#ifndef KLOV_PLATFORM_HOST_ERROR_H_
#define KLOV_PLATFORM_HOST_ERROR_H_

#include <cstdio>
#include <string>
#include <string_view>

namespace klov {

// The error of the host's last failed call (errno); 0 when none is known. Read it right after
// the call that failed, before any other call can change it.
int LastSystemError();
// The host's text for an error ("No such file or directory"); empty for 0.
std::string SystemErrorText(int error);

// A scratch file without a name in $TMPDIR (else /tmp), open for reading and writing; it
// vanishes when it is closed or the process ends, however it ends. nullptr when none can be
// made (LastSystemError tells why).
std::FILE* CreateScratchFile();

// True when the path names the file that is open as file (same device and inode), also
// through symbolic and hard links. False when the path names no existing file.
bool PathIsOpenFile(std::string_view path, std::FILE* file);

}  // namespace klov

#endif  // KLOV_PLATFORM_HOST_ERROR_H_
