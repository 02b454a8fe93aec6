// Files on the host. Paths arrive in the DOS form the operator writes: every '\' becomes
// '/' before a path reaches the operating system. Inputs are only ever opened for reading.
// A break (SIGINT, SIGTERM, SIGHUP) ends an open, read or write that blocks: it then fails.
#ifndef KLOV_PLATFORM_FILES_H_
#define KLOV_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace klov {

// A path in host form, NUL-terminated (paths longer than 255 bytes are cut).
class HostPath {
 public:
  explicit HostPath(std::string_view path);
  const char* CStr() const { return text_; }

 private:
  char text_[256];
};

// True when the file opens for reading and writing without being created; it is closed at
// once. A read-only file, a directory and a missing file give false.
bool OpensForReadWrite(std::string_view path);

// Opens a file for reading only; a directory fails. Returns a descriptor, or -1.
int OpenForReading(std::string_view path);
// The length in bytes of an open file, or -1.
int64_t FileLength(int fd);
// Reads up to count bytes (from the current offset, or at offset); returns the number read,
// 0 at the end, -1 on an error.
long ReadFile(int fd, void* buffer, std::size_t count);
long ReadFileAt(int fd, void* buffer, std::size_t count, int64_t offset);
void CloseFile(int fd);

// True when the directory exists and may be searched. The current directory is untouched.
bool DirectoryIsSearchable(std::string_view dir);

// True when both paths name the same existing file (same device and inode).
bool SameExistingFile(std::string_view a, std::string_view b);

// The bulletin being written, by the output rules:
// - The path is followed through a symbolic link only where the kernel's protected-symlinks
//   rule would follow it: the link is the user's own, or its folder is not both sticky and
//   world-writable, or the folder's owner owns the link. Otherwise nothing is created.
// - A block device or a directory is never written. A character device or a FIFO is written
//   as it stands.
// - A regular file is replaced whole: the bulletin is written to a file beside it (unnamed
//   where the file system allows, so that not even SIGKILL leaves it behind, else under a
//   random name), its data flushed to disk, then renamed over the target and the folder
//   flushed. The replaced file's owner and permission bits are kept, without setuid, setgid
//   and sticky.
// - When no file can be made beside it, the bulletin is built in the temporary folder
//   ($TMPDIR, else /tmp) and copied over the target once complete, after room for it has
//   been reserved: the one case in which a crash during the copy can leave it partial.
enum class OutputKind : unsigned char { kNone, kUnnamed, kNamed, kDirect, kCopy };

struct OutputFile {
  OutputKind kind = OutputKind::kNone;
  int fd = -1;             // the file written
  int dir_fd = -1;         // the target's folder
  int target_fd = -1;      // kCopy: the target, open for writing from the start
  unsigned mode = 0;       // kUnnamed, kNamed: the permission bits the bulletin gets
  int64_t length = 0;      // the bytes written so far
  char target[4096] = {};  // the target, after the links that were followed
  char temp[64] = {};      // kNamed: the temporary file's name in the target's folder
};

// Creates the output for the path; false when nothing could be opened (nothing is then
// left behind).
bool CreateOutput(std::string_view path, OutputFile* out);
// Writes all bytes; false on any failure, and when a break interrupts a write that blocks.
bool WriteOutput(OutputFile* out, const void* bytes, std::size_t count);
// Asks the system to start writing bytes already written to a temporary file to disk, so
// that they are on their way before the rename: a file system that flushes a file renamed
// over another (ext4 does) would otherwise do all of it at once in the rename.
void StartWriteback(OutputFile* out, int64_t offset, std::size_t count);
// Closes the file and puts it in place (nothing more for a device or FIFO). False when any
// step failed; the target is then as it was and no temporary file is left.
bool FinishOutput(OutputFile* out);
// Closes and drops an output that will not be finished; the target stays as it was.
void AbandonOutput(OutputFile* out);

}  // namespace klov

#endif  // KLOV_PLATFORM_FILES_H_
