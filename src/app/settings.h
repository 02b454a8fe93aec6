// The run's settings (paths, limit and switches, written only by ParseOptions) and the
// constants that the banner, the version code and the credit line show.
#ifndef KLOV_APP_SETTINGS_H_
#define KLOV_APP_SETTINGS_H_

#include <cstdint>

#include "console/bounded_text.h"

namespace klov {

constexpr uint8_t VersionMajor = 1;
constexpr uint8_t VersionMinor = 10;
constexpr const char* ReleaseDate = "June 7, 1996";

struct RunSettingsRecord {
  PathText HistoryPath;                  // -D; empty: not given
  PathText TemplatePath = "KLOV.TPL";    // -T
  PathText OutputPath = "KLOV.MSG";      // -O
  PathText HeaderPath = "KLOVHEAD.MSG";  // -H
  int32_t EntryLimit = -1;               // -L; -1: not given
  bool ShowCredit = true;                // -C clears it
  bool AppendPause = false;              // -P sets it
  bool IncludeIdle = false;              // -A sets it
};

extern RunSettingsRecord RunSettings;

// "1.10": the major and minor numbers in full decimal.
BoundedText<20> VersionText();

}  // namespace klov

#endif  // KLOV_APP_SETTINGS_H_
