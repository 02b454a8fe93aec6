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

// Writes the SGR sequence of the attribute into out (kAnsiAttributeCapacity bytes) and
// returns it as a view of out. 0x07 gives "\x1b[0m", the terminal's own default colours;
// any other attribute "\x1b[0;" [5;] foreground ";" background "m": PC foreground 0-7 as
// 30-37, 8-15 as 90-97, background 0 as 49 (default), 1-7 as 41-47, blink as 5.
std::string_view AnsiAttribute(uint8_t attribute, char* out);

}  // namespace klov

#endif  // KLOV_CONSOLE_ANSI_H_
