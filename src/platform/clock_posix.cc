#include "platform/clock.h"

namespace klov {}  // namespace klov
