// klov-hist import: turns the session records of today's mailers (binkd's log, its
// FrontDoor-style histories and binary log, Argus's binary log, qico's history) and history
// files themselves into one history file, the sessions in the order they ended.
#ifndef KLOV_HIST_IMPORT_H_
#define KLOV_HIST_IMPORT_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "hist/hist.h"
#include "import/formats.h"

namespace klov {

struct ImportArguments {
  const ImportFormatRow* format = nullptr;     // --format, for every source; null: detected
  unsigned directions = kInbound | kOutbound;  // --direction
  ImportSettings settings;                     // --charset, --legacy-charset, --year
  bool has_since = false;                      // --since: on or after this local start date
  HistDate since;
  bool update = false;  // --update: OUT's entries stay, equal sessions are skipped
  bool has_keep = false;
  uint64_t keep = 0;  // --keep: the newest entries that stay
  bool verbose = false;
  bool ok_only = false;  // --ok-only: failed sessions are left out
  bool help = false;
  std::vector<std::string> nodelists;  // --nodelist, in the order given
  bool prefer_nodelist = false;        // --names nodelist
  std::vector<std::string> sources;
  std::string out;  // "-" for standard output
};

// Parses the arguments after "import"; false with a message for bad usage.
bool ParseImportArguments(const std::vector<std::string>& args, ImportArguments* parsed,
                          std::string* error,
                          const ImportFormatTable& formats = ImportFormatRows());

// The usage text of import, for --help.
std::string ImportUsage(const ImportFormatTable& formats = ImportFormatRows());

// The import command on the arguments after "import"; returns the exit code.
int RunImport(const std::vector<std::string>& args, std::FILE* out, std::FILE* err,
              const ImportFormatTable& formats = ImportFormatRows());

// A line of a usage text: lead (an option and its value, padded to the column of the texts),
// then text, wrapped at 84 columns under the column where it starts.
std::string UsageLines(const std::string& lead, const std::string& text);

}  // namespace klov

#endif  // KLOV_HIST_IMPORT_H_
