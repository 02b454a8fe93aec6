// The HTML page: one self-contained page of the rows, inline CSS and no scripts, every
// character a character reference or escaped ASCII.
#include <cstdint>

#include "base/utf8.h"
#include "console/cp437.h"
#include "view/screen.h"

namespace klov {

namespace {

// The standard PC text palette, by colour number.
constexpr const char* kPalette[16] = {
    "#000000", "#0000aa", "#00aa00", "#00aaaa", "#aa0000", "#aa00aa", "#aa5500", "#aaaaaa",
    "#555555", "#5555ff", "#55ff55", "#55ffff", "#ff5555", "#ff55ff", "#ffff55", "#ffffff",
};

void AppendNumber(unsigned value, int base, std::string* out) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = "0123456789ABCDEF"[value % static_cast<unsigned>(base)];
    value /= static_cast<unsigned>(base);
  } while (value > 0);
  while (count > 0) out->push_back(digits[--count]);
}

// Appends an ASCII character, escaped where HTML gives it a meaning.
void AppendHtmlAscii(char c, std::string* out) {
  switch (c) {
    case '&':
      out->append("&amp;");
      break;
    case '<':
      out->append("&lt;");
      break;
    case '>':
      out->append("&gt;");
      break;
    case '"':
      out->append("&quot;");
      break;
    case '\'':
      out->append("&#39;");
      break;
    default:
      out->push_back(c);
  }
}

// Appends a glyph (the UTF-8 of one character): ASCII escaped, anything else as a
// hexadecimal character reference.
void AppendHtmlGlyph(std::string_view glyph, std::string* out) {
  uint32_t code_point = 0;
  std::size_t length = 0;
  if (NextUtf8(glyph, &length, &code_point) != Utf8::kValid || length == 1) {
    AppendHtmlAscii(glyph[0], out);
    return;
  }
  out->append("&#x");
  AppendNumber(code_point, 16, out);
  out->push_back(';');
}

// The page title from a file name, valid UTF-8 whatever the name's bytes are.
void AppendHtmlTitle(std::string_view title, std::string* out) {
  for (std::size_t i = 0; i < title.size();) {
    uint32_t code_point = 0;
    std::size_t next = i;
    if (NextUtf8(title, &next, &code_point) != Utf8::kValid) {
      AppendHtmlGlyph(Cp437Glyph(static_cast<uint8_t>(title[i])), out);
      ++i;
      continue;
    }
    if (IsControlCodePoint(code_point)) {
      out->push_back('?');
    } else if (next - i == 1) {
      AppendHtmlAscii(title[i], out);
    } else {
      out->append(title.substr(i, next - i));
    }
    i = next;
  }
}

void AppendStyle(std::string* out) {
  out->append(
      "body{margin:0;padding:16px;background:#000000}\n"
      ".klov{margin:0;width:80ch;font-family:\"DejaVu Sans Mono\",\"Liberation Mono\","
      "Consolas,\"Courier New\",monospace;font-size:16px;line-height:18px;"
      "font-variant-ligatures:none;font-kerning:none;color:#aaaaaa;background:#000000;"
      "white-space:pre}\n");
  for (unsigned colour = 0; colour < 16; ++colour) {
    out->append(".f");
    AppendNumber(colour, 10, out);
    out->append("{color:");
    out->append(kPalette[colour]);
    out->append("}\n");
  }
  // 8 to 15: the high-intensity backgrounds of iCE colours.
  for (unsigned colour = 1; colour < 16; ++colour) {
    out->append(".b");
    AppendNumber(colour, 10, out);
    out->append("{background-color:");
    out->append(kPalette[colour]);
    out->append("}\n");
  }
  // Blink hides the character and keeps its background, as the PC screen does.
  out->append(
      ".blink{animation:klov-blink 1s step-end infinite}\n"
      "@keyframes klov-blink{50%{color:transparent}}\n"
      "@media (prefers-reduced-motion:reduce){.blink{animation:none}}\n");
}

class HtmlScreen : public ViewScreen {
 public:
  HtmlScreen(std::string* output, std::string_view page_title, bool ice_colours)
      : ViewScreen(output), title(page_title), ice(ice_colours) {}
  std::string_view title;
  bool ice;
  uint8_t run = kBulletinStartAttribute;  // the attribute of the open span; 0x07: none

  void Begin() override {
    out->append(
        "<!DOCTYPE html>\n"
        "<html lang=\"en\">\n"
        "<head>\n"
        "<meta charset=\"utf-8\">\n"
        "<meta name=\"generator\" content=\"klov-view 1.10\">\n"
        "<title>");
    AppendHtmlTitle(title, out);
    out->append(
        "</title>\n"
        "<style>\n");
    AppendStyle(out);
    // A browser drops a line end right after <pre>: this one, so that a first row that
    // is blank stays.
    out->append(
        "</style>\n"
        "</head>\n"
        "<body>\n"
        "<pre class=\"klov\">\n");
  }
  void Cell(uint8_t glyph, uint8_t attribute) override {
    if (attribute != run) {
      CloseSpan();
      if (attribute != kBulletinStartAttribute) OpenSpan(attribute);
      run = attribute;
    }
    AppendHtmlGlyph(Glyph(glyph), out);
  }
  // Each row closes its span, so that rows stand alone in the page source.
  void RowEnd(bool /*last*/) override {
    CloseSpan();
    run = kBulletinStartAttribute;
    out->push_back('\n');
  }
  // A page cannot clear: a rule row in the muted colour stands where the screen is cleared.
  void ClearScreen() override {
    for (int i = 0; i < kViewColumns; ++i) Cell(kRuleGlyph, kMutedAttribute);
    RowEnd(false);
  }
  void Finish() override {
    out->append(
        "</pre>\n"
        "</body>\n"
        "</html>\n");
  }

  void OpenSpan(uint8_t attribute) {
    out->append("<span class=\"f");
    AppendNumber(attribute & 0x0Fu, 10, out);
    bool top = (attribute & 0x80) != 0;
    unsigned background = ((attribute >> 4) & 0x07u) + (ice && top ? 8 : 0);
    if (background != 0) {
      out->append(" b");
      AppendNumber(background, 10, out);
    }
    if (top && !ice) out->append(" blink");
    out->append("\">");
  }
  void CloseSpan() {
    if (run != kBulletinStartAttribute) out->append("</span>");
  }
};

}  // namespace

std::unique_ptr<ViewScreen> MakeHtmlScreen(std::string* out, std::string_view title, bool ice) {
  return std::make_unique<HtmlScreen>(out, title, ice);
}

}  // namespace klov
