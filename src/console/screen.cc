#include "console/screen.h"

#include <cstring>

#include "console/ansi.h"
#include "console/cp437.h"

namespace klov {

uint8_t TextAttribute = StartupAttribute;
Screen TheScreen;

namespace {

constexpr uint8_t kBlank = ' ';

void Emit(const char* bytes, std::size_t count) {
  if (TheScreen.sink != nullptr && count > 0) TheScreen.sink(bytes, count);
}

void Emit(const char* text) { Emit(text, std::strlen(text)); }

// Writes "ESC [ n <final>" for a relative cursor move of n > 0.
void EmitMove(int n, char final_byte) {
  if (n <= 0) return;
  char sequence[16];
  int length = 0;
  sequence[length++] = '\x1b';
  sequence[length++] = '[';
  char digits[8];
  int count = 0;
  for (; n > 0; n /= 10) digits[count++] = static_cast<char>('0' + n % 10);
  while (count > 0) sequence[length++] = digits[--count];
  sequence[length++] = final_byte;
  Emit(sequence, static_cast<std::size_t>(length));
}

// Sends the SGR sequence of an attribute when it differs from the colours last sent.
// Light grey on black is shown in the terminal's own default colours.
void EmitAttribute(uint8_t attribute) {
  if (attribute == TheScreen.shown_attribute) return;
  TheScreen.shown_attribute = attribute;
  char buffer[kAnsiAttributeCapacity];
  std::string_view sequence = AnsiAttribute(attribute, buffer);
  Emit(sequence.data(), sequence.size());
}

bool RowIsBlank(int row) {
  for (const ScreenCell& cell : TheScreen.cells[row - 1]) {
    if (cell.glyph != kBlank && cell.glyph != 0) return false;
  }
  return true;
}

// Plain mode: one row as UTF-8 glyphs, trailing blanks removed, then a newline.
void EmitRow(int row) {
  const ScreenCell* cells = TheScreen.cells[row - 1];
  int last = kScreenColumns;
  while (last > 0 && (cells[last - 1].glyph == kBlank || cells[last - 1].glyph == 0)) --last;
  char line[kScreenColumns * 3 + 1];
  std::size_t length = 0;
  for (int column = 0; column < last; ++column) {
    std::string_view glyph = Cp437Glyph(cells[column].glyph);
    std::memcpy(line + length, glyph.data(), glyph.size());
    length += glyph.size();
  }
  line[length++] = '\n';
  Emit(line, length);
}

void BlankRow(int row, uint8_t attribute) {
  for (ScreenCell& cell : TheScreen.cells[row - 1]) cell = ScreenCell{kBlank, attribute};
}

// Moves the cursor one row down in its column, scrolling on the last row; the new last row
// is blank in the current attribute. In terminal mode the line end is sent as well.
void LineFeed() {
  Screen& s = TheScreen;
  if (s.row < s.rows) {
    ++s.row;
  } else {
    if (!s.terminal) EmitRow(1);
    std::memmove(s.cells[0], s.cells[1], sizeof(s.cells[0]) * static_cast<std::size_t>(s.rows - 1));
    BlankRow(s.rows, TextAttribute);
  }
  if (s.terminal) {
    EmitAttribute(TextAttribute);  // the terminal fills a new line in the current colours
    Emit("\n");                    // the terminal returns to column 1 as well
    EmitMove(s.column - 1, 'C');
  }
}

}  // namespace

void InitScreen(bool terminal, int rows, ScreenSink sink) {
  Screen& s = TheScreen;
  s.rows = rows < kMinScreenRows ? kMinScreenRows : rows > kMaxScreenRows ? kMaxScreenRows : rows;
  s.terminal = terminal;
  s.sink = sink;
  s.column = 1;
  s.row = 1;
  s.shown_attribute = StartupAttribute;
  for (int row = 1; row <= s.rows; ++row) BlankRow(row, StartupAttribute);
  TextAttribute = StartupAttribute;
}

void FlushScreen() {
  Screen& s = TheScreen;
  if (s.terminal) {
    EmitAttribute(StartupAttribute);
    return;
  }
  for (int row = 1; row < s.row; ++row) EmitRow(row);
  if (!RowIsBlank(s.row)) EmitRow(s.row);
  // Written once: the rows stay on the model but are not sent again.
  for (int row = 1; row <= s.rows; ++row) BlankRow(row, StartupAttribute);
  s.row = 1;
  s.column = 1;
}

void WriteConsoleChar(uint8_t byte) {
  Screen& s = TheScreen;
  switch (byte) {
    case 7:
      if (s.terminal) Emit("\a");
      return;
    case 8:
      if (s.column > 1) {
        --s.column;
        if (s.terminal) Emit("\b");
      }
      return;
    case 10:
      LineFeed();
      return;
    case 13:
      s.column = 1;
      if (s.terminal) Emit("\r");
      return;
    default:
      break;
  }
  s.cells[s.row - 1][s.column - 1] = ScreenCell{byte, TextAttribute};
  if (s.terminal) {
    EmitAttribute(TextAttribute);
    std::string_view glyph = Cp437Glyph(byte);
    Emit(glyph.data(), glyph.size());
  }
  if (s.column < kScreenColumns) {
    ++s.column;
    return;
  }
  // After the last column: column 1 of the next row. A wider terminal gets the line end
  // explicitly, so that it shows the same rows.
  s.column = 1;
  if (s.terminal) Emit("\r");
  LineFeed();
}

void MoveCursor(uint8_t column, uint8_t row) {
  Screen& s = TheScreen;
  if (column == 0 || column > kScreenColumns || row == 0 || row > s.rows) return;
  if (s.terminal) {
    EmitMove(s.row - row, 'A');
    EmitMove(row - s.row, 'B');
    EmitMove(column - s.column, 'C');
    EmitMove(s.column - column, 'D');
  }
  s.column = column;
  s.row = row;
}

uint8_t CursorRow() { return static_cast<uint8_t>(TheScreen.row); }

void SetForeground(uint8_t colour) {
  if (colour <= 15) {
    TextAttribute = static_cast<uint8_t>((TextAttribute & 0x70) | colour);
  } else {
    TextAttribute = static_cast<uint8_t>((TextAttribute & 0x70) | (colour & 0x0F) | 0x80);
  }
}

void SetBackground(uint8_t colour) {
  TextAttribute = static_cast<uint8_t>((TextAttribute & 0x8F) | ((colour & 0x07) << 4));
}

}  // namespace klov
