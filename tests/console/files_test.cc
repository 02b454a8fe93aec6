#include "console/files.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "console/screen.h"
#include "support/end_capture.h"
#include "support/screen_capture.h"
#include "support/unprivileged.h"

namespace klov {
namespace {

using testing_support::AttributeAt;
using testing_support::EndCodeOf;
using testing_support::RowText;
using testing_support::StartScreen;

TEST(FilesTest, FileNameOf) {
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
      // Only the first 79 characters are split: the name is cut off after them.
      {std::string(70, 'd') + "/" + std::string(19, 'n'), "nnnnnnnn"},
      {std::string(78, 'd') + "/" + "NAME.TXT", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FileNameOf(c.path), c.name) << c.path;
}

TEST(FilesTest, FileExistsOpensForReadingAndWriting) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(::testing::TempDir()) / "klov_files_test";
  fs::remove_all(dir);
  fs::create_directories(dir);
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
  // Root may write anything: the read-only case is seen by an unprivileged process.
  EXPECT_TRUE(testing_support::RunUnprivileged([&] { return FileExists(writable); }));
  EXPECT_FALSE(testing_support::RunUnprivileged([&] { return FileExists(read_only); }));
  fs::remove_all(dir);
}

TEST(FilesTest, NoErrorBoxForAZeroResult) {
  StartScreen();
  EXPECT_EQ(EndCodeOf([] { FileAccessError(0, "x"); }), -1);
  EXPECT_EQ(TheScreen.row, 1);
  EXPECT_EQ(RowText(1), "");
}

// The box's six lines from the given first row, and the path on its fifth line.
void ExpectBoxAt(int first) {
  const std::string h(43, '\xC4');
  const std::string blanks(17, ' ');
  EXPECT_EQ(RowText(first), blanks + "\xDA" + h + "\xBF");
  EXPECT_EQ(RowText(first + 1), blanks + "\xB3            File Access Error!             \xB3");
  EXPECT_EQ(RowText(first + 2), blanks + "\xB3" + std::string(43, ' ') + "\xB3");
  EXPECT_EQ(RowText(first + 3), blanks + "\xB3           Unable to Read From:            \xB3");
  EXPECT_EQ(RowText(first + 4), blanks + "\xB3" + std::string(14, ' ') + "C:\\BBS\\GEN.TPL" +
                                    std::string(15, ' ') + "\xB3");
  EXPECT_EQ(RowText(first + 5), blanks + "\xC0" + h + "\xD9");

  struct Cell {
    int column, row_offset;
    uint8_t attribute;
  };
  const Cell cells[] = {
      {1, 0, 0x07},  {18, 0, 0x4C}, {61, 0, 0x4C}, {62, 0, 0x40}, {19, 1, 0x4C}, {31, 1, 0x4F},
      {61, 1, 0x4F}, {62, 1, 0x40}, {31, 3, 0x4E}, {19, 4, 0x4C}, {33, 4, 0x4B}, {46, 4, 0x4B},
      {47, 4, 0x4C}, {62, 4, 0x40}, {18, 5, 0x4C}, {19, 5, 0x40}, {62, 5, 0x40},
  };
  for (const Cell& c : cells) {
    EXPECT_EQ(AttributeAt(c.column, first + c.row_offset), c.attribute)
        << "column " << c.column << " row " << first + c.row_offset;
  }
}

TEST(FilesTest, ErrorBoxShowsThePathAndEndsWithCode1) {
  StartScreen();
  EXPECT_EQ(EndCodeOf([] { FileAccessError(2, "c:\\bbs\\gen.tpl"); }), 1);
  EXPECT_EQ(RowText(1), "");  // two bells and a line end
  ExpectBoxAt(2);
  EXPECT_EQ(TheScreen.row, 9);
  EXPECT_EQ(TextAttribute, StartupAttribute);
}

TEST(FilesTest, ErrorBoxOnTheLastRowScrolls) {
  StartScreen();
  MoveCursor(1, 25);
  EXPECT_EQ(EndCodeOf([] { FileAccessError(5, "c:\\bbs\\gen.tpl"); }), 1);
  ExpectBoxAt(18);  // every line end scrolled; the path still stands on line 5
  EXPECT_EQ(TheScreen.row, 25);
}

}  // namespace
}  // namespace klov
