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

namespace klov {

// An output being written, by the output rules:
// - The path is followed through a symbolic link only where the kernel's protected-symlinks
//   rule would follow it: the link is the user's own, or its folder is not both sticky and
//   world-writable, or the folder's owner owns the link. Otherwise nothing is created.
// - A block device or a folder is never written. A character device or a FIFO is written as
//   it stands.
// - A regular file is replaced whole: the output is written to a file beside it (unnamed
//   where the file system allows, so that not even SIGKILL leaves it behind; else under a
//   random name), its data flushed to disk, then renamed over the target, and the folder is
//   flushed. The replaced file's owner (where the user may give it) and permission bits are
//   kept, without setuid, setgid and sticky.
// - When no file can be made beside it, the output is built in the temporary folder
//   ($TMPDIR, else /tmp) and copied over the target once complete, after room for it has
//   been reserved: the one case in which a crash during the copy can leave it partial.
// The fields belong to the table that created it.
enum class OutputKind : unsigned char { kNone, kUnnamed, kNamed, kDirect, kCopy };

struct OutputFile {
  OutputKind kind = OutputKind::kNone;
  int fd = -1;             // the table's handle of the file written; -1 when nothing is open
  int dir_fd = -1;         // the target's folder
  int target_fd = -1;      // kCopy: the target, open for writing from the start
  unsigned mode = 0;       // the permission bits the output gets
  int64_t length = 0;      // the bytes written so far
  char target[4096] = {};  // the target, after the links that were followed
  char temp[64] = {};      // a temporary file's name in the target's folder, while it has one
};

// A stretch of bytes for a gathered write.
struct OutputPiece {
  const char* bytes;
  std::size_t size;
};
// The most pieces one gathered write takes.
constexpr int kMostOutputPieces = 16;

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

  // The output writer, by the rules above. create: false when nothing could be opened
  // (nothing is then left behind). write: all bytes; false on any failure, and when a
  // break interrupts a write that blocks. start_writeback: asks for bytes already written
  // to a temporary file to go to disk now, so that little is left to flush at the end.
  // finish: puts the output in place (nothing more for a device or FIFO); false when any
  // step failed, the target then as it was and no temporary file left. abandon: closes and
  // drops an output that will not be finished; the target stays as it was.
  bool (*create_output)(std::string_view path, OutputFile* out);
  bool (*write_output)(OutputFile* out, const void* bytes, std::size_t count);
  void (*start_writeback)(OutputFile* out, int64_t offset, std::size_t count);
  bool (*finish_output)(OutputFile* out);
  void (*abandon_output)(OutputFile* out);

  // The modification time of an open file, in seconds since 1970 (UTC); false on an error.
  bool (*modified_time)(int handle, int64_t* utc_seconds);
  // Writes bytes over ones already written, at offset, to an output that is not a device or
  // FIFO; false on any failure.
  bool (*write_output_at)(OutputFile* out, const void* bytes, std::size_t count, int64_t offset);
  // Writes the pieces in order, as write_output does, in as few calls to the host as it
  // allows (one for each kMostOutputPieces): each call costs an update of the file's times,
  // so a long output written in large gathered calls costs less.
  bool (*write_output_pieces)(OutputFile* out, const OutputPiece* pieces, int count);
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
inline bool FileModifiedTime(int handle, int64_t* utc_seconds) {
  return Files().modified_time(handle, utc_seconds);
}
inline bool WriteOutputAt(OutputFile* out, const void* bytes, std::size_t count, int64_t offset) {
  return Files().write_output_at(out, bytes, count, offset);
}

inline bool WriteOutputPieces(OutputFile* out, const OutputPiece* pieces, int count) {
  return Files().write_output_pieces(out, pieces, count);
}

}  // namespace klov

#endif  // KLOV_PLATFORM_FILES_H_
