#include "console/text_file.h"

namespace klov {}  // namespace klov
