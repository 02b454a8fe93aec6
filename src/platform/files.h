// Files on the host, through one table of procedures: every file call of the programs goes
// through the installed FileSystem. StartPlatform (and each tool's main) installs the POSIX
// table; tests install a fake. Paths here are in host form ("/" separates folders); the
// DOS form the operator writes is turned into it first (console/dos_path.h). Inputs are
// only ever opened for reading; every output is written by the one output writer below.
// A break (SIGINT, SIGTERM, SIGHUP) ends an open, read or write that blocks: it then fails.
#ifndef KLOV_PLATFORM_FILES_H_
#define KLOV_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/status.h"

namespace klov {

// An output being written, by the output rules:
// - The path is walked folder by folder by descriptor (never looked up again by its path),
//   and followed through a symbolic link only where the kernel's protected-symlinks rule
//   would follow it: the link is the user's own, or its folder is not both sticky and
//   world-writable, or the folder's owner owns the link. Otherwise nothing is created.
// - A block device or a folder is never written. A character device or a FIFO is written as
//   it stands, but for a FIFO that the protected-FIFOs rule refuses (one in a sticky,
//   world-writable folder owned neither by the user nor by the folder's owner). The open of
//   a FIFO without a reader waits for one; a break ends the wait.
// - A regular file is replaced whole: the output is written to a file beside it (unnamed
//   where the file system allows, so that not even SIGKILL leaves it behind; else in an
//   unnamed scratch file, named beside the target only once complete; else under a random
//   name, registered for removal), its data flushed to disk, then renamed over the target,
//   and the folder is flushed. The replaced file's owner and group (where the user may give
//   them) and permission bits are kept, without setuid, setgid and sticky.
// - When no file can be made beside it, the output is built in the temporary folder
//   ($TMPDIR, else /tmp) and copied over the target once complete, after room for it has
//   been reserved; a break during the copy waits for its end: the one case in which a
//   crash, SIGKILL or failed write during the copy can leave it partial. A target with more
//   than one link, or another user's in a sticky folder, is refused.
// - Once the target is replaced (renamed over, or the copy over it begun), a break no
//   longer ends the run as interrupted (platform/process.h, NoteOutputCommitted).
// The fields belong to the table that created it.
enum class OutputKind : unsigned char { kNone, kUnnamed, kNamed, kDirect, kCopy };

struct OutputFile {
  OutputKind kind = OutputKind::kNone;
  int fd = -1;                   // the table's handle of the file written; -1 when nothing is open
  int dir_fd = -1;               // the target's folder
  int target_fd = -1;            // kCopy: the target, open for writing from the start
  int temp_entry = -1;           // the temporary file's entry in the registry, while it has a name
  bool target_readable = false;  // kCopy: the target is open for reading too
  unsigned mode = 0;             // the permission bits the output gets
  bool replaces = false;         // a file is replaced: its owner and group are kept
  unsigned owner = 0;
  unsigned group = 0;
  int64_t length = 0;     // the bytes written so far
  int64_t allocated = 0;  // room taken for the file up to here, ahead of the writes
  char name[256] = {};    // the target's name in its folder, after the links followed
  char temp[64] = {};     // a temporary file's name in the target's folder, while it has one
  // Set by the caller after create, for an output that it read before it replaces it:
  // finish then puts nothing in place unless guard_lock (a handle of lock_output, -1 for
  // none) is still the lock file NAME.lock in the target's folder (else kLockLost), and,
  // with guard_target, the target is still the file open as guard_read (a handle of
  // open_output_for_reading), or no file stands there when guard_read is -1 (else
  // kRefused). The handles stay the caller's.
  int guard_lock = -1;
  int guard_read = -1;
  bool guard_target = false;
};

// A stretch of bytes for a gathered write.
struct OutputPiece {
  const char* bytes;
  std::size_t size;
};
// The most pieces one gathered write takes.
constexpr int kMostOutputPieces = 16;

// What open_input opened: a regular file, read where it lies; a stream (standard input, or
// a pipe named as /dev/fd/N) that is read in order until it ends; or a FIFO named by its
// path, opened without waiting for a writer and read with ReadFifo, whose waits are bounded.
enum class InputKind : unsigned char { kRegular, kStream, kFifo };

// How long ReadFifo waits: for the first byte (or the end) of a FIFO, which a writer that
// is on its way gives at once, and for each later byte.
constexpr int kFifoFirstWaitMs = 1000;
constexpr int kFifoQuietWaitMs = 10000;
// A read of a FIFO that open_input opened (kFifo): up to count bytes once some are there,
// *got 0 at its end (its writers gone). Fails with kNoInput when nothing comes within the
// wait (kFifoFirstWaitMs before any byte, `first` true, else kFifoQuietWaitMs): a FIFO
// that nobody writes, or a writer that keeps it open and stops, cannot hold a run. A break
// ends the wait (kInterrupted).
Status ReadFifo(int fd, void* buffer, std::size_t count, bool first, std::size_t* got);

// Every call that can fail returns a Status made at the host call that failed.
struct FileSystem {
  // Opens a file for reading only; a directory fails (EISDIR).
  Status (*open_for_reading)(std::string_view path, int* handle);
  Status (*file_length)(int handle, int64_t* length);
  // Reads up to count bytes (from the current offset, or at offset) and sets *got to the
  // number read: 0 at the end.
  Status (*read)(int handle, void* buffer, std::size_t count, std::size_t* got);
  Status (*read_at)(int handle, void* buffer, std::size_t count, int64_t offset, std::size_t* got);
  // Nothing for a handle of -1.
  void (*close)(int handle);
  // Ok when the directory exists and may be searched. The current directory is untouched.
  Status (*probe_directory)(std::string_view dir);
  // True when the output path (as the output writer's walk finds it) leads to the existing
  // file that the input path names (as a read opens it).
  bool (*same_existing_file)(std::string_view output, std::string_view input);

