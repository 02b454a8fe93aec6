#include "platform/path_walk_posix.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "gtest/gtest.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

using testing_support::TempDir;

ino_t InodeOf(const std::string& path) {
  struct stat st = {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

ino_t InodeOf(int fd) {
  struct stat st = {};
  EXPECT_EQ(::fstat(fd, &st), 0);
  return st.st_ino;
}

struct Walk {
  Status status;
  WalkedPath path;
  Walk(const std::string& text) { status = WalkOutputPath(text.c_str(), &path); }
  ~Walk() {
    if (path.dir_fd >= 0) ::close(path.dir_fd);
  }
};

// Where the walk ends for paths through folders, links among them and a link at the end.
TEST(PathWalkTest, EndsInTheFolderThePathNames) {
  TempDir dir;
  const std::string top = dir.Path();
  ASSERT_EQ(::mkdir((top + "/a").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((top + "/a/b").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((top + "/c").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("a/b", (top + "/to-b").c_str()), 0);
  ASSERT_EQ(::symlink("../c/NEW.MSG", (top + "/a/dangling").c_str()), 0);
  ASSERT_EQ(::symlink(".", (top + "/c/self").c_str()), 0);
  dir.Write("a/b/OLD.MSG", "old");
  const struct {
    std::string path;
    std::string folder;  // where it ends
    const char* name;
    bool exists;
  } cases[] = {
      {top + "/a/b/OUT.MSG", top + "/a/b", "OUT.MSG", false},
      {top + "/a/b/OLD.MSG", top + "/a/b", "OLD.MSG", true},
      {top + "/to-b/OLD.MSG", top + "/a/b", "OLD.MSG", true},
      {top + "/a/../c/./OUT.MSG", top + "/c", "OUT.MSG", false},
      {top + "//a//b//OUT.MSG", top + "/a/b", "OUT.MSG", false},
      {top + "/a/dangling", top + "/c", "NEW.MSG", false},  // made where the link points
      {top + "/c/self/self/OUT.MSG", top + "/c", "OUT.MSG", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Walk walk(c.path);
    ASSERT_TRUE(walk.status.ok()) << walk.status.Reason();
    EXPECT_EQ(InodeOf(walk.path.dir_fd), InodeOf(c.folder));
    EXPECT_STREQ(walk.path.name, c.name);
    EXPECT_EQ(walk.path.exists, c.exists);
  }
}

TEST(PathWalkTest, PathsThatNameNoFileFail) {
  TempDir dir;
  const std::string top = dir.Path();
  dir.Write("FILE", "x");
  ASSERT_EQ(::symlink("loop", (top + "/loop").c_str()), 0);
  const struct {
    std::string path;
    StatusCode code;
  } cases[] = {
      {top + "/missing/OUT.MSG", StatusCode::kNotFound},
      {top + "/FILE/OUT.MSG", StatusCode::kNotFound},  // a file where a folder is asked
      {top + "/", StatusCode::kNotAllowed},            // a folder, not a file
      {top + "/..", StatusCode::kNotAllowed},
      {top + "/loop", StatusCode::kNotAllowed},  // ELOOP
      {top + "/loop/OUT.MSG", StatusCode::kNotAllowed},
      {"", StatusCode::kNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Walk walk(c.path);
    EXPECT_EQ(walk.status.code(), c.code) << walk.status.Reason();
    EXPECT_EQ(walk.path.dir_fd, -1);
  }
}

// The folder found stays the one that was walked: a folder swapped for a link to another
// one after the walk does not move where the output goes.
TEST(PathWalkTest, FolderIsHeldByItsDescriptor) {
  TempDir dir;
  const std::string top = dir.Path();
  ASSERT_EQ(::mkdir((top + "/d").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((top + "/elsewhere").c_str(), 0755), 0);
  const ino_t walked_folder = InodeOf(top + "/d");
  Walk walk(top + "/d/OUT.MSG");
  ASSERT_TRUE(walk.status.ok());
  ASSERT_EQ(::rename((top + "/d").c_str(), (top + "/moved").c_str()), 0);
  ASSERT_EQ(::symlink("elsewhere", (top + "/d").c_str()), 0);
  EXPECT_EQ(InodeOf(walk.path.dir_fd), walked_folder);
  const int fd = ::openat(walk.path.dir_fd, walk.path.name, O_WRONLY | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  ::close(fd);
  EXPECT_EQ(::access((top + "/moved/OUT.MSG").c_str(), F_OK), 0);
  EXPECT_NE(::access((top + "/elsewhere/OUT.MSG").c_str(), F_OK), 0);
}

// The protected-symlinks and protected-FIFOs rules, by who owns the link or FIFO, the folder
// and the run, and whether the folder is shared (sticky and world-writable).
TEST(PathWalkTest, LinkAndFifoRules) {
  const uid_t me = ::geteuid();
  const uid_t other = me + 1;
  const uid_t third = me + 2;
  const struct {
    mode_t folder_mode;
    uid_t folder_owner;
    uid_t owner;  // of the link or FIFO
    bool allowed;
  } cases[] = {
      {01777, third, me, true},      // the runner's own
      {01777, third, other, false},  // another user's in a shared folder
      {01777, other, other, true},   // the folder's owner's
      {00777, third, other, true},   // not sticky
      {01755, third, other, true},   // not world-writable
  };
  for (const auto& c : cases) {
    struct stat folder = {};
    folder.st_mode = S_IFDIR | c.folder_mode;
    folder.st_uid = c.folder_owner;
    struct stat entry = {};
    entry.st_uid = c.owner;
    EXPECT_EQ(MayFollowLink(folder, entry), c.allowed);
    EXPECT_EQ(MayOpenFifo(folder, entry), c.allowed);
  }
}

// Root's walk refuses the link that another user planted in a shared folder, whether it
// stands for a folder or is the output's own name.
TEST(PathWalkTest, RefusesAnotherUsersLinkInASharedFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the link away";
  TempDir dir;
  const std::string top = dir.Path();
  const std::string shared = top + "/tmp";
  ASSERT_EQ(::mkdir(shared.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  ASSERT_EQ(::mkdir((top + "/target").c_str(), 0755), 0);
  ASSERT_EQ(::symlink("../target", (shared + "/folder").c_str()), 0);
  ASSERT_EQ(::symlink("../target/OUT.MSG", (shared + "/OUT.MSG").c_str()), 0);
  for (const char* name : {"/folder", "/OUT.MSG"}) {
    ASSERT_EQ(::lchown((shared + name).c_str(), 65534, 65534), 0);
  }
  for (const std::string& path : {shared + "/folder/OUT.MSG", shared + "/OUT.MSG"}) {
    SCOPED_TRACE(path);
    Walk walk(path);
    EXPECT_EQ(walk.status.code(), StatusCode::kRefused);
    EXPECT_EQ(walk.status.error(), EACCES);
    EXPECT_EQ(walk.path.dir_fd, -1);
  }
}

// The safe-step rule by who owns the step's origin (a folder or a link), its destination
// and the run.
TEST(PathWalkTest, SafeStepRule) {
  const uid_t root = 0;
  const uid_t bbs = 1000;
  const uid_t nobody = 65534;
  const struct {
    uid_t origin, destination, runner;
    bool safe;
  } cases[] = {
      {root, bbs, root, true},       // from root's: always
      {root, nobody, bbs, true},     //
      {bbs, bbs, root, true},        // within one user's files
      {bbs, root, root, false},      // a user's folder or link into root's
      {nobody, bbs, root, false},    // into a third user's
      {nobody, root, nobody, true},  // the runner's own: the run gains nothing
      {nobody, bbs, nobody, true},   //
      {bbs, nobody, nobody, false},  // another user's into the runner's
      {bbs, root, nobody, false},    //
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsSafeStep(c.origin, c.destination, c.runner), c.safe)
        << c.origin << " to " << c.destination << " for " << c.runner;
  }
}

// Root's walk through a folder of nobody's (not shared, so the kernel's rule allows its
// links): a link or a folder there that leads into root's files is refused, however it is
// written; what stays within nobody's files, and root's own file at the end, are walked.
TEST(PathWalkTest, RefusesStepsFromAnotherUsersFilesIntoRoots) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the files away";
  TempDir dir;
  const std::string top = dir.Path();
  const std::string home = top + "/home";  // nobody's
  ASSERT_EQ(::mkdir((top + "/root-only").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((home + "/own").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir((home + "/roots").c_str(), 0755), 0);  // stays root's
  dir.Write("home/ROOTS.MSG", "root's bulletin");
  ASSERT_EQ(::symlink((top + "/root-only").c_str(), (home + "/absolute").c_str()), 0);
  ASSERT_EQ(::symlink("../root-only", (home + "/relative").c_str()), 0);
  ASSERT_EQ(::symlink((top + "/root-only/OUT.MSG").c_str(), (home + "/OUT.MSG").c_str()), 0);
  ASSERT_EQ(::symlink("own", (home + "/to-own").c_str()), 0);
  for (const char* name : {"", "/own", "/absolute", "/relative", "/OUT.MSG", "/to-own"}) {
    ASSERT_EQ(::lchown((home + name).c_str(), 65534, 65534), 0) << name;
  }
  const struct {
    std::string path;
    bool refused;
  } cases[] = {
      {home + "/absolute/OUT.MSG", true},  // nobody's link to "/", root's
      {home + "/relative/OUT.MSG", true},  // on through "..", root's folder
      {home + "/OUT.MSG", true},           // the link at the end
      {home + "/../root-only/OUT.MSG", true},
      {home + "/roots/OUT.MSG", true},  // nobody's folder into root's
      {home + "/to-own/OUT.MSG", false},
      {home + "/own/OUT.MSG", false},
      {home + "/ROOTS.MSG", false},  // root's own file at the end
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    Walk walk(c.path);
    if (c.refused) {
      EXPECT_EQ(walk.status.code(), StatusCode::kRefused) << walk.status.Reason();
      EXPECT_EQ(walk.path.dir_fd, -1);
    } else {
      EXPECT_TRUE(walk.status.ok()) << walk.status.Reason();
    }
  }
}

}  // namespace
}  // namespace klov
