#include <errno.h>

#include "platform/host_error.h"
#include "platform/status.h"

namespace klov {

Status Status::FromError(const char* step, int error) {
  StatusCode code = StatusCode::kIoError;
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ENXIO:
    case ENODEV:
      code = StatusCode::kNotFound;
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    case EBUSY:
    case ELOOP:
      code = StatusCode::kNotAllowed;
      break;
    case EMFILE:
    case ENFILE:
    case ENOMEM:
    case EAGAIN:
      code = StatusCode::kNoResources;
      break;
    case ENOSPC:
    case EDQUOT:
      code = StatusCode::kNoRoom;
      break;
    case EFBIG:
      code = StatusCode::kTooLarge;
      break;
    case EINTR:
      code = StatusCode::kInterrupted;
      break;
    default:
      break;
  }
  return Status(code, step, error, nullptr);
}

std::string Status::Reason() const {
  if (detail_ != nullptr) return detail_;
  if (error_ != 0) return SystemErrorText(error_);
  switch (code_) {
    case StatusCode::kOk:
      return "Success";
    case StatusCode::kNotFound:
      return SystemErrorText(ENOENT);
    case StatusCode::kNotAllowed:
      return SystemErrorText(EACCES);
    case StatusCode::kRefused:
      return "refused: it belongs to another user in a shared folder";
    case StatusCode::kNoResources:
    case StatusCode::kNoMemory:
      return SystemErrorText(ENOMEM);
    case StatusCode::kNoRoom:
      return SystemErrorText(ENOSPC);
    case StatusCode::kTooLarge:
      return SystemErrorText(EFBIG);
    case StatusCode::kEndedEarly:
      return "the file ended early (it shrank while it was read)";
    case StatusCode::kNotRegular:
      return "not a regular file";
    case StatusCode::kLocked:
      return "another run holds its lock";
    case StatusCode::kLockLost:
      return "its lock file was removed or replaced while the run held it";
    case StatusCode::kInterrupted:
      return "interrupted";
    case StatusCode::kNoInput:
      return "the FIFO gave nothing within the wait for it (no writer?)";
    case StatusCode::kNotOfForm:
      return "not of its form";
    case StatusCode::kIoError:
      break;
  }
  return SystemErrorText(EIO);
}

}  // namespace klov
