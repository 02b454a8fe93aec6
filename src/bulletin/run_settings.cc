#include "bulletin/run_settings.h"

namespace klov {

RunSettingsRecord RunSettings;

}  // namespace klov
