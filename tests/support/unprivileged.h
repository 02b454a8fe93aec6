// Test support for checks that must run without root's rights: the callable runs in a
// forked child that drops to the user nobody (when the tests run as root), and its boolean
// result comes back as the child's exit status.
#ifndef KLOV_TESTS_SUPPORT_UNPRIVILEGED_H_
#define KLOV_TESTS_SUPPORT_UNPRIVILEGED_H_

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

namespace klov {
namespace testing_support {

constexpr uid_t kNobody = 65534;

// Returns the callable's result as seen by an unprivileged process; false when the child
// could not be started or could not drop its rights.
template <typename Callable>
bool RunUnprivileged(Callable&& callable) {
  pid_t pid = ::fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (::geteuid() == 0 &&
        (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
      ::_exit(2);
    }
    ::_exit(callable() ? 1 : 0);
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return false;
  return WEXITSTATUS(status) == 1;
}

}  // namespace testing_support
}  // namespace klov

#endif  // KLOV_TESTS_SUPPORT_UNPRIVILEGED_H_
