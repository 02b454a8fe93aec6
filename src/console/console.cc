#include "console/console.h"

namespace klov {}  // namespace klov
