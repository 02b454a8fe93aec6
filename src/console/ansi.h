// The ANSI/VT form of a console attribute: the one SGR sequence that both the console's
// terminal rendering and the bulletin viewer send for a PC colour attribute, so that the
// two programs show the sixteen colours and blink alike.
#ifndef KLOV_CONSOLE_ANSI_H_
#define KLOV_CONSOLE_ANSI_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace klov {

// Room for the longest sequence, "\x1b[0;5;97;47m".
constexpr std::size_t kAnsiAttributeCapacity = 16;

// PC colour numbers in ANSI order (PC 1 is blue, ANSI 1 red). The swap of red and blue, and
// of brown and cyan, is its own inverse: the same table turns ANSI colours into PC ones.
constexpr uint8_t kAnsiOfPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Writes the SGR sequence of the attribute into out (kAnsiAttributeCapacity bytes) and
// returns it as a view of out. 0x07 gives "\x1b[0m", the terminal's own default colours;
// any other attribute "\x1b[0;" [5;] foreground ";" background "m": PC foreground 0-7 as
// 30-37, 8-15 as 90-97, background 0 as 49 (default), 1-7 as 41-47, blink as 5. With ice
// (iCE colours), a set top bit is a bright background instead of blink: 100-107.
std::string_view AnsiAttribute(uint8_t attribute, char* out, bool ice = false);

}  // namespace klov

#endif  // KLOV_CONSOLE_ANSI_H_
