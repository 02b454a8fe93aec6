// Runs a program many times over, sends each run a break at a random moment, and checks
// what every run leaves:
//
//   random_breaks [OPTIONS] -- PROGRAM [ARGUMENT...]
//
// --out FILE      the file the program replaces
// --old FILE      the bytes OUT holds before every run (written over OUT in place, so that
//                 its inode, owner and mode stay)
// --scratch DIR   a folder that must be empty after every run (the program's TMPDIR)
// --runs N        the runs that get a signal (default 100)
// --signal NAME   TERM, INT or HUP (default TERM)
// --from WHEN     what the random delay counts from: start (the program's start, the
//                 default), name (the first temporary name made beside OUT), or change (the
//                 first change to OUT's own bytes or length: the copy over it)
// --uid UID       the program runs as this user, with the group of the same number
// --code N        the exit code of a whole run (default 0)
// --break-mark T  what standard output ends with after a break (default nothing)
//
// A whole run, without a signal, comes first and again before every tenth signalled run: it
// gives the bytes of the new OUT, the whole run's standard output and error, and the time
// from the moment --from names to the end of the run; each signal comes at a random point
// of 1.25 times the longest of the last three such times, so that the signals spread over
// the run however fast the machine is at the moment. After every run OUT holds either its
// old bytes or the new ones. A run that ends with exit code 255 has left the old ones; one
// that ends with --code the new ones, with the whole run's standard output and error; one
// that the signal ended before the program took it (at its start) the old ones. After an
// exit code of 255, standard output is the start of the whole run's followed by
// --break-mark, and standard error the start of the whole run's. No name of the form
// ".OUT.*" is left beside OUT, and the scratch folder is empty. A run that has not ended
// 30 seconds after its signal is killed and counted as a failure.
//
// The counts of each outcome go to standard output. Exit code 0 when every run held, 1 when
// one did not (each failure is described on standard error), 2 bad usage, 3 a whole run
// that failed or never came to the point --from names.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

enum class From { kStart, kName, kChange };

struct Options {
  std::string out;
  std::string old_path;
  std::string scratch;
  int runs = 100;
  int signal = SIGTERM;
  From from = From::kStart;
  long uid = -1;
  int code = 0;
  std::string break_mark;
  char** program = nullptr;
};

int64_t NowMicros() {
  struct timespec now;
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

void SleepUntil(int64_t micros) {
  struct timespec at;
  at.tv_sec = static_cast<time_t>(micros / 1000000);
  at.tv_nsec = static_cast<long>(micros % 1000000) * 1000;
  while (::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
  }
}

bool ReadWhole(const std::string& path, std::string* bytes) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bytes->clear();
  char buffer[65536];
  ssize_t n;
  while ((n = ::read(fd, buffer, sizeof(buffer))) > 0)
    bytes->append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return n == 0;
}

std::string ReadMemory(int fd) {
  std::string bytes;
  char buffer[65536];
  off_t at = 0;
  ssize_t n;
  while ((n = ::pread(fd, buffer, sizeof(buffer), at)) > 0) {
    bytes.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  return bytes;
}

// Writes the old bytes over OUT where it stands.
bool Restore(const Options& o, const std::string& old) {
  const int fd = ::open(o.out.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, old.data(), old.size()) == static_cast<ssize_t>(old.size());
  ok = ::close(fd) == 0 && ok;
  return ok;
}

std::string FolderOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::string::size_type slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Names beside OUT of the form ".OUT.*", or every name in the scratch folder.
std::vector<std::string> Leftovers(const std::string& folder, const std::string& prefix) {
  std::vector<std::string> found;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return {"(" + folder + " cannot be read)"};
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (name.compare(0, prefix.size(), prefix) == 0) found.push_back(folder + "/" + name);
  }
  ::closedir(dir);
  return found;
}

bool IsPrefix(const std::string& start, const std::string& whole) {
  return start.size() <= whole.size() && whole.compare(0, start.size(), start) == 0;
}

