#include "bulletin/history.h"

namespace klov {}  // namespace klov
