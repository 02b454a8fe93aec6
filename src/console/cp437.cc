#include "console/cp437.h"

#include <algorithm>
#include <array>

#include "base/utf8.h"

namespace klov {
namespace {

// One glyph per byte, 16 to a row; 0x00 shows as a space, 0xFF as a no-break space.
constexpr std::string_view kGlyphs[256] = {
    " ", "☺", "☻",  "♥", "♦", "♣", "♠", "•", "◘", "○", "◙", "♂", "♀",  "♪", "♫", "☼",       // 0x00
    "►", "◄", "↕",  "‼", "¶", "§", "▬", "↨", "↑", "↓", "→", "←", "∟",  "↔", "▲", "▼",       // 0x10
    " ", "!", "\"", "#", "$", "%", "&", "'", "(", ")", "*", "+", ",",  "-", ".", "/",       // 0x20
    "0", "1", "2",  "3", "4", "5", "6", "7", "8", "9", ":", ";", "<",  "=", ">", "?",       // 0x30
    "@", "A", "B",  "C", "D", "E", "F", "G", "H", "I", "J", "K", "L",  "M", "N", "O",       // 0x40
    "P", "Q", "R",  "S", "T", "U", "V", "W", "X", "Y", "Z", "[", "\\", "]", "^", "_",       // 0x50
    "`", "a", "b",  "c", "d", "e", "f", "g", "h", "i", "j", "k", "l",  "m", "n", "o",       // 0x60
    "p", "q", "r",  "s", "t", "u", "v", "w", "x", "y", "z", "{", "|",  "}", "~", "⌂",       // 0x70
    "Ç", "ü", "é",  "â", "ä", "à", "å", "ç", "ê", "ë", "è", "ï", "î",  "ì", "Ä", "Å",       // 0x80
    "É", "æ", "Æ",  "ô", "ö", "ò", "û", "ù", "ÿ", "Ö", "Ü", "¢", "£",  "¥", "₧", "ƒ",       // 0x90
    "á", "í", "ó",  "ú", "ñ", "Ñ", "ª", "º", "¿", "⌐", "¬", "½", "¼",  "¡", "«", "»",       // 0xA0
    "░", "▒", "▓",  "│", "┤", "╡", "╢", "╖", "╕", "╣", "║", "╗", "╝",  "╜", "╛", "┐",       // 0xB0
    "└", "┴", "┬",  "├", "─", "┼", "╞", "╟", "╚", "╔", "╩", "╦", "╠",  "═", "╬", "╧",       // 0xC0
    "╨", "╤", "╥",  "╙", "╘", "╒", "╓", "╫", "╪", "┘", "┌", "█", "▄",  "▌", "▐", "▀",       // 0xD0
    "α", "ß", "Γ",  "π", "Σ", "σ", "µ", "τ", "Φ", "Θ", "Ω", "δ", "∞",  "φ", "ε", "∩",       // 0xE0
    "≡", "±", "≥",  "≤", "⌠", "⌡", "÷", "≈", "°", "∙", "·", "√", "ⁿ",  "²", "■", "\u00A0",  // 0xF0
};

}  // namespace

std::string_view Cp437Glyph(uint8_t byte) { return kGlyphs[byte]; }

bool Cp437ByteOf(uint32_t code_point, uint8_t* byte) {
  static const GlyphBytes table(Cp437Glyph);
  return table.ByteOf(code_point, byte);
}

GlyphBytes::GlyphBytes(std::string_view (*glyph)(uint8_t byte)) {
  for (int b = 1; b <= 255; ++b) {
    std::size_t pos = 0;
    uint32_t code_point = 0;
    NextUtf8(glyph(static_cast<uint8_t>(b)), &pos, &code_point);
    entries_[b - 1] = {code_point, static_cast<uint8_t>(b)};
  }
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return a.code_point < b.code_point; });
}

bool GlyphBytes::ByteOf(uint32_t code_point, uint8_t* byte) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), code_point,
                             [](const Entry& g, uint32_t v) { return g.code_point < v; });
  if (it == entries_.end() || it->code_point != code_point) return false;
  *byte = it->byte;
  return true;
}

}  // namespace klov
