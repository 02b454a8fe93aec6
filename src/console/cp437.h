// Code page 437 as the PC screen shows it, in UTF-8: the control bytes as their glyphs
// (0x01 is a smiling face, 0x7F a house), 0x00 as a space and 0xFF as a no-break space.
#ifndef KLOV_CONSOLE_CP437_H_
#define KLOV_CONSOLE_CP437_H_

#include <cstdint>
#include <string_view>

namespace klov {

// The UTF-8 bytes of the glyph of a CP437 byte.
std::string_view Cp437Glyph(uint8_t byte);

// The byte 0x01 to 0xFF whose glyph is the code point; false when there is none. 0x00 is
// never the answer: its glyph is the space of 0x20.
bool Cp437ByteOf(uint32_t code_point, uint8_t* byte);

}  // namespace klov

#endif  // KLOV_CONSOLE_CP437_H_
