#include "platform/process.h"

namespace klov {}  // namespace klov
