#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "gtest/gtest.h"
#include "platform/process.h"
#include "platform/temp_files.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::TempDir;

// The file a child makes to show that it was still running at that point.
std::string g_mark;

void Mark() { ::close(::open(g_mark.c_str(), O_WRONLY | O_CREAT, 0600)); }

bool Exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// A break to a thread of the child other than the one that holds: its read of a pipe that
// nobody writes is cut short by the handler, which runs there. The thread is started before
// the hold, whose blocked signals a thread started during it would take over.
void BreakAnotherThreadDuringHold() {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) ::_exit(6);
  std::thread reader([&] {
    char byte;
    if (::read(pipe_fds[0], &byte, 1) < 0) Mark();
  });
  HoldBreaks();
  // Until the reader is in its read, the break may come before it and be lost to it; it is
  // sent again until the read is cut short.
  while (!Exists(g_mark)) {
    ::pthread_kill(reader.native_handle(), SIGTERM);
    ::usleep(1000);
  }
  reader.join();
  ::unlink(g_mark.c_str());
}

// Each child ends with the exit code of its last line unless the break ends it first with
// 255; the mark shows that it was still running after the break had come.
const struct {
  const char* what;
  void (*child)();
  int exit_code;
} kCases[] = {
    {"the tools' break waits for the hold's end",
     [] {
       InstallExitOnBreak(nullptr);
       HoldBreaks();
       ::kill(::getpid(), SIGTERM);
       Mark();
       ReleaseBreaks();
       ::_exit(0);
     },
     255},
    {"holds nest: the break waits for the outer one",
     [] {
       InstallExitOnBreak(nullptr);
       HoldBreaks();
       HoldBreaks();
       ::kill(::getpid(), SIGHUP);
       ReleaseBreaks();
       Mark();
       ReleaseBreaks();
       ::_exit(0);
     },
     255},
    {"a break that another thread takes during the hold waits for its end",
     [] {
       InstallExitOnBreak(nullptr);
       BreakAnotherThreadDuringHold();
       Mark();
       ReleaseBreaks();
       ::_exit(0);
     },
     255},
    {"a break during the hold, once the output is committed, is dropped",
     [] {
       InstallExitOnBreak(nullptr);
       HoldBreaks();
       ::kill(::getpid(), SIGTERM);
       NoteOutputCommitted();
       ReleaseBreaks();
       Mark();
       ::_exit(BreakAfterCommit() ? 0 : 3);
     },
     0},
    {"a break after the commit is dropped",
     [] {
       InstallExitOnBreak(nullptr);
       NoteOutputCommitted();
       ::kill(::getpid(), SIGINT);
       Mark();
       ::_exit(BreakAfterCommit() ? 0 : 3);
     },
     0},
    {"installing the handlers starts a run with nothing committed",
     [] {
       NoteOutputCommitted();
       InstallExitOnBreak(nullptr);
       Mark();
       ::kill(::getpid(), SIGTERM);
       ::_exit(0);
     },
     255},
    {"klov's break flag is set when the hold ends",
     [] {
       InstallBreakHandlers();
       HoldBreaks();
       ::kill(::getpid(), SIGINT);
       if (BreakPending()) ::_exit(4);
       ReleaseBreaks();
       Mark();
       ::_exit(BreakPending() ? 0 : 5);
     },
     0},
    {"klov's break flag stays clear after the commit",
     [] {
       InstallBreakHandlers();
       HoldBreaks();
       ::kill(::getpid(), SIGTERM);
       NoteOutputCommitted();
       ReleaseBreaks();
       ::kill(::getpid(), SIGTERM);
       Mark();
       ::_exit(BreakPending() ? 5 : BreakAfterCommit() ? 0 : 3);
     },
     0},
};

TEST(BreakHoldTest, EachCase) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    g_mark = dir.PathOf("still-running");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::alarm(30);  // a child that hangs ends, and fails the case
      c.child();
      ::_exit(2);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.exit_code);
    EXPECT_TRUE(Exists(g_mark));
  }
}

}  // namespace
}  // namespace klov
