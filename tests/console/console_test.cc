#include "console/console.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "console/screen.h"
#include "support/end_capture.h"
#include "support/screen_capture.h"

namespace klov {
namespace {

using testing_support::AttributeAt;
using testing_support::EndCodeOf;
using testing_support::RowText;
using testing_support::StartScreen;

TEST(ConsoleTest, ColourCodes) {
  struct Case {
    const char* text;
    const char* shown;
    std::vector<uint8_t> attributes;  // of the shown characters
  };
  const Case cases[] = {
      {"`4C", "", {}},
      {"AB`1ECD", "ABCD", {0x07, 0x07, 0x1E, 0x1E}},
      {"`4c", "`4c", {0x07, 0x07, 0x07}},
      {"`G1", "`G1", {0x07, 0x07, 0x07}},
      {"`", "`", {0x07}},
      {"x`4", "x`4", {0x07, 0x07, 0x07}},
      {"``0Ab", "`b", {0x07, 0x0A}},
      {"`9Ez`08y", "zy", {0x9E, 0x08}},
  };
  for (const Case& c : cases) {
    StartScreen();
    TextAttribute = 0x07;
    WriteCoded(c.text);
    EXPECT_EQ(RowText(1), c.shown) << c.text;
    for (std::size_t i = 0; i < c.attributes.size(); ++i) {
      EXPECT_EQ(AttributeAt(static_cast<int>(i) + 1, 1), c.attributes[i]) << c.text << " " << i;
    }
    EXPECT_EQ(TextAttribute, 0x07) << c.text;  // restored after every write
  }
}

TEST(ConsoleTest, LineEndsAndTheirCut) {
  StartScreen();
  WriteLnCoded("");
  EXPECT_EQ(TheScreen.row, 2);
  WriteLnCoded("abc`");
  EXPECT_EQ(RowText(2), "abc`");
  EXPECT_EQ(TheScreen.row, 3);

  StartScreen();
  WriteLnCoded(Text(std::string(254, 'x')));  // only the carriage return fits
  EXPECT_EQ(TheScreen.row, 4);
  EXPECT_EQ(TheScreen.column, 1);
  StartScreen();
  WriteLnCoded(Text(std::string(255, 'x')));  // no line end at all
  EXPECT_EQ(TheScreen.row, 4);
  EXPECT_EQ(TheScreen.column, 256 - 240);
}

TEST(ConsoleTest, LineEndScrollsInTheTextsLastColour) {
  StartScreen();
  MoveCursor(1, 25);
  WriteLnCoded("last`08");
  EXPECT_EQ(RowText(24), "last");
  EXPECT_EQ(AttributeAt(1, 25), 0x08);
  EXPECT_EQ(TextAttribute, StartupAttribute);
}

TEST(ConsoleTest, WriteAtAndCentred) {
  StartScreen();
  WriteAt(3, 5, 20, 9, "`4C");
  EXPECT_EQ(RowText(3), "    `4C");  // codes are not interpreted
  EXPECT_EQ(AttributeAt(5, 3), 0x94);
  EXPECT_EQ(TextAttribute, StartupAttribute);

  struct Case {
    std::string text;
    int first_column;
  };
  const Case cases[] = {{"C:\\BBS\\GEN.TPL", 33}, {"abcde", 38}, {std::string(79, 'y'), 1}};
  for (const Case& c : cases) {
    StartScreen();
    WriteCentred(5, 11, 4, Text(c.text));
    EXPECT_EQ(RowText(5), std::string(static_cast<std::size_t>(c.first_column) - 1, ' ') + c.text);
    EXPECT_EQ(AttributeAt(c.first_column, 5), 0x4B);
  }

  StartScreen();
  WriteCentred(7, 11, 4, "");
  EXPECT_EQ(TheScreen.column, 40);
  EXPECT_EQ(CursorRow(), 7);
  MoveCursor(3, 2);
  WriteCentred(9, 11, 4, Text(std::string(80, 'z')));  // no column: written at the cursor
  EXPECT_EQ(RowText(2), "  " + std::string(78, 'z'));
}

TEST(ConsoleTest, BreakIsActedOnAtTheEndOfAWrite) {
  StartScreen();
  SetBreakPending(true);
  int code = EndCodeOf([] { WriteCoded("abc"); });
  EXPECT_EQ(code, 255);
  EXPECT_EQ(RowText(1), "abc^C");
  EXPECT_EQ(TheScreen.row, 2);
  EXPECT_FALSE(BreakPending());
}

}  // namespace
}  // namespace klov
