#include "bulletin/template.h"

namespace klov {}  // namespace klov
