/*
 * Parses the two option values into a TextCharsets and converts texts by it. Escapes are decoded
 * first, so the UTF-8 test sees the bytes they stand for, and that test picks one source charset
 * for the whole text. Either conversion goes through code points and gives one byte for each, so
 * room counts output bytes.
 */
#include "import/charset.h"

#include "base/text.h"
#include "base/utf8.h"

namespace klov {

namespace {

// The byte of the code page whose glyph the code point is: printable ASCII as itself, '?'
// for one that the code page lacks.
char ByteOf(Charset code_page, uint32_t code_point) {
  if (code_point >= 0x20 && code_point < 0x7F) return static_cast<char>(code_point);
  uint8_t byte = 0;
  return CodePageByteOf(code_page, code_point, &byte) ? static_cast<char>(byte) : '?';
}

}  // namespace

bool ParseBulletinCharset(std::string_view name, TextCharsets* charsets) {
  Charset charset = Charset::kCp437;
  if (name == "keep") {
    charsets->keep_bytes = true;
    return true;
  }
  // Parsed into a local, so a refused name leaves the settings as they were.
  if (!ParseCharset(name, &charset) || !IsBulletinCodePage(charset)) return false;
  charsets->keep_bytes = false;
  charsets->code_page = charset;
  return true;
}

bool ParseLegacyCharset(std::string_view name, TextCharsets* charsets) {
  if (!ParseCharset(name, &charsets->legacy)) return false;
  charsets->has_legacy = true;
  return true;
}

std::string ImportCharset(std::string_view raw, const TextCharsets& charsets, std::size_t room) {
  std::string bytes;
  bytes.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    // Both digits must be there: \x41 gives 4 * 16 + 1 = 65, while a cut \x4 stays as text.
    if (c == '\\' && i + 3 < raw.size() && raw[i + 1] == 'x' && HexDigitValue(raw[i + 2]) >= 0 &&
        HexDigitValue(raw[i + 3]) >= 0) {
      c = static_cast<char>(HexDigitValue(raw[i + 2]) * 16 + HexDigitValue(raw[i + 3]));
      i += 3;
    }
    // Tested after the decoding, so \x00 ends the text as well.
    if (c == '\0') break;
    bytes += c;
  }
  if (charsets.keep_bytes) return bytes.substr(0, room);

  // Strict test first: one stray byte anywhere makes the whole text a legacy one.
  std::size_t end = bytes.size();
  bool legacy = false;
  for (std::size_t pos = 0; pos < bytes.size();) {
    uint32_t cp;
    Utf8 state = NextUtf8(bytes, &pos, &cp);
    if (state == Utf8::kInvalid) {
      legacy = true;
      break;
    }
    if (state == Utf8::kIncompleteEnd) {
      // The conversion below stops here, so the cut sequence does not even leave a '?'.
      end = pos;
      break;
    }
  }
  std::string text;
  if (legacy) {
    if (!charsets.has_legacy) return bytes.substr(0, room);
    for (std::size_t i = 0; i < bytes.size() && text.size() < room; ++i) {
      uint32_t cp = 0;
      const bool assigned = CharsetCodePoint(charsets.legacy, static_cast<uint8_t>(bytes[i]), &cp);
      text += assigned ? ByteOf(charsets.code_page, cp) : '?';
    }
    return text;
  }
  std::string_view valid(bytes.data(), end);
  // The test above met no invalid sequence before end, so the state is not looked at again.
  for (std::size_t pos = 0; pos < valid.size() && text.size() < room;) {
    uint32_t cp = 0;
    NextUtf8(valid, &pos, &cp);
    text += ByteOf(charsets.code_page, cp);
  }
  return text;
}

}  // namespace klov
