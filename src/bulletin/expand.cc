#include "bulletin/expand.h"

namespace klov {}  // namespace klov
