// The program's version, as the banner, the version code "@SV" and the credit line show it.
#ifndef KLOV_BULLETIN_VERSION_H_
#define KLOV_BULLETIN_VERSION_H_

#include <cstdint>

#include "base/bounded_text.h"

namespace klov {

constexpr uint8_t VersionMajor = 1;
constexpr uint8_t VersionMinor = 10;

// "1.10": the major and minor numbers in full decimal.
BoundedText<20> VersionText();

}  // namespace klov

#endif  // KLOV_BULLETIN_VERSION_H_
