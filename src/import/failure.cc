/*
 * Fills in an ImportFailure for malformed input or a failed call, and words the message for the
 * latter.
 */
#include "import/failure.h"

#include <utility>

#include "import/stream.h"

namespace klov {

bool ImportFailure::NotOfForm(const std::string& at, std::string text, int64_t at_line) {
  status = Status::Of(StatusCode::kNotOfForm, "read");
  message = std::move(text);
  path = at;
  line = at_line;
  return false;
}

bool ImportFailure::CannotRead(const std::string& at, const Status& failed) {
  status = failed;
  message = CannotReadMessage(at, failed);
  path = at;
  // A failed call has no line, so one left by an earlier failure is cleared.
  line = 0;
  return false;
}

std::string CannotReadMessage(const std::string& path, const Status& status) {
  return CannotMessage("read", path, status);
}

}  // namespace klov
