#include "console/text.h"

namespace klov {}  // namespace klov
