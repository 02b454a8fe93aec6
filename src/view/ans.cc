// The ANSI art file (code page 437 or 866, ANSI.SYS colour sequences, CR LF, SAUCE) and the UTF-8
// form of it for UTF-8 terminals and the .utf8 display files of today's boards.
#include <algorithm>
#include <cstdio>

#include "console/ansi.h"
#include "view/screen.h"

namespace klov {

namespace {

constexpr char kCtrlZ = '\x1A';

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }

// The ANSI art file. Colours are ANSI.SYS's SGR parameters, which DOS-era terminals
// understand: 0 (reset), 1 (high-intensity foreground), 5 (blink, or a high-intensity
// background in iCE mode), 30-37 and 40-47. Neither 1 nor 5 can be turned off but by 0.
// With utf8, the same sequences before UTF-8 glyphs, every row ended by CR LF (a terminal of
// any width shows the rows as they are) and no SAUCE record.
class AnsScreen : public ViewScreen {
 public:
  AnsScreen(std::string* output, const RenderOptions& options, bool utf8_glyphs)
      : ViewScreen(output),
        ice(options.ice),
        sauce(options.sauce && !utf8_glyphs),
        keep_pause(options.keep_pause && !utf8_glyphs),
        pause_code(PauseCodeOf(options.pause_codes)),
        title(options.title),
        date(options.sauce_date),
        utf8(utf8_glyphs) {}
  bool ice;
  bool sauce;
  bool keep_pause;
  std::string_view pause_code;
  std::string_view title;
  std::string_view date;
  bool utf8;
  bool known = false;  // nothing is known of the colours before the file's first sequence
  uint8_t shown = kBulletinStartAttribute;
  int column = 0;
  uint64_t rows = 0;
  uint64_t size = 0;  // the bytes of the text, for SAUCE
  bool ice_used = false;
  bool reset_at_end = false;  // the last row's reset is the file's last sequence

  void Put(std::string_view bytes) {
    out->append(bytes);
    size += bytes.size();
  }
  void Show(uint8_t attribute) {
    if (known && attribute == shown) return;
    // Two ways to the attribute: from a reset, or by the parameters that change, where
    // nothing is to be turned off; the shorter is sent.
    auto colour = [](char kind, int pc) {
      return std::string{kind, static_cast<char>('0' + kAnsiOfPc[pc])};
    };
    int foreground = attribute & 0x07;
    int background = (attribute >> 4) & 0x07;
    bool bright = (attribute & 0x08) != 0;
    bool blink = (attribute & 0x80) != 0;
    std::string reset = "0";
    if (bright) reset += ";1";
    if (blink) reset += ";5";
    if (foreground != 7) reset += ";" + colour('3', foreground);
    if (background != 0) reset += ";" + colour('4', background);
    std::string change;
    auto add = [&](const std::string& parameter) {
      if (!change.empty()) change += ';';
      change += parameter;
    };
    bool was_bright = (shown & 0x08) != 0;
    bool was_blink = (shown & 0x80) != 0;
    bool can_change = known && !(was_bright && !bright) && !(was_blink && !blink);
    if (can_change) {
      if (bright && !was_bright) add("1");
      if (blink && !was_blink) add("5");
      if (foreground != (shown & 0x07)) add(colour('3', foreground));
      if (background != ((shown >> 4) & 0x07)) add(colour('4', background));
    }
    Put("\x1b[");
    Put(can_change && change.size() < reset.size() ? change : reset);
    Put("m");
    known = true;
    shown = attribute;
  }
  void Cell(uint8_t glyph, uint8_t attribute) override {
    Show(attribute);
    reset_at_end = false;
    if (ice && (attribute & 0x80) != 0) ice_used = true;
    // The bytes a terminal or viewer acts on become blanks, so that no bulletin byte
    // moves the cursor, sounds the bell or starts a sequence; the cell stays a cell.
    if (utf8) {
      Put(Glyph(glyph));
    } else {
      bool acts =
          glyph == 0x00 || (glyph >= 0x07 && glyph <= 0x0D) || glyph == 0x1A || glyph == 0x1B;
      char byte = acts ? ' ' : static_cast<char>(glyph);
      Put(std::string_view(&byte, 1));
    }
    ++column;
  }
  // A full row ends by the wrap at its 80th column, as on the PC screen; any other with
  // CR LF. The colours are reset before the last line end, so that the file leaves them
  // as it found them and a row the terminal scrolls in is not painted.
  void RowEnd(bool last) override {
    ++rows;
    if (last) Reset();
    if (column < kViewColumns || utf8) Put("\r\n");
    column = 0;
  }
  void Reset() {
    Put("\x1b[0m");
    known = true;
    shown = kBulletinStartAttribute;
    reset_at_end = true;
  }
  // The BBS shows its own prompt at a kept pause, in colours of its own.
  // ANSI.SYS's erase of the display, which also puts the cursor home.
  void ClearScreen() override {
    Put("\x1b[2J");
    column = 0;
  }
  bool Pause() override {
    if (keep_pause) {
      Put(pause_code);
      known = false;
    }
    return true;
  }
  void Finish() override {
    if (!reset_at_end) Reset();
    if (!sauce) return;
    out->push_back(kCtrlZ);
    out->append(SauceRecord(title, date, size, rows, ice_used, SauceFontName(code_page)));
  }
};

}  // namespace

std::string SauceDate(int64_t year, int month, int day) {
  if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31) return "";
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%04d%02d%02d", static_cast<int>(year), month, day);
  return buffer;
}

std::string SauceRecord(std::string_view title, std::string_view date, uint64_t text_size,
                        uint64_t rows, bool ice_used, std::string_view font) {
  std::string record = "SAUCE00";
  std::string field(35, ' ');
  for (std::size_t i = 0; i < title.size() && i < field.size(); ++i) {
    bool printable = title[i] >= 0x20 && title[i] < 0x7F;
    field[i] = printable ? title[i] : '?';
  }
  record += field;
  record += std::string(20 + 20, ' ');  // author, group
  bool dated = date.size() == 8;
  for (char c : date) dated = dated && IsDecimal(c);
  record += dated ? std::string(date) : std::string(8, ' ');
  auto little = [&](uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) record.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  little(text_size > 0xFFFFFFFFu ? 0xFFFFFFFFu : text_size, 4);
  record.push_back('\x01');  // DataType: Character
  record.push_back('\x01');  // FileType: ANSi
  little(kViewColumns, 2);   // TInfo1: width
  little(rows > 0xFFFF ? 0xFFFF : rows, 2);
  little(0, 2);
  little(0, 2);
  record.push_back('\0');                      // comment lines
  record.push_back(ice_used ? '\x01' : '\0');  // TFlags: non-blink mode
  // TInfoS: the font's name, NUL-padded; none for the viewer's default.
  std::string font_field(22, '\0');
  font_field.replace(0, std::min(font.size(), font_field.size()), font.substr(0, 22));
  record += font_field;
  return record;
}

std::unique_ptr<ViewScreen> MakeAnsScreen(std::string* out, const RenderOptions& options) {
  return std::make_unique<AnsScreen>(out, options, false);
}

std::unique_ptr<ViewScreen> MakeUtf8Screen(std::string* out, bool ice) {
  RenderOptions options;
  options.ice = ice;
  return std::make_unique<AnsScreen>(out, options, true);
}

}  // namespace klov
