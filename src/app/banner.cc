#include "app/banner.h"

namespace klov {}  // namespace klov
