#include "console/dos_path.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "support/temp_dir.h"
#include "support/unprivileged.h"

namespace klov {
namespace {

TEST(DosPathTest, FileNameOf) {
  struct Case {
    std::string path;
    const char* name;
  };
  const Case cases[] = {
      {"C:\\FD\\HIST.DAT", "HIST.DAT"},
      {"HIST.DAT", "HIST.DAT"},
      {"C:\\FD\\", ""},
      {"C:", ""},
      {"C:FILE.TXT", "FILE.TXT"},
      {"\\BBS\\VERYLONGNAME.TEXT", "VERYLONG.TEX"},
      {"\\BBS\\A.B.C", "A.B.C"},
      {"\\BBS\\A.BCDE", "A.BCD"},
      {"\\BBS\\.CFG", ".CFG"},
      {"\\BBS\\NAME.", "NAME."},
      {"\\BBS.DIR\\GEN", "GEN"},
      {"C:/BBS/GEN.TPL", "GEN.TPL"},  // "/" separates directories here
      {"/bbs/fd/", ""},
      {"", ""},
      // A long path is split whole: the name after a long folder is found.
      {std::string(70, 'd') + "/" + std::string(19, 'n'), "nnnnnnnn"},
      {std::string(78, 'd') + "/" + "NAME.TXT", "NAME.TXT"},
      {std::string(4000, 'd') + "/" + "NAME.TXT", "NAME.TXT"},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
}

TEST(DosPathTest, FileExistsOpensRegularFilesForReading) {
  namespace fs = std::filesystem;
  testing_support::TempDir temp;
  fs::path dir = temp.Path();
  fs::permissions(dir, fs::perms::all);
  std::string writable = (dir / "W.TXT").string();
  std::string read_only = (dir / "R.TXT").string();
  std::ofstream(writable) << "keep";
  std::ofstream(read_only) << "keep";
  fs::permissions(writable, fs::perms::all);
  fs::permissions(read_only,
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  EXPECT_TRUE(FileExists(writable));
  EXPECT_EQ(fs::file_size(writable), 4u);  // opened and closed, not changed
  EXPECT_FALSE(FileExists((dir / "MISSING.TXT").string()));
  EXPECT_FALSE(fs::exists(dir / "MISSING.TXT"));  // and not created
  EXPECT_FALSE(FileExists(dir.string()));
  EXPECT_TRUE(FileExists(""));
  // A FIFO without a writer counts as absent, and the test does not wait for one.
  const std::string fifo = (dir / "F.HIS").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  EXPECT_FALSE(FileExists(fifo));
  EXPECT_FALSE(FileExists("/dev/null"));
  // Root may read anything: the read-only case is seen by an unprivileged process, for
  // which a file it may only read is there, and one it may not read is not.
  EXPECT_TRUE(testing_support::RunUnprivileged([&] { return FileExists(writable); }));
  EXPECT_TRUE(testing_support::RunUnprivileged([&] { return FileExists(read_only); }));
  fs::permissions(read_only, fs::perms::owner_read);
  EXPECT_FALSE(testing_support::RunUnprivileged([&] { return FileExists(read_only); }));
}

}  // namespace
}  // namespace klov
