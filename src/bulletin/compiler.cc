#include "bulletin/compiler.h"

namespace klov {}  // namespace klov
