// Colour-coded console output. Messages carry their colours inline: a grave accent and
// two upper-case hex digits set TextAttribute to the byte they spell. Every writer gives
// back the attribute that was current when it was called.
#ifndef KLOV_CONSOLE_CONSOLE_H_
#define KLOV_CONSOLE_CONSOLE_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bounded_text.h"

namespace klov {

// True when a colour code starts at the 0-based index i: '`' and two digits 0-9, A-F,
// both inside the text. The one code parser of the program (the bulletin viewer uses it).
bool IsColourCodeAt(std::string_view text, std::size_t i);
// The attribute that the valid code at index i spells.
uint8_t ColourCodeValue(std::string_view text, std::size_t i);

// Writes the text at the cursor, acting on its colour codes.
void WriteCoded(std::string_view text);
// The text followed by CR LF. A text of up to 255 characters is cut to 255 as a whole with
// its line end (one of 254 characters gets only the CR, one of 255 no line end); a longer
// one, a message that names a long path, is written whole with its line end, and the screen
// wraps it as it wraps any long line.
void WriteLnCoded(std::string_view text);
// Sets TextAttribute from the code at the 0-based index position and steps position over
// its two digits. Only WriteCoded calls it, with a code it has found valid.
void ApplyColourCode(std::string_view text, std::size_t* position);

// Writes the plain text at (column, row) in the colours (SetBackground, then SetForeground);
// colour codes are not interpreted. The cursor stays after the text.
void WriteAt(uint8_t row, uint8_t column, uint8_t foreground, uint8_t background,
             std::string_view text);
// WriteAt at column 40 - length div 2; a column of 0 or below writes at the cursor.
void WriteCentred(uint8_t row, uint8_t foreground, uint8_t background, std::string_view text);

// Acts on a pending keyboard break: shows "^C" and a line end and ends with exit code 255.
// The console writers call it at their end; long loops call it between steps.
void CheckBreak();

}  // namespace klov

#endif  // KLOV_CONSOLE_CONSOLE_H_
