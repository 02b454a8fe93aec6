// The readers of klov-hist import's formats, one file each, that the format table in
// formats.cc puts in its rows: each format's detection and its record decoder or
// line reader. Layouts and examples: doc/import-formats.md.
#ifndef KLOV_IMPORT_READERS_H_
#define KLOV_IMPORT_READERS_H_

#include <cstdint>

#include "import/formats.h"

namespace klov {

// binkd's text log (binkd_log.cc).
bool FitsBinkdLog(const ImportHead& head, ImportSource* source, bool* fits);
// The walk that gives the year of the first line.
bool PrepareBinkdLog(ImportSource* source, const ImportSettings& settings, ImportFailure* failure);
ImportRead NextBinkdLogSession(ImportSource* source, const ImportSettings& settings,
                               ImportSession* session, ImportFailure* failure);

// binkd's fdinhist and fdouthist (binkd_fd.cc).
bool FitsBinkdFd(const ImportHead& head, ImportSource* source, bool* fits);
ImportRead BinkdFdRecord(ImportSource* source, const ImportSettings& settings,
                         const unsigned char* r, int64_t offset, ImportSession* session,
                         ImportFailure* failure);

// The 28-byte session logs of binkd and Argus (binlog.cc).
bool FitsBinkdBinlog(const ImportHead& head, ImportSource* source, bool* fits);
bool FitsArgusBinlog(const ImportHead& head, ImportSource* source, bool* fits);
ImportRead BinkdBinlogRecord(ImportSource* source, const ImportSettings& settings,
                             const unsigned char* r, int64_t offset, ImportSession* session,
                             ImportFailure* failure);
ImportRead ArgusBinlogRecord(ImportSource* source, const ImportSettings& settings,
                             const unsigned char* r, int64_t offset, ImportSession* session,
                             ImportFailure* failure);

// qico's history (qico.cc).
bool FitsQico(const ImportHead& head, ImportSource* source, bool* fits);
ImportRead NextQicoSession(ImportSource* source, const ImportSettings& settings,
                           ImportSession* session, ImportFailure* failure);

// A 102-byte history file (fd.cc).
bool FitsFd(const ImportHead& head, ImportSource* source, bool* fits);
ImportRead FdRecord(ImportSource* source, const ImportSettings& settings, const unsigned char* r,
                    int64_t offset, ImportSession* session, ImportFailure* failure);

// MBSE's and FTNd's mailer.hist (mbse.cc).
bool FitsMbse(const ImportHead& head, ImportSource* source, bool* fits);
ImportRead MbseRecord(ImportSource* source, const ImportSettings& settings, const unsigned char* r,
                      int64_t offset, ImportSession* session, ImportFailure* failure);

// binkleyforce's history_file (bforce.cc).
bool FitsBforce(const ImportHead& head, ImportSource* source, bool* fits);
ImportRead NextBforceSession(ImportSource* source, const ImportSettings& settings,
                             ImportSession* session, ImportFailure* failure);

// ifcico's iflog (ifcico.cc).
bool ParseIfcicoLine(std::string_view line, BinkdLogLine* parsed);
bool FitsIfcico(const ImportHead& head, ImportSource* source, bool* fits);
bool PrepareIfcico(ImportSource* source, const ImportSettings& settings, ImportFailure* failure);
ImportRead NextIfcicoSession(ImportSource* source, const ImportSettings& settings,
                             ImportSession* session, ImportFailure* failure);

}  // namespace klov

#endif  // KLOV_IMPORT_READERS_H_
