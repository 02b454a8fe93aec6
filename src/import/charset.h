// The charset step of klov-hist's texts: a remote's text or a nodelist's field, as a mailer
// wrote it, into the bytes of the bulletin's code page. It runs before the text rules of
// import/text.h, which look at those bytes.
#ifndef KLOV_IMPORT_CHARSET_H_
#define KLOV_IMPORT_CHARSET_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "console/code_page.h"

namespace klov {

// --charset and --legacy-charset.
struct TextCharsets {
  bool keep_bytes = false;              // --charset keep: every text's bytes as they are
  Charset code_page = Charset::kCp437;  // --charset cp437|cp866: the bulletin's code page
  bool has_legacy = false;              // --legacy-charset given
  Charset legacy = Charset::kCp437;     // the charset of a text that is not UTF-8
};

// Parses the value of --charset (cp437, cp866 or keep).
bool ParseBulletinCharset(std::string_view name, TextCharsets* charsets);
// Parses the value of --legacy-charset (cp866, koi8-r, cp1251, cp437 or latin1).
bool ParseLegacyCharset(std::string_view name, TextCharsets* charsets);

// Each \xNN (two hexadecimal digits) decoded, once and left to right; the text ends at its
// first NUL. Under keep_bytes that is all. Otherwise a text that is valid UTF-8 becomes the
// code page's bytes: each code point the byte whose screen glyph it is, "?" where there is
// none; an incomplete last sequence (the mailer cut the text there) is dropped. A text that
// is not valid UTF-8 (one stray byte anywhere is enough) is read in the legacy charset and
// turned the same way, or keeps its bytes when no legacy charset is named. At most room
// bytes are returned. Control bytes are left for the text rules, also those that the
// conversion gave as glyph bytes (U+263A becomes 0x01).
std::string ImportCharset(std::string_view raw, const TextCharsets& charsets, std::size_t room);

}  // namespace klov

#endif  // KLOV_IMPORT_CHARSET_H_
