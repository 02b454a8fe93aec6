// The outcome of a call to the host, passed up from the call that failed to the code that
// reports it: ok, or a failure with its kind, the step that failed ("open", "read",
// "write", "rename" ...) and the host's error number taken right at that call. Nothing
// reads the host's error number later, when another call may have changed it. A reader
// that finds its input not of its form says so with a kind of its own, and no call failed.
#ifndef KLOV_PLATFORM_STATUS_H_
#define KLOV_PLATFORM_STATUS_H_

#include <string>

namespace klov {

enum class StatusCode : unsigned char {
  kOk,
  kNotFound,     // no such file or folder, or a name the host cannot take
  kNotAllowed,   // no permission for the access asked, a read-only file or file system
  kRefused,      // the output rules refuse the path: another user's link, FIFO or hard link
  kNoResources,  // no descriptor or no memory left in the host
  kNoMemory,     // no memory for a buffer of the program's own
  kNoRoom,       // no space or quota left on the file system
  kTooLarge,     // beyond the file size limit
  kEndedEarly,   // the file ended before the bytes that its length promised
  kNotRegular,   // a FIFO, a device or a socket where only a regular file will do
  kLocked,       // another run holds the lock and kept it past the wait
  kLockLost,     // the lock file was removed or replaced while the run held its lock
  kInterrupted,  // a break (SIGINT, SIGTERM, SIGHUP) ended a call that waited
  kNoInput,      // a FIFO gave nothing within the wait for it
  kIoError,      // an input or output error, or any other failure of the host
  kNotOfForm,    // no call failed: the input is not of the form that its reader reads
};

class [[nodiscard]] Status {
 public:
  constexpr Status() = default;

  // A failure of the kind that the host's error number gives.
  static Status FromError(const char* step, int error);
  // A failure of a kind of its own; detail, when given, is its reason in messages.
  // No memory for a buffer of the program's own.
  static constexpr Status OutOfMemory(const char* step) {
    return Status(StatusCode::kNoMemory, step, 0, nullptr);
  }
  static constexpr Status Of(StatusCode code, const char* step, int error = 0,
                             const char* detail = nullptr) {
    return Status(code, step, error, detail);
  }

  constexpr bool ok() const { return code_ == StatusCode::kOk; }
  constexpr StatusCode code() const { return code_; }
  // The host's error number of the failed call; 0 for none.
  constexpr int error() const { return error_; }
  constexpr const char* step() const { return step_; }
  // What a probe counts as "not there": no such file, or no access of the kind asked.
  // Every other failure (no descriptor, no memory, an I/O error) is an error of its own.
  constexpr bool Unavailable() const {
    return code_ == StatusCode::kNotFound || code_ == StatusCode::kNotAllowed;
  }
  // The reason for a message: the detail, else the host's text for the error number, else
  // a text for the kind ("Success" when ok).
  std::string Reason() const;

 private:
  constexpr Status(StatusCode code, const char* step, int error, const char* detail)
      : code_(code), error_(error), step_(step), detail_(detail) {}

  StatusCode code_ = StatusCode::kOk;
  int error_ = 0;
  const char* step_ = "";
  const char* detail_ = nullptr;
};

}  // namespace klov

#endif  // KLOV_PLATFORM_STATUS_H_
