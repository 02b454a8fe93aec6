#include "app/options.h"

namespace klov {}  // namespace klov
