#include "platform/terminal.h"

namespace klov {}  // namespace klov
