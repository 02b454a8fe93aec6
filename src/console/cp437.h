// Code page 437 as the PC screen shows it, in UTF-8: the control bytes as their glyphs
// (0x01 is a smiling face, 0x7F a house), 0x00 as a space and 0xFF as a no-break space.
#ifndef KLOV_CONSOLE_CP437_H_
#define KLOV_CONSOLE_CP437_H_

#include <array>
#include <cstdint>
#include <string_view>

namespace klov {

// The UTF-8 bytes of the glyph of a CP437 byte.
std::string_view Cp437Glyph(uint8_t byte);

// The byte 0x01 to 0xFF whose glyph is the code point; false when there is none. 0x00 is
// never the answer: its glyph is the space of 0x20.
bool Cp437ByteOf(uint32_t code_point, uint8_t* byte);

// The bytes 0x01 to 0xFF of a code page in the order of their glyphs' code points (glyph
// gives each byte's glyph in UTF-8), for the way from a code point back to its byte.
class GlyphBytes {
 public:
  explicit GlyphBytes(std::string_view (*glyph)(uint8_t byte));
  // The byte whose glyph is the code point; false when there is none.
  bool ByteOf(uint32_t code_point, uint8_t* byte) const;

 private:
  struct Entry {
    uint32_t code_point;
    uint8_t byte;
  };
  std::array<Entry, 255> entries_;
};

}  // namespace klov

#endif  // KLOV_CONSOLE_CP437_H_
