// The bytes of one source of klov-hist import, whatever holds them. A plain regular file is
// read where it lies. A stream (a pipe, a FIFO, standard input, a terminal) and a packed file
// (gzip, bzip2, xz or zstd, known by its magic bytes, not its name) are read once to their
// end through one small buffer, unpacked, into a scratch file that then stands for them: the
// readers may then look at the bytes twice (detection, the year walk) and know their length.
#ifndef KLOV_IMPORT_STREAM_H_
#define KLOV_IMPORT_STREAM_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "import/failure.h"
#include "platform/status.h"

namespace klov {

enum class Packing { kNone, kGzip, kBzip2, kXz, kZstd };

// The packing whose magic bytes the head of a file starts with; kNone for any other.
Packing PackingOf(std::string_view head);
// "gzip", "bzip2", "xz", "zstd" ("" for kNone).
const char* PackingName(Packing packing);
// The Debian package of the library that unpacks the packing, when this build was made
// without it; nullptr when the build unpacks it (and for kNone).
const char* MissingUnpacker(Packing packing);
// What a source of a packing that this build cannot unpack is told with.
std::string MissingUnpackerMessage(Packing packing);

struct SourceBytes {
  int fd = -1;                   // a plain regular file: the file table's handle
  std::FILE* scratch = nullptr;  // otherwise: the bytes read and unpacked
  int64_t length = 0;            // the plain file's length at the open, or the scratch file's
  Packing packing = Packing::kNone;
  bool stream = false;   // read from a pipe, a FIFO or a terminal
  int64_t modified = 0;  // the file's modification time (UTC); a stream's: the open's
};

// Opens the source. Fails with the file call that failed, kEndedEarly where a plain file
// ends before its length (it shrank) or the packed data ends inside a member (it was cut:
// the reason says "the gzip data is cut short"), kTooLarge where the bytes read into the
// scratch file (a stream's, or a packed file's unpacked) would pass `limit` (checked as
// they are written: the scratch file never grows past it), or a message for damaged packed
// data (not of its form, kNotOfForm: "PATH: the gzip data is damaged"). Nothing stays open
// on failure.
bool OpenSourceBytes(const std::string& path, SourceBytes* bytes, ImportFailure* failure,
                     uint64_t limit);
// Reads up to count bytes at offset; *got 0 at the end.
Status ReadSourceAt(const SourceBytes& bytes, void* buffer, std::size_t count, int64_t offset,
                    std::size_t* got);
// After the source was read whole: a plain file shorter now than its length at the open was
// cut (or rotated by copytruncate) while it was read: kEndedEarly.
Status CheckSourceWhole(const SourceBytes& bytes);
void CloseSourceBytes(SourceBytes* bytes);

// "cannot WHAT NAME: the host's reason for the error" (without the reason where the host
// gives none).
std::string CannotMessage(const char* what, const std::string& name, const Status& status);

// The most that klov-hist keeps in a scratch file: the output held back for standard output,
// or import's new entries until OUT is written. A history of a million entries is 102 MB and
// its plain dump 176 MB; an input without end (dump /dev/zero) meets the limit instead of
// filling the temporary folder.
constexpr uint64_t kScratchLimit = uint64_t{4} << 30;
// The limit in force: kScratchLimit, unless a test has set another.
uint64_t ScratchLimit();
// For tests only: a limit of `bytes` instead of kScratchLimit; 0 puts kScratchLimit back.
void SetScratchLimitForTesting(uint64_t bytes);
// "cannot keep WHAT in a scratch file in $TMPDIR or /tmp: it would be larger than 4 GiB".
std::string ScratchTooLargeMessage(const std::string& what);

}  // namespace klov

#endif  // KLOV_IMPORT_STREAM_H_
