#include "console/files.h"

namespace klov {}  // namespace klov
