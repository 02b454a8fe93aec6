#include "console/cp437.h"

namespace klov {}  // namespace klov