  // The output writer, by the rules above. create: nothing is left behind when it fails.
  // write: all bytes; a break interrupts a write that blocks. start_writeback: asks for
  // bytes already written to a temporary file to go to disk now, so that little is left to
  // flush at the end. finish: puts the output in place (nothing more for a device or FIFO);
  // on failure the target is as it was (but for a failed flush of the folder after the
  // rename, and a copy over the target that failed once begun) and no temporary file is
  // left; a break that cut it short fails it with kInterrupted, the target as it was.
  // abandon: closes and drops an output that will not be finished; the target stays as it
  // was. Every path closes what the output holds.
  Status (*create_output)(std::string_view path, OutputFile* out);
  Status (*write_output)(OutputFile* out, const void* bytes, std::size_t count);
  void (*start_writeback)(OutputFile* out, int64_t offset, std::size_t count);
  Status (*finish_output)(OutputFile* out);
  void (*abandon_output)(OutputFile* out);

  // The modification time of an open file, in seconds since 1970 (UTC).
  Status (*modified_time)(int handle, int64_t* utc_seconds);
  // Writes bytes over ones already written, at offset, to an output that is not a device or
  // FIFO.
  Status (*write_output_at)(OutputFile* out, const void* bytes, std::size_t count, int64_t offset);
  // Writes the pieces in order, as write_output does, in as few calls to the host as it
  // allows (one for each kMostOutputPieces): each call costs an update of the file's times,
  // so a long output written in large gathered calls costs less.
  Status (*write_output_pieces)(OutputFile* out, const OutputPiece* pieces, int count);

  // Opens a regular file for reading without waiting: the open does not block on a FIFO
  // without a writer, and a file that is not regular (a FIFO, a device, a socket) fails
  // with kNotRegular, by the type of the file opened (not of a look-up of the path before
  // the open). A directory fails (EISDIR), as for open_for_reading.
  Status (*open_regular_for_reading)(std::string_view path, int* handle);

  // Opens an input for reading, "-" standard input (a handle of its own, closed as any
  // other, a pipe or a terminal alike): a regular file, or a stream read to its end. The
  // path is first opened without access (O_PATH) and looked at: a device (a terminal, a
  // serial line, /dev/zero) fails with kNotRegular without ever being opened, a socket
  // likewise, a directory with EISDIR. A FIFO (kFifo) is opened without waiting for a
  // writer, and is refused (kRefused) where the protected-FIFOs rule refuses it: in a
  // sticky, world-writable folder, one that neither the runner nor the folder's owner owns.
  Status (*open_input)(std::string_view path, int* handle, InputKind* kind);