struct Run {
  bool ended = false;      // the run ended (else it was killed after 30 seconds)
  int status = 0;          // as waitpid gives it
  bool triggered = false;  // the point --from names came
  bool signalled = false;  // the signal was sent while the run was still going
  int64_t span = 0;        // microseconds from that point to the end
  std::string out, err;
};

// One run; the signal goes delay microseconds after the point --from names, or never when
// delay is negative.
Run RunOnce(const Options& o, int64_t delay) {
  Run run;
  const int out_fd = ::memfd_create("stdout", 0);
  const int err_fd = ::memfd_create("stderr", 0);
  const int watch = o.from == From::kStart ? -1 : ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch >= 0) {
    if (o.from == From::kName) {
      ::inotify_add_watch(watch, FolderOf(o.out).c_str(), IN_CREATE | IN_MOVED_TO);
    } else {
      ::inotify_add_watch(watch, o.out.c_str(), IN_MODIFY);
    }
  }
  const std::string temp_prefix = "." + NameOf(o.out).substr(0, 40) + ".";
  const int64_t started = NowMicros();
  const pid_t pid = ::fork();
  if (pid == 0) {
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    const int in = ::open("/dev/null", O_RDONLY);
    if (in < 0 || ::dup2(in, 0) < 0 || ::dup2(out_fd, 1) < 0 || ::dup2(err_fd, 2) < 0) _exit(125);
    if (o.uid >= 0) {
      const auto id = static_cast<uid_t>(o.uid);
      if (::setgroups(0, nullptr) != 0 || ::setresgid(id, id, id) != 0 ||
          ::setresuid(id, id, id) != 0) {
        _exit(125);
      }
    }
    ::execvp(o.program[0], o.program);
    _exit(127);
  }
  int64_t trigger = started;
  bool exited = false;
  if (pid > 0 && watch >= 0) {
    // Waits for the first event that names the point: a name of the temporary form beside
    // OUT, or any change of OUT; or for the end of the run.
    while (!run.triggered && !exited) {
      struct pollfd p = {watch, POLLIN, 0};
      ::poll(&p, 1, 20);
      alignas(struct inotify_event) char buffer[4096];
      ssize_t n;
      while ((n = ::read(watch, buffer, sizeof(buffer))) > 0 && !run.triggered) {
        for (char* at = buffer; at < buffer + n;) {
          const auto* event = reinterpret_cast<const struct inotify_event*>(at);
          if (o.from == From::kChange ||
              (event->len > 0 &&
               std::string(event->name).compare(0, temp_prefix.size(), temp_prefix) == 0)) {
            run.triggered = true;
          }
          at += sizeof(struct inotify_event) + event->len;
        }
      }
      siginfo_t info = {};
      exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
               info.si_pid == pid;
    }
    trigger = NowMicros();
  } else {
    run.triggered = true;
  }
  if (pid > 0 && delay >= 0 && run.triggered && !exited) {
    SleepUntil(trigger + delay);
    siginfo_t info = {};
    exited = ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
             info.si_pid == pid;
    if (!exited) {
      ::kill(pid, o.signal);
      run.signalled = true;
    }
  }
  if (pid > 0) {
    const int64_t deadline = NowMicros() + 30 * 1000000LL;
    for (;;) {
      const pid_t got = ::waitpid(pid, &run.status, WNOHANG);
      if (got == pid) {
        run.ended = true;
        break;
      }
      if (NowMicros() > deadline) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &run.status, 0);
        break;
      }
      struct timespec pause = {0, 200 * 1000};
      ::nanosleep(&pause, nullptr);
    }
  }
  run.span = NowMicros() - trigger;
  if (watch >= 0) ::close(watch);
  run.out = ReadMemory(out_fd);
  run.err = ReadMemory(err_fd);
  ::close(out_fd);
  ::close(err_fd);
  return run;
}

