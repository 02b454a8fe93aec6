// Text helpers shared by the whole program: numbers to text and back, upper-casing,
// repetition and fitting a value into a column. All are pure functions of their arguments;
// every result that would grow past 255 characters keeps its first 255.
#ifndef KLOV_BASE_TEXT_H_
#define KLOV_BASE_TEXT_H_

#include <cstdint>
#include <string_view>

#include "base/bounded_text.h"

namespace klov {

// The value in decimal: no leading zeros, a '-' in front of a negative value.
// Wide enough for the 64-bit totals; values of 32 bits print as they always did.
BoundedText<20> IntToText(int64_t value);

// IntToText of the unsigned value, with a '0' in front when it has one digit only
// (7 gives "07", 1996 gives "1996").
Text TwoDigits(uint32_t value);

// The value of a hexadecimal digit (either case), or -1.
int HexDigitValue(char c);

// The lenient conversion: the whole text, else (on a failure at position k) its first k - 1
// characters, else 0. Blanks (0x20 only) may lead; one sign; "$" starts hexadecimal digits.
int32_t TextToInt(std::string_view text);

// One attempt of the conversion rule. Returns true and sets *value when every character was
// consumed; otherwise sets *value to 0 and *fail_position to the 1-based position of the first
// character not consumed (length + 1 when the text ended too early).
bool ConvertInteger(std::string_view text, int32_t* value, std::size_t* fail_position);

// 'a' to 'z' become upper case; every other byte stays.
Text UpperText(std::string_view text);

// The text count times, cut to 255 characters; empty for a count of 0 or below.
Text RepeatText(std::string_view text, int count);

// Fits a value into a column of width characters. Fill is 0xFA when dots, else a blank;
// align 'R'/'r' puts the fill right of the value, 'L'/'l' left of it. A longer value is cut
// to width characters; width 0 leaves the value unchanged.
Text FitText(std::string_view value, uint8_t width, char align, bool dots);

}  // namespace klov

#endif  // KLOV_BASE_TEXT_H_
