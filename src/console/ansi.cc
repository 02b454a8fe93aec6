#include "console/ansi.h"

namespace klov {

namespace {

// Light grey on black, shown in the terminal's default colours.
constexpr uint8_t kDefaultAttribute = 0x07;

}  // namespace

std::string_view AnsiAttribute(uint8_t attribute, char* out, bool ice) {
  std::size_t length = 0;
  auto put = [&](const char* text) {
    while (*text != '\0') out[length++] = *text++;
  };
  auto put_number = [&](int value) {
    if (value >= 10) out[length++] = static_cast<char>('0' + value / 10);
    out[length++] = static_cast<char>('0' + value % 10);
  };
  if (attribute == kDefaultAttribute) {
    put("\x1b[0m");
    return std::string_view(out, length);
  }
  int foreground = attribute & 0x0F;
  int background = (attribute >> 4) & 0x07;
  const bool top = (attribute & 0x80) != 0;
  put("\x1b[0;");
  if (top && !ice) put("5;");
  put_number(foreground < 8 ? 30 + kAnsiOfPc[foreground] : 90 + kAnsiOfPc[foreground - 8]);
  out[length++] = ';';
  if (top && ice) {
    put("10");
    out[length++] = static_cast<char>('0' + kAnsiOfPc[background]);
  } else {
    put_number(background == 0 ? 49 : 40 + kAnsiOfPc[background]);
  }
  out[length++] = 'm';
  return std::string_view(out, length);
}

}  // namespace klov
