#include "bulletin/credit.h"

namespace klov {}  // namespace klov
