// The merge of an import run: the sessions of every source chain in the order they ended,
// those that the filters leave out, that OUT holds already or that a source gave twice
// skipped, names and locations filled in from the nodelists.
#ifndef KLOV_HIST_IMPORT_MERGE_H_
#define KLOV_HIST_IMPORT_MERGE_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "hist/import.h"
#include "hist/import_index.h"
#include "hist/import_sources.h"
#include "import/formats.h"
#include "import/nodelist.h"

namespace klov {

struct ImportCounts {
  int64_t written = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
  int64_t filled = 0;  // names and locations taken from a nodelist
};

class SessionMerge {
 public:
  SessionMerge(const ImportArguments& a, ImportSources* sources, const ExistingEntries& existing,
               const Nodelists& nodelists, ImportCounts* counts);

  // The next session to write (valid until the next call), kEnd after the last, or kFailed
  // with error() and status() (the exit code).
  ImportRead Next(const ImportSession** session);
  const std::string& error() const { return error_; }
  int status() const { return status_; }

 private:
  // The source's next session that passes the filters; false on a failure.
  bool Fetch(std::size_t i);

  const ImportArguments& a_;
  ImportSources* sources_;
  const ExistingEntries& existing_;
  const Nodelists& nodelists_;
  ImportCounts* counts_;
  std::vector<ImportSession> heads_;
  std::vector<bool> live_;
  std::size_t pick_;  // the source of the session given last; size() before the first
  bool started_ = false;
  std::unordered_set<EntryKey, EntryKeyHash> written_keys_;  // with more than one source
  ImportFailure failure_;
  std::string error_;
  int status_ = kHistOk;
};

}  // namespace klov

#endif  // KLOV_HIST_IMPORT_MERGE_H_
