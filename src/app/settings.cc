#include "app/settings.h"

#include "console/text.h"

namespace klov {

RunSettingsRecord RunSettings;

BoundedText<20> VersionText() {
  BoundedText<20> text = IntToText(VersionMajor);
  text += ".";
  text += IntToText(VersionMinor);
  return text;
}

}  // namespace klov
