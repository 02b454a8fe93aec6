// The system's own words for why the last call failed, for messages that name a file and
// then the reason ("No such file or directory").
#ifndef KLOV_PLATFORM_SYSTEM_ERROR_H_
#define KLOV_PLATFORM_SYSTEM_ERROR_H_

namespace klov {

// The text of the error of the last failed system call of this thread. Call it right after
// the failed call, before any other that may fail.
const char* LastSystemErrorText();

}  // namespace klov

#endif  // KLOV_PLATFORM_SYSTEM_ERROR_H_
