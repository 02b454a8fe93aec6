// Why the import could not read something: a source, a nodelist or the packed bytes of
// either. Either a call failed (status: the call and the host's reason), or the input is
// not of its form (status of the kind kNotOfForm). The message is what the user reads; it names the
// path, and the line or the offset where the failure has one.
#ifndef KLOV_IMPORT_FAILURE_H_
#define KLOV_IMPORT_FAILURE_H_

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace klov {

struct ImportFailure {
  Status status;  // the call that failed, kNotOfForm for bad input; ok: no failure
  std::string message;
  std::string path;         // what was read
  int64_t line = 0;         // the line of a text that is not of its form, 1 on; 0 for none
  bool over_limit = false;  // the bytes would pass the scratch file's limit (no write failed)

  bool NotOfForm() const { return status.code() == StatusCode::kNotOfForm; }
  // No failure, the texts keeping their room.
  void Clear() {
    status = Status();
    message.clear();
    path.clear();
    line = 0;
    over_limit = false;
  }
  // Input not of its form, with the whole message; false, for the caller to return.
  bool NotOfForm(const std::string& at, std::string text, int64_t at_line = 0);
  // A call that failed: "cannot read PATH: the host's reason"; false, for the caller.
  bool CannotRead(const std::string& at, const Status& failed);
};

// "cannot read PATH: the host's reason", right after the call that failed.
std::string CannotReadMessage(const std::string& path, const Status& status);

}  // namespace klov

#endif  // KLOV_IMPORT_FAILURE_H_