std::string Shown(const std::string& bytes) {
  std::string shown;
  for (unsigned char c : bytes.substr(0, 300)) {
    if (c >= 32 && c < 127) {
      shown.push_back(static_cast<char>(c));
    } else {
      char hex[8];
      ::snprintf(hex, sizeof(hex), "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

std::string Ending(const Run& run) {
  char text[64];
  if (!run.ended) return "still running after 30 seconds";
  if (WIFEXITED(run.status)) {
    ::snprintf(text, sizeof(text), "exit code %d", WEXITSTATUS(run.status));
  } else {
    ::snprintf(text, sizeof(text), "signal %d", WTERMSIG(run.status));
  }
  return text;
}

uint64_t Random() {
  uint64_t value = 0;
  if (::getrandom(&value, sizeof(value), 0) != static_cast<ssize_t>(sizeof(value))) value = 4;
  return value;
}

int Usage() {
  ::fprintf(stderr,
            "Usage: random_breaks --out FILE --old FILE [--scratch DIR] [--runs N]\n"
            "         [--signal TERM|INT|HUP] [--from start|name|change] [--uid UID]\n"
            "         [--code N] [--break-mark TEXT] -- PROGRAM [ARGUMENT...]\n");
  return 2;
}

bool ParseOptions(int argc, char** argv, Options* o) {
  int i = 1;
  for (; i + 1 < argc && ::strcmp(argv[i], "--") != 0; i += 2) {
    const std::string option = argv[i];
    const std::string value = argv[i + 1];
    if (option == "--out") {
      o->out = value;
    } else if (option == "--old") {
      o->old_path = value;
    } else if (option == "--scratch") {
      o->scratch = value;
    } else if (option == "--runs") {
      o->runs = std::atoi(value.c_str());
    } else if (option == "--signal") {
      if (value == "TERM") {
        o->signal = SIGTERM;
      } else if (value == "INT") {
        o->signal = SIGINT;
      } else if (value == "HUP") {
        o->signal = SIGHUP;
      } else {
        return false;
      }
    } else if (option == "--from") {
      if (value == "start") {
        o->from = From::kStart;
      } else if (value == "name") {
        o->from = From::kName;
      } else if (value == "change") {
        o->from = From::kChange;
      } else {
        return false;
      }
    } else if (option == "--uid") {
      o->uid = std::atol(value.c_str());
    } else if (option == "--code") {
      o->code = std::atoi(value.c_str());
    } else if (option == "--break-mark") {
      o->break_mark = value;
    } else {
      return false;
    }
  }
  if (i + 1 >= argc || ::strcmp(argv[i], "--") != 0) return false;
  o->program = argv + i + 1;
  return !o->out.empty() && !o->old_path.empty() && o->runs >= 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!ParseOptions(argc, argv, &o)) return Usage();
  std::string old_bytes;
  if (!ReadWhole(o.old_path, &old_bytes)) {
    ::fprintf(stderr, "random_breaks: cannot read %s\n", o.old_path.c_str());
    return 2;
  }

  std::string new_bytes, whole_out, whole_err;
  std::vector<int64_t> spans;
  bool have_new = false;
  // A whole run: false (with its reason on standard error) when it did not do its work.
  const auto whole_run = [&]() {
    if (!Restore(o, old_bytes)) {
      ::fprintf(stderr, "random_breaks: cannot write %s\n", o.out.c_str());
      return false;
    }
    const Run run = RunOnce(o, -1);
    std::string now;
    const bool read = ReadWhole(o.out, &now);
    if (!run.ended || !WIFEXITED(run.status) || WEXITSTATUS(run.status) != o.code ||
        !run.triggered || !read || now == old_bytes || (have_new && now != new_bytes)) {
      ::fprintf(
          stderr, "random_breaks: a run without a signal: %s, %s, OUT %s; standard error: %s\n",
          Ending(run).c_str(), run.triggered ? "came to the point" : "never came to the point",
          !read              ? "unreadable"
          : now == old_bytes ? "unchanged"
                             : "changed",
          Shown(run.err).c_str());
      return false;
    }
    if (!have_new) {
      new_bytes = now;
      whole_out = run.out;
      whole_err = run.err;
      have_new = true;
    } else if (run.out != whole_out || run.err != whole_err) {
      ::fprintf(stderr, "random_breaks: two runs without a signal told different things\n");
      return false;
    }
    spans.push_back(run.span);
    return true;
  };
  for (int i = 0; i < 3; ++i) {
    if (!whole_run()) return 3;
  }

  int interrupted = 0, whole_after_break = 0, whole_before_break = 0, killed = 0, failures = 0;
  for (int i = 0; i < o.runs; ++i) {
    if (i > 0 && i % 10 == 0 && !whole_run()) return 3;
    const int64_t window =
        *std::max_element(spans.end() - std::min<std::ptrdiff_t>(3, spans.size()), spans.end()) *
        5 / 4;
    const int64_t delay = static_cast<int64_t>(Random() % static_cast<uint64_t>(window + 1));
    if (!Restore(o, old_bytes)) {
      ::fprintf(stderr, "random_breaks: cannot write %s\n", o.out.c_str());
      return 3;
    }
    const Run run = RunOnce(o, delay);
    std::string now;
    const bool read = ReadWhole(o.out, &now);
    const bool is_old = read && now == old_bytes;
    const bool is_new = read && now == new_bytes;
    std::vector<std::string> problems;
    if (!is_old && !is_new) {
      problems.push_back(read ? "OUT holds neither the old nor the new bytes (" +
                                    std::to_string(now.size()) + " bytes)"
                              : "OUT cannot be read");
    }
    const bool exited = run.ended && WIFEXITED(run.status);
    if (exited && WEXITSTATUS(run.status) == 255) {
      ++interrupted;
      if (!is_old) problems.push_back("exit code 255, but OUT was replaced");
      const std::string& mark = o.break_mark;
      if (run.out.size() < mark.size() ||
          run.out.compare(run.out.size() - mark.size(), mark.size(), mark) != 0 ||
          !IsPrefix(run.out.substr(0, run.out.size() - mark.size()), whole_out)) {
        problems.push_back("standard output after the break: " + Shown(run.out));
      }
      if (!IsPrefix(run.err, whole_err)) {
        problems.push_back("standard error after the break: " + Shown(run.err));
      }
    } else if (exited && WEXITSTATUS(run.status) == o.code) {
      ++(run.signalled ? whole_after_break : whole_before_break);
      if (!is_new) problems.push_back("a whole run's exit code, but OUT is the old file");
      if (run.out != whole_out) problems.push_back("standard output: " + Shown(run.out));
      if (run.err != whole_err) problems.push_back("standard error: " + Shown(run.err));
    } else if (run.ended && WIFSIGNALED(run.status) && WTERMSIG(run.status) == o.signal) {
      ++killed;
      if (!is_old) problems.push_back("ended by the signal, but OUT was replaced");
    } else {
      problems.push_back(Ending(run) + "; standard error: " + Shown(run.err));
    }
    for (const std::string& left :
         Leftovers(FolderOf(o.out), "." + NameOf(o.out).substr(0, 40) + ".")) {
      problems.push_back("left beside OUT: " + left);
    }
    if (!o.scratch.empty()) {
      for (const std::string& left : Leftovers(o.scratch, "")) {
        problems.push_back("left in the scratch folder: " + left);
        ::unlink(left.c_str());
      }
    }
    if (!problems.empty()) {
      ++failures;
      ::fprintf(stderr, "run %d (signal %lld us after the point, %s):\n", i + 1,
                static_cast<long long>(delay), Ending(run).c_str());
      for (const std::string& p : problems) ::fprintf(stderr, "  %s\n", p.c_str());
      for (const std::string& left :
           Leftovers(FolderOf(o.out), "." + NameOf(o.out).substr(0, 40) + ".")) {
        ::unlink(left.c_str());  // so that one fault is reported once
      }
    }
  }
  ::printf(
      "%d runs: %d interrupted with the old file, %d whole with the new one after the signal, "
      "%d whole before it, %d ended by the signal at their start; %d failed\n",
      o.runs, interrupted, whole_after_break, whole_before_break, killed, failures);
  Restore(o, old_bytes);
  return failures == 0 ? 0 : 1;
}
