#include "console/screen.h"

namespace klov {}  // namespace klov
