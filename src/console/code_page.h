// The single-byte charsets of FidoNet texts: the two PC code pages a bulletin is written in
// (437 and 866, each byte shown as its screen glyph) and the charsets a remote's text or a
// nodelist may come in (those two, KOI8-R, Windows-1251 and ISO 8859-1). Every one of them
// is ASCII below 0x80.
#ifndef KLOV_CONSOLE_CODE_PAGE_H_
#define KLOV_CONSOLE_CODE_PAGE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace klov {

enum class Charset : uint8_t { kCp437, kCp866, kKoi8r, kCp1251, kLatin1 };

// "cp437", "cp866", "koi8-r", "cp1251" or "latin1" (as the options name them).
bool ParseCharset(std::string_view name, Charset* charset);
const char* CharsetName(Charset charset);
// A code page a bulletin can be written in: cp437 or cp866.
inline bool IsBulletinCodePage(Charset charset) {
  return charset == Charset::kCp437 || charset == Charset::kCp866;
}

// The UTF-8 bytes of the screen glyph of a byte of a bulletin code page (cp437 or cp866; any
// other charset is taken as cp437). The bytes below 0x80 and the box drawing of 0xB0 to
// 0xDF are the same in both; control bytes show as their glyphs, 0x00 as a space.
std::string_view CodePageGlyph(Charset code_page, uint8_t byte);

// The byte 0x01 to 0xFF of the bulletin code page whose glyph is the code point; false when
// there is none.
bool CodePageByteOf(Charset code_page, uint32_t code_point, uint8_t* byte);

// The character that a byte of a charset stands for: below 0x80 the ASCII code (control
// bytes included), above it the code page's glyph or the charset's character. False for a
// byte the charset leaves unassigned (0x98 of Windows-1251).
bool CharsetCodePoint(Charset charset, uint8_t byte, uint32_t* code_point);

// The name of the code page's font in a SAUCE record: "IBM VGA" or "IBM VGA 866".
std::string_view SauceFontName(Charset code_page);

}  // namespace klov

#endif  // KLOV_CONSOLE_CODE_PAGE_H_
