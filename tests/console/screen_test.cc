#include "console/screen.h"

#include <string>

#include <gtest/gtest.h>

#include "support/screen_capture.h"

namespace klov {
namespace {

using testing_support::AttributeAt;
using testing_support::Rendered;
using testing_support::RowText;
using testing_support::StartScreen;

void Put(const std::string& bytes) {
  for (char c : bytes) WriteConsoleChar(static_cast<uint8_t>(c));
}

TEST(ScreenTest, ControlBytes) {
  StartScreen();
  Put("ab\a");
  EXPECT_EQ(TheScreen.column, 3);  // the bell shows nothing and does not move
  Put("\b\b\bX");
  EXPECT_EQ(RowText(1), "Xb");  // backspace stops at column 1 and erases nothing
  Put("\ncd");
  EXPECT_EQ(TheScreen.row, 2);
  EXPECT_EQ(RowText(2), " cd");  // a line feed keeps the column
  Put("\rZ");
  EXPECT_EQ(RowText(2), "Zcd");
  Put("\t\x1a");
  EXPECT_EQ(RowText(2), "Z\t\x1a");  // other control bytes are shown as glyphs
  EXPECT_EQ(Rendered(), "");         // plain mode writes nothing until rows are done
}

TEST(ScreenTest, WrapsAfterColumn80AndSkipsARow) {
  StartScreen();
  Put(std::string(80, 'x'));
  EXPECT_EQ(TheScreen.row, 2);
  EXPECT_EQ(TheScreen.column, 1);
  Put("\r\n");
  EXPECT_EQ(TheScreen.row, 3);  // the row right after the text is skipped
  EXPECT_EQ(RowText(2), "");
}

TEST(ScreenTest, ScrollsWithTheNewLineInTheCurrentAttribute) {
  StartScreen();
  Put("top");
  MoveCursor(1, 25);
  Put("last");
  TextAttribute = 0x1E;
  Put("\r\n");
  EXPECT_EQ(TheScreen.row, 25);
  EXPECT_EQ(RowText(24), "last");
  EXPECT_EQ(RowText(25), "");
  EXPECT_EQ(AttributeAt(1, 25), 0x1E);
  EXPECT_EQ(AttributeAt(80, 25), 0x1E);
  EXPECT_EQ(AttributeAt(1, 24), StartupAttribute);
  EXPECT_EQ(Rendered(), "top\n");  // the row that scrolled off is written at once
}

TEST(ScreenTest, MovesOffTheScreenAreIgnored) {
  StartScreen();
  MoveCursor(10, 5);
  for (auto [column, row] : {std::pair{0, 5}, {81, 5}, {10, 0}, {10, 26}}) {
    MoveCursor(static_cast<uint8_t>(column), static_cast<uint8_t>(row));
    EXPECT_EQ(TheScreen.column, 10);
    EXPECT_EQ(CursorRow(), 5);
  }
  MoveCursor(80, 25);
  EXPECT_EQ(TheScreen.column, 80);
  EXPECT_EQ(CursorRow(), 25);
}

TEST(ScreenTest, ForegroundAndBackground) {
  StartScreen();
  TextAttribute = 0x07;
  SetBackground(9);
  EXPECT_EQ(TextAttribute, 0x17);
  SetForeground(20);
  EXPECT_EQ(TextAttribute, 0x94);  // foreground 4, background 1, blink on
  SetForeground(14);
  EXPECT_EQ(TextAttribute, 0x1E);  // blink cleared
}

TEST(ScreenTest, PlainFlushWritesRowsInUtf8) {
  StartScreen();
  Put("a\x01\xFF\xFA   \r\n\r\n");  // trailing blanks go; 0xFF is a no-break space
  Put("\xC4\xB3");
  FlushScreen();
  EXPECT_EQ(Rendered(), "a\u263A\u00A0\u00B7\n\n\u2500\u2502\n");

  StartScreen();
  Put("one\r\n");  // the cursor's row is blank: it is not written
  FlushScreen();
  EXPECT_EQ(Rendered(), "one\n");
}

TEST(ScreenTest, TerminalModeShowsColoursMovesAndLineEnds) {
  StartScreen(/*terminal=*/true);
  TextAttribute = 0x4C;
  Put("A");
  TextAttribute = StartupAttribute;
  Put("B\a");
  MoveCursor(1, 3);
  Put(std::string(80, 'x'));
  FlushScreen();
  const std::string& out = Rendered();
  EXPECT_NE(out.find("\x1b[0;91;41mA\x1b[0mB\a"), std::string::npos) << out;
  EXPECT_NE(out.find("\x1b[2B\x1b[2D"), std::string::npos) << out;        // relative moves
  EXPECT_NE(out.find(std::string(80, 'x') + "\r\n"), std::string::npos);  // explicit wrap
}

}  // namespace
}  // namespace klov
