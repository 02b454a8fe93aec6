#include "app/run.h"

namespace klov {}  // namespace klov
