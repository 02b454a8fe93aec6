// The names and locations of the nodes of FTS-5000 nodelists, plain or in the ZIP archive
// they are sent in, for the entries whose remote never said them. One nodelist per network;
// where two list a node, the one given first counts. Format: doc/import-formats.md.
#ifndef KLOV_IMPORT_NODELIST_H_
#define KLOV_IMPORT_NODELIST_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "import/charset.h"
#include "import/failure.h"
#include "platform/status.h"

namespace klov {

// A nodelist larger than this, plain or unpacked, is refused.
constexpr int64_t kMostNodelistBytes = int64_t{64} << 20;

class Nodelists {
 public:
  // Reads one more nodelist: a plain file, one packed as the logs may be (gzip, bzip2, xz,
  // zstd), or a ZIP archive, of which the first member whose name starts with NODELIST (in
  // any case) is read; stored and deflated members only. Texts become what an entry holds
  // (ImportText; underscores stand for blanks). False on failure, also for a nodelist that
  // names no node; its nodes are then not added.
  bool Add(const std::string& path, const TextCharsets& charsets, ImportFailure* failure);

  // Fills in the entry's empty name (FieldA) and location (FieldC) from its node's, or,
  // under prefer, replaces them wherever the nodelist has one. Points keep what they have.
  // Returns the number of fields changed (0 to 2).
  int Fill(bool prefer, unsigned char* record) const;

  bool empty() const { return nodes_.empty(); }
  std::size_t nodes() const { return nodes_.size(); }
  // The lines that were neither a node, a comment nor empty, over every nodelist read.
  int64_t malformed() const { return malformed_; }

  // One line of a nodelist in the zone and net of the lines before it; public for the tests.
  struct Cursor {
    int32_t zone = -1;  // -1: no Zone line yet
    int32_t net = -1;
  };
  enum class Line { kNode, kSkipped, kMalformed };
  // The node of a line, or why it is none; *address is zone, net, node.
  static Line ParseLine(std::string_view line, Cursor* cursor, uint16_t address[3],
                        std::string_view* name, std::string_view* location);

 private:
  struct Node {
    uint64_t key;   // zone, net and node
    uint32_t text;  // where its name and location start in texts_
  };
  // Adds the node of one line, if it is one.
  void AddLine(std::string_view line, const TextCharsets& charsets, Cursor* cursor);

  std::vector<Node> nodes_;  // sorted by key, one each (the nodelist given first wins)
  std::string texts_;        // length byte and name, length byte and location, per node
  int64_t malformed_ = 0;
};

}  // namespace klov

#endif  // KLOV_IMPORT_NODELIST_H_
