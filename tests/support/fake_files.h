// Test support for files: a FileSystem table over paths mapped to bytes, installed while a
// FakeFiles lives. It logs what was opened, created, renamed and removed; it fails the next
// call of a chosen kind; it can cut every read short; and it can hold the next call of a
// kind until the test lets it go, for tests of a break while a call waits. It is safe to
// use from the background threads of the reader and the writer.
#ifndef KLOV_TESTS_SUPPORT_FAKE_FILES_H_
#define KLOV_TESTS_SUPPORT_FAKE_FILES_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/files.h"

namespace klov {
namespace testing_support {

// The kinds of call that can be failed or held.
enum class FileCall { kOpen, kRead, kCreate, kWrite, kClose, kRename, kLock };

class FakeFiles {
 public:
  // Installs the fake (empty: no files, no folders); the destructor installs the POSIX
  // table again.
  FakeFiles();
  ~FakeFiles();
  FakeFiles(const FakeFiles&) = delete;
  FakeFiles& operator=(const FakeFiles&) = delete;

  // A file with exactly these bytes. A read-only file opens for reading only (it is kept
  // read-only when an output replaces it). Every folder above the path exists from then on.
  void Put(const std::string& path, std::string_view bytes, bool read_only = false);
  // A FIFO or a pipe that gives these bytes, once and in order, and then ends: its length is
  // 0, a read at an offset fails (ESPIPE), OpenInput opens it as a stream and
  // OpenRegularForReading refuses it with kNotRegular.
  void PutSpecial(const std::string& path, std::string_view bytes = {});
  void AddFolder(const std::string& path);
  bool Exists(const std::string& path) const;
  // The bytes of a file; empty when there is none.
  std::string Contents(const std::string& path) const;
  // Every file path, in order.
  std::vector<std::string> Paths() const;

  // What was done, in order: "open PATH", "create PATH" (the temporary file),
  // "rename FROM TO", "remove PATH", "lock PATH.lock", "unlock PATH.lock". LockOutput makes
  // PATH.lock an empty file where there is none; a lock held by a handle still open is
  // refused at once with kLocked.
  std::vector<std::string> Log() const;

  // The call of the kind after the next `after` ones fails with the error number, in the
  // Status it returns as the host's table would. A failed
  // close or rename removes the temporary file, as the real writer does. A missing file or
  // folder fails with ENOENT, a folder opened as a file with EISDIR.
  void FailNext(FileCall call, int after = 0, int error = EIO);
  // Cuts the file to its first size bytes, also for the readers that have it open.
  void Truncate(const std::string& path, std::size_t size);
  // Every read returns at most this many bytes (0: as many as asked).
  void SetShortReads(std::size_t most);
  // Every file was last changed at this time (UTC seconds; 0, 1970-01-01, until set).
  void SetModifiedTime(int64_t utc_seconds);
  // The seconds that the last LockOutput call was told to wait (a held lock is refused at
  // once all the same); -1 before any.
  int LockWaitSeconds() const;

  // The call of the kind after the next `after` ones waits, before it does anything, until
  // Release.
  void HoldNext(FileCall call, int after = 0);
  // Waits until a held call is waiting.
  void WaitUntilHeld();
  void Release();

 private:
  struct File {
    std::string bytes;
    bool read_only = false;
    bool special = false;
  };
  struct Reader {
    std::string path;
    std::size_t offset = 0;
  };
  struct Failure {
    FileCall call;
    int after;
    int error;
  };
  struct Writer {
    std::string temp;
    std::string target;
  };

  static FakeFiles* Installed();
  bool TakeFailure(FileCall call, Status* failure);  // with mutex_ held
  void HoldIfAsked(FileCall call);                   // takes mutex_ itself
  void AddFoldersAbove(const std::string& path);
  bool IsFolder(const std::string& path) const;
  Status ReadLocked(Reader* reader, void* buffer, std::size_t count, std::size_t offset,
                    std::size_t* got);
  Status OpenLocked(std::string_view path, bool regular_only, int* handle);  // mutex_ held

  static Status OpenForReading(std::string_view path, int* handle);
  static Status OpenRegularForReading(std::string_view path, int* handle);
  static Status OpenInput(std::string_view path, int* handle, InputKind* kind);
  static Status LockOutput(std::string_view path, int seconds, int* handle);
  static Status FileLength(int handle, int64_t* length);
  static Status Read(int handle, void* buffer, std::size_t count, std::size_t* got);
  static Status ReadAt(int handle, void* buffer, std::size_t count, int64_t offset,
                       std::size_t* got);
  static void Close(int handle);
  static Status ProbeDirectory(std::string_view dir);
  static bool SameExistingFile(std::string_view a, std::string_view b);
  static Status CreateOutput(std::string_view path, OutputFile* out);
  static Status WriteOutput(OutputFile* out, const void* bytes, std::size_t count);
  static Status WriteOutputPieces(OutputFile* out, const OutputPiece* pieces, int count);
  static void StartWriteback(OutputFile* out, int64_t offset, std::size_t count);
  static void ForgetCached(int handle);
  static Status FinishOutput(OutputFile* out);
  static void AbandonOutput(OutputFile* out);
  static Status WriteOutputAt(OutputFile* out, const void* bytes, std::size_t count,
                              int64_t offset);
  static Status ModifiedTime(int handle, int64_t* utc_seconds);
  static const FileSystem kTable;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, File> files_;
  std::vector<std::string> folders_;
  std::map<int, Reader> readers_;
  std::map<int, Writer> writers_;
  std::map<int, std::string> locks_;  // the lock files held, by handle
  int next_handle_ = 3;
  std::vector<std::string> log_;
  std::vector<Failure> failures_;
  std::size_t short_reads_ = 0;
  int64_t modified_ = 0;
  int lock_wait_seconds_ = -1;
  bool hold_armed_ = false;
  FileCall hold_call_ = FileCall::kOpen;
  int hold_after_ = 0;  // calls of the kind that go through first
  bool held_ = false;   // a call is waiting
  bool released_ = false;
};

}  // namespace testing_support
}  // namespace klov

#endif  // KLOV_TESTS_SUPPORT_FAKE_FILES_H_
