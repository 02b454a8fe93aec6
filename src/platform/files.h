// Files on the host, through one table of procedures: every file call of the programs goes
// through the installed FileSystem. StartPlatform (and each tool's main) installs the POSIX
// table; tests install a fake. Paths here are in host form ("/" separates folders); the
// DOS form the operator writes is turned into it first (console/dos_path.h). Inputs are
// only ever opened for reading; every output is written by the one output writer below,
// beside its target, and put in place once complete.
#ifndef KLOV_PLATFORM_FILES_H_
#define KLOV_PLATFORM_FILES_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace klov {

// An output being written. Normally a new temporary file beside the target (the target, or
// the file a symbolic link points to), renamed over it by finish. A target that exists and
// is not a regular file, or beside which no temporary file can be made while it opens for
// writing itself, is written directly. The fields belong to the table that created it.
struct OutputFile {
  int fd = -1;  // the table's handle; -1 when nothing is open
  bool direct = false;
  char target[4096] = {};
  char temp[4096] = {};
};

struct FileSystem {
  // True when the file opens for reading and writing without being created; it is closed at
  // once. A read-only file, a directory and a missing file give false.
  bool (*opens_for_read_write)(std::string_view path);
  // Opens a file for reading only; a directory fails. Returns a handle, or -1.
  int (*open_for_reading)(std::string_view path);
  // The length in bytes of an open file, or -1.
  int64_t (*file_length)(int handle);
  // Read up to count bytes (from the current offset, or at offset); return the number read,
  // 0 at the end, -1 on an error.
  long (*read)(int handle, void* buffer, std::size_t count);
  long (*read_at)(int handle, void* buffer, std::size_t count, int64_t offset);
  // Nothing for a handle of -1.
  void (*close)(int handle);
  // True when the directory exists and may be searched. The current directory is untouched.
  bool (*directory_is_searchable)(std::string_view dir);
  // True when both paths name the same existing file.
  bool (*same_existing_file)(std::string_view a, std::string_view b);

  // The output writer. create: false when nothing could be opened. write: all bytes, false
  // on any failure. start_writeback: asks for bytes already written to a temporary file to
  // go to disk now, so that the rename has little left to flush (a file system that flushes
  // a file renamed over another, as ext4 does, would otherwise do all of it in the rename).
  // finish: closes and, unless written directly, renames over the target, keeping the
  // permission bits of a replaced file; false when the close or the rename failed (the
  // temporary file is then removed). abandon: closes and removes a temporary file that will
  // not be finished (nothing more for a direct one).
  bool (*create_output)(std::string_view path, OutputFile* out);
  bool (*write_output)(OutputFile* out, const void* bytes, std::size_t count);
  void (*start_writeback)(OutputFile* out, int64_t offset, std::size_t count);
  bool (*finish_output)(OutputFile* out);
  void (*abandon_output)(OutputFile* out);
};

// The host's own files.
extern const FileSystem PosixFileSystem;

// Installs the table every call below goes through (the POSIX one until another is
// installed); nullptr installs the POSIX table again.
void InstallFileSystem(const FileSystem* files);
const FileSystem& Files();

inline bool OpensForReadWrite(std::string_view path) { return Files().opens_for_read_write(path); }
inline int OpenForReading(std::string_view path) { return Files().open_for_reading(path); }
inline int64_t FileLength(int handle) { return Files().file_length(handle); }
inline long ReadFile(int handle, void* buffer, std::size_t count) {
  return Files().read(handle, buffer, count);
}
inline long ReadFileAt(int handle, void* buffer, std::size_t count, int64_t offset) {
  return Files().read_at(handle, buffer, count, offset);
}
inline void CloseFile(int handle) { Files().close(handle); }
inline bool DirectoryIsSearchable(std::string_view dir) {
  return Files().directory_is_searchable(dir);
}
inline bool SameExistingFile(std::string_view a, std::string_view b) {
  return Files().same_existing_file(a, b);
}
inline bool CreateOutput(std::string_view path, OutputFile* out) {
  return Files().create_output(path, out);
}
inline bool WriteOutput(OutputFile* out, const void* bytes, std::size_t count) {
  return Files().write_output(out, bytes, count);
}
inline void StartWriteback(OutputFile* out, int64_t offset, std::size_t count) {
  Files().start_writeback(out, offset, count);
}
inline bool FinishOutput(OutputFile* out) { return Files().finish_output(out); }
inline void AbandonOutput(OutputFile* out) { Files().abandon_output(out); }

}  // namespace klov

#endif  // KLOV_PLATFORM_FILES_H_
