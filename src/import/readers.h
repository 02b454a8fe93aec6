// The formats of klov-hist import, one reader file each: its row of the format table (its
// name, usage line, detection and reader), which formats.cc lists. Layouts and examples:
// doc/import-formats.md.
#ifndef KLOV_IMPORT_READERS_H_
#define KLOV_IMPORT_READERS_H_

#include <string_view>

#include "import/formats.h"

namespace klov {

extern const ImportFormatRow kBinkdLogFormat;
extern const ImportFormatRow kBinkdFdFormat;
extern const ImportFormatRow kBinkdBinlogFormat;
extern const ImportFormatRow kArgusBinlogFormat;
extern const ImportFormatRow kQicoFormat;
extern const ImportFormatRow kFdFormat;
extern const ImportFormatRow kMbseFormat;
extern const ImportFormatRow kBforceFormat;
extern const ImportFormatRow kIfcicoFormat;

// The form of ifcico's lines, "Mon DD HH:MM:SS local PROGRAM[PID]: text" (ifcico.cc).
bool ParseIfcicoLine(std::string_view line, DatedLine* parsed);

}  // namespace klov

#endif  // KLOV_IMPORT_READERS_H_
