#include "bulletin/version.h"

#include "base/text.h"

namespace klov {

BoundedText<20> VersionText() {
  BoundedText<20> text = IntToText(VersionMajor);
  text += ".";
  text += IntToText(VersionMinor);
  return text;
}

}  // namespace klov
