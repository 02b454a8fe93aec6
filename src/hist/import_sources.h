// The sources of an import run: found out (each source's format), put in chains (the sources
// of one text format read as one stream, in the order their lines start), and, where the
// run needs it, read ahead into a spool of sessions. The sources close when the run ends.
#ifndef KLOV_HIST_IMPORT_SOURCES_H_
#define KLOV_HIST_IMPORT_SOURCES_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "hist/import.h"
#include "import/formats.h"

namespace klov {

// The sources of one text format, read one after another as one stream: a session that a
// binkd log leaves open at the end of one source goes on into the next. One source is open
// at a time, opened when its turn comes and closed at its end. A binary source is a chain of
// its own: its records never span files, and the merge puts its sessions among the others'
// by their ends.
struct SourceChain {
  const ImportFormatRow* format = nullptr;
  std::vector<std::string> paths;
  std::vector<ImportSource> waiting;  // a source left open by the detection, else closed
  std::size_t next = 0;               // the next of paths to open
  bool reading = false;
  ImportSource current;
  OpenSessions open;  // the sessions open in a binkd log, from one source to the next
  int64_t not_understood = 0;
  int64_t missing_days = 0;
  int64_t backwards = 0;  // sources that start before a source read ahead of them ends
  // A binary source read ahead into the session spool: its sessions are there from first on.
  bool spooled = false;
  int64_t first = 0;
  int64_t count = 0;
  int64_t taken = 0;
  std::vector<unsigned char> block;  // the spooled sessions read at once
  std::size_t block_pos = 0;
  std::size_t block_end = 0;
};

// The sessions of the binary sources when a run has more than one, and under --update those
// of every source: each source is read in its turn into one scratch file, so that their
// merge by the sessions' ends needs one open file and a small block for each source,
// however many there are, and so that --update holds OUT's lock only while it reads OUT,
// merges and replaces it, never while it waits on a source.
struct SessionSpool {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
  int64_t count = 0;
};

// What the sources' readers counted, for the summary.
struct SourceTallies {
  int64_t not_understood = 0;
  int64_t missing_days = 0;
  int64_t backwards = 0;
  int64_t dropped = 0;  // open sessions dropped, past kMostOpenSessions
};

class ImportSources {
 public:
  ImportSources() = default;
  ImportSources(const ImportSources&) = delete;
  ImportSources& operator=(const ImportSources&) = delete;
  ~ImportSources();  // closes every source still open

  // The chains of a.sources, each in its order; kHistOk, or the exit code with the message
  // said on err.
  int Gather(const ImportArguments& a, std::FILE* err);
  // Reads the chains that the merge takes from the session spool into it: the binary ones
  // when there are more than one, every one under --update. The same results as Gather.
  int SpoolAhead(const ImportArguments& a, std::FILE* err);

  std::size_t size() const { return chains_.size(); }
  // The next session of chain i.
  ImportRead Next(std::size_t i, const ImportSettings& settings, ImportSession* session,
                  ImportFailure* failure);
  SourceTallies Tallies() const;

 private:
  std::vector<SourceChain> chains_;
  SessionSpool spool_;
};

}  // namespace klov

#endif  // KLOV_HIST_IMPORT_SOURCES_H_
