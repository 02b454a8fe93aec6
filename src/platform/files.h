// Files on the host. Paths arrive in the DOS form the operator writes: every '\' becomes
// '/' before a path reaches the operating system. Inputs are only ever opened for reading;
// the bulletin is written beside its target and renamed over it once complete.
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

// The bulletin being written. Normally a new temporary file beside the target (the target,
// or the file a symbolic link points to), renamed over it by FinishOutput. A target that
// exists and is not a regular file, or beside which no temporary file can be made while
// it opens for writing itself, is written directly.
struct OutputFile {
  int fd = -1;
  bool direct = false;
  char target[4096] = {};
  char temp[4096] = {};
};

// Creates the output for the path; false when nothing could be opened.
bool CreateOutput(std::string_view path, OutputFile* out);
// Writes all bytes; false on any failure.
bool WriteOutput(OutputFile* out, const void* bytes, std::size_t count);
// Asks the system to start writing bytes already written to a temporary file to disk, so
// that they are on their way before the rename: a file system that flushes a file renamed
// over another (ext4 does) would otherwise do all of it at once in the rename.
void StartWriteback(OutputFile* out, int64_t offset, std::size_t count);
// Closes the file and, unless written directly, renames it over the target, keeping the
// permission bits of a replaced file. False when the close or the rename failed (the
// temporary file is then removed).
bool FinishOutput(OutputFile* out);
// Closes and removes a temporary file that will not be finished (nothing for a direct one).
void AbandonOutput(OutputFile* out);

}  // namespace klov

#endif  // KLOV_PLATFORM_FILES_H_
