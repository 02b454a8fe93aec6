// What the host says about a failed call: its error number (errno, which only this layer
// reads) and the host's text for it, for messages that give the reason after a path.
#ifndef KLOV_PLATFORM_HOST_ERROR_H_
#define KLOV_PLATFORM_HOST_ERROR_H_

#include <string>

namespace klov {

// The error of the host's last failed call (errno); 0 when none is known. Read it right after
// the call that failed, before any other call can change it.
int LastSystemError();
// The host's text for an error ("No such file or directory"); empty for 0.
std::string SystemErrorText(int error);

}  // namespace klov

#endif  // KLOV_PLATFORM_HOST_ERROR_H_