  // The lock of an output that a run reads before it replaces it: opens or creates the file
  // `path` + ".lock" beside it, by the output rules (the folders walked by descriptor, a
  // planted link never followed: the lock file itself is opened with O_NOFOLLOW), and takes
  // an exclusive lock on it, waiting up to `seconds` for another holder (then kLocked); a
  // break ends the wait (kInterrupted). A lock file that is not a regular file, or that
  // belongs to a user other than the runner and root, is refused before it is opened
  // (kNotRegular, kRefused). Once locked, the file is compared with the lock file as the
  // path names it then; when it was removed or replaced meanwhile the lock is taken again.
  // The lock file is left in place. *handle is closed with close, which lets the lock go.
  Status (*lock_output)(std::string_view path, int seconds, int* handle);

  // Opens the existing output for reading by the output writer's walk of its path (the same
  // folders and links that the write takes, by the same rules): a regular file only (else
  // kNotRegular, without waiting on a FIFO); none there is kNotFound.
  Status (*open_output_for_reading)(std::string_view path, int* handle);
  // Drops an open file's pages from the memory cache: only a hint, the file is as it was.
  void (*forget_cached)(int handle);
};

// The host's own files.
extern const FileSystem PosixFileSystem;

// Installs the table every call below goes through (the POSIX one until another is
// installed); nullptr installs the POSIX table again.
void InstallFileSystem(const FileSystem* files);
const FileSystem& Files();

inline Status OpenForReading(std::string_view path, int* handle) {
  return Files().open_for_reading(path, handle);
}
inline Status OpenRegularForReading(std::string_view path, int* handle) {
  return Files().open_regular_for_reading(path, handle);
}
inline Status OpenInput(std::string_view path, int* handle, InputKind* kind) {
  return Files().open_input(path, handle, kind);
}
inline Status LockOutput(std::string_view path, int seconds, int* handle) {
  return Files().lock_output(path, seconds, handle);
}
inline Status OpenOutputForReading(std::string_view path, int* handle) {
  return Files().open_output_for_reading(path, handle);
}
inline void ForgetCached(int handle) { Files().forget_cached(handle); }
inline Status FileLength(int handle, int64_t* length) {
  return Files().file_length(handle, length);
}
inline Status ReadFile(int handle, void* buffer, std::size_t count, std::size_t* got) {
  return Files().read(handle, buffer, count, got);
}
inline Status ReadFileAt(int handle, void* buffer, std::size_t count, int64_t offset,
                         std::size_t* got) {
  return Files().read_at(handle, buffer, count, offset, got);
}
inline void CloseFile(int handle) { Files().close(handle); }
inline Status ProbeDirectory(std::string_view dir) { return Files().probe_directory(dir); }
inline bool SameExistingFile(std::string_view output, std::string_view input) {
  return Files().same_existing_file(output, input);
}
inline Status CreateOutput(std::string_view path, OutputFile* out) {
  return Files().create_output(path, out);
}
inline Status WriteOutput(OutputFile* out, const void* bytes, std::size_t count) {
  return Files().write_output(out, bytes, count);
}
inline void StartWriteback(OutputFile* out, int64_t offset, std::size_t count) {
  Files().start_writeback(out, offset, count);
}
inline Status FinishOutput(OutputFile* out) { return Files().finish_output(out); }
inline void AbandonOutput(OutputFile* out) { Files().abandon_output(out); }
inline Status FileModifiedTime(int handle, int64_t* utc_seconds) {
  return Files().modified_time(handle, utc_seconds);
}
inline Status WriteOutputAt(OutputFile* out, const void* bytes, std::size_t count, int64_t offset) {
  return Files().write_output_at(out, bytes, count, offset);
}
inline Status WriteOutputPieces(OutputFile* out, const OutputPiece* pieces, int count) {
  return Files().write_output_pieces(out, pieces, count);
}

}  // namespace klov

#endif  // KLOV_PLATFORM_FILES_H_
