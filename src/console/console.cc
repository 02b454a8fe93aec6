#include "console/console.h"

#include "console/screen.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace klov {

namespace {

// The value 0 to 15 of an upper-case hex digit, or -1.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The end of every console write: a terminal shows it at once, and a pending break is
// acted on here.
void EndOfWrite() {
  if (TheScreen.terminal) FlushStandardOutput();
  CheckBreak();
}

}  // namespace

bool IsColourCodeAt(std::string_view text, std::size_t i) {
  return i + 2 < text.size() && text[i] == '`' && HexDigit(text[i + 1]) >= 0 &&
         HexDigit(text[i + 2]) >= 0;
}

uint8_t ColourCodeValue(std::string_view text, std::size_t i) {
  return static_cast<uint8_t>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
}

void ApplyColourCode(std::string_view text, std::size_t* position) {
  TextAttribute = ColourCodeValue(text, *position);
  *position += 2;
}

void WriteCoded(std::string_view text) {
  uint8_t saved = TextAttribute;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (IsColourCodeAt(text, i)) {
      ApplyColourCode(text, &i);
    } else {
      WriteConsoleChar(static_cast<uint8_t>(text[i]));
    }
  }
  TextAttribute = saved;
  EndOfWrite();
}

void WriteLnCoded(std::string_view text) {
  if (text.size() > CodedText::kCapacity) {
    MessageText line = text;
    line += "\r\n";
    WriteCoded(line);
    return;
  }
  CodedText line = text;
  line += "\r\n";
  WriteCoded(line);
}

void WriteAt(uint8_t row, uint8_t column, uint8_t foreground, uint8_t background,
             std::string_view text) {
  uint8_t saved = TextAttribute;
  MoveCursor(column, row);
  SetBackground(background);
  SetForeground(foreground);
  for (char c : text) WriteConsoleChar(static_cast<uint8_t>(c));
  TextAttribute = saved;
  EndOfWrite();
}

void WriteCentred(uint8_t row, uint8_t foreground, uint8_t background, std::string_view text) {
  int column = 40 - static_cast<int>(text.size() / 2);
  // A column of 0 or below is no column at all: MoveCursor ignores 0, and so it ignores
  // every value that does not fit its 8 bits the same way.
  WriteAt(row, column > 0 ? static_cast<uint8_t>(column) : 0, foreground, background, text);
}

void CheckBreak() {
  if (!BreakPending()) return;
  SetBreakPending(false);
  for (char c : {'^', 'C', '\r', '\n'}) WriteConsoleChar(static_cast<uint8_t>(c));
  EndProcess(kExitInterrupted);
}

}  // namespace klov
