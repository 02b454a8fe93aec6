#include "platform/keyboard.h"

#include <errno.h>
#include <termios.h>
#include <unistd.h>

namespace klov {

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

int WaitForKey() {
  struct termios saved = {};
  bool restore = ::tcgetattr(STDIN_FILENO, &saved) == 0;
  if (restore) {
    struct termios raw = saved;
    raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    // TCSANOW keeps a key typed ahead: it answers the pause.
    ::tcsetattr(STDIN_FILENO, TCSANOW, &raw);
  }
  unsigned char keys[16];
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, keys, sizeof(keys));
  } while (n < 0 && errno == EINTR);
  if (restore) ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
  return n > 0 ? keys[0] : -1;
}

}  // namespace klov
