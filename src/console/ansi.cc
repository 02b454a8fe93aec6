#include "console/ansi.h"

namespace klov {

namespace {

// PC colour numbers in ANSI order: PC 1 is blue, ANSI 1 is red.
constexpr int kAnsiColour[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Light grey on black, shown in the terminal's default colours.
constexpr uint8_t kDefaultAttribute = 0x07;

}  // namespace

std::string_view AnsiAttribute(uint8_t attribute, char* out) {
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
  put("\x1b[0;");
  if ((attribute & 0x80) != 0) put("5;");
  put_number(foreground < 8 ? 30 + kAnsiColour[foreground] : 90 + kAnsiColour[foreground - 8]);
  out[length++] = ';';
  put_number(background == 0 ? 49 : 40 + kAnsiColour[background]);
  out[length++] = 'm';
  return std::string_view(out, length);
}

}  // namespace klov
