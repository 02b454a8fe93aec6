#include "platform/system_error.h"

#include <errno.h>
#include <string.h>

namespace klov {

const char* LastSystemErrorText() { return ::strerror(errno); }

}  // namespace klov
