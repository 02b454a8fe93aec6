// The run's settings: the files the bulletin is made from and written to, the limit and the
// switches. ParseOptions writes them once, from the command line; the template reader and the
// bulletin compiler read them.
#ifndef KLOV_BULLETIN_RUN_SETTINGS_H_
#define KLOV_BULLETIN_RUN_SETTINGS_H_

#include <cstdint>

#include "base/bounded_text.h"
#include "bulletin/code_dialects.h"

namespace klov {

struct RunSettingsRecord {
  PathText HistoryPath;                  // -D; empty: not given
  PathText TemplatePath = "KLOV.TPL";    // -T
  PathText OutputPath = "KLOV.MSG";      // -O
  PathText HeaderPath = "KLOVHEAD.MSG";  // -H
  int32_t EntryLimit = -1;               // -L; -1: not given
  bool ShowCredit = true;                // -C clears it
  bool AppendPause = false;              // -P sets it
  bool IncludeIdle = false;              // -A sets it
  // --codes: the dialect whose codes the history's texts are kept from forming.
  CodeDialect Codes = CodeDialect::kTelegard;
};

extern RunSettingsRecord RunSettings;

}  // namespace klov

#endif  // KLOV_BULLETIN_RUN_SETTINGS_H_
