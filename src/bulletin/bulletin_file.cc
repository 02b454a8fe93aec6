#include "bulletin/bulletin_file.h"

namespace klov {}  // namespace klov
