// The console device: a model of an 80-column PC text screen (cells of glyph and
// attribute, one cursor) that every console operation acts on, and its rendering to
// standard output: live ANSI/VT output on a terminal, plain UTF-8 rows otherwise.
#ifndef KLOV_CONSOLE_SCREEN_H_
#define KLOV_CONSOLE_SCREEN_H_

#include <cstddef>
#include <cstdint>

namespace klov {

constexpr int kScreenColumns = 80;
constexpr int kMinScreenRows = 25;
constexpr int kMaxScreenRows = 255;

// The attribute of a blank screen, and the console's attribute between any two writes.
constexpr uint8_t StartupAttribute = 0x07;

// The console's current attribute: foreground in bits 0-3, background 4-6, blink 7.
extern uint8_t TextAttribute;

struct ScreenCell {
  uint8_t glyph;
  uint8_t attribute;
};

// Where the rendered bytes go.
using ScreenSink = void (*)(const char* bytes, std::size_t count);

struct Screen {
  int rows = kMinScreenRows;
  bool terminal = false;  // live ANSI output, else plain rows
  int column = 1;         // cursor, from 1
  int row = 1;
  ScreenSink sink = nullptr;
  uint8_t shown_attribute = StartupAttribute;  // terminal mode: the colours last sent
  ScreenCell cells[kMaxScreenRows][kScreenColumns];
};

extern Screen TheScreen;

// Blanks the screen's rows (spaces in StartupAttribute), puts the cursor at 1,1 and sets
// TextAttribute to StartupAttribute. Rows are clamped to 25..255.
void InitScreen(bool terminal, int rows, ScreenSink sink);
// The end of the run: plain mode writes the rows from the top to the row above the cursor,
// and the cursor's row when it is not blank; terminal mode restores the terminal's colours.
void FlushScreen();

// ConsoleDevice operations.
void WriteConsoleChar(uint8_t byte);
// Ignored when the column or the row lies off the screen.
void MoveCursor(uint8_t column, uint8_t row);
uint8_t CursorRow();
void SetForeground(uint8_t colour);
void SetBackground(uint8_t colour);

}  // namespace klov

#endif  // KLOV_CONSOLE_SCREEN_H_
