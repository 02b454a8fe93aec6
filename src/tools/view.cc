#include "tools/view.h"

#include <cstdio>

#include "console/ansi.h"
#include "console/console.h"
#include "console/cp437.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/terminal.h"

namespace klov {

namespace {

constexpr char kVersion[] = "klov-view 1.10\n";

constexpr char kUsage[] =
    "Usage: klov-view [--html] FILE\n"
    "       klov-view --help | --version\n"
    "\n"
    "Shows a Telegard bulletin (code page 437 text with colour codes) as a caller sees it.\n"
    "On a terminal the colours are shown and each pause code waits for a key (when standard\n"
    "input is a terminal too); otherwise the text is plain UTF-8 and a pause shows as\n"
    "\"[more]\".\n"
    "\n"
    "  --html     writes one self-contained HTML page of the bulletin instead\n"
    "  --help     shows this text\n"
    "  --version  shows the version\n"
    "\n"
    "Exit status: 0 ok, 1 bad usage, 2 the file could not be read or the output not\n"
    "written, 255 Ctrl-C at a pause.\n";

constexpr char kCtrlZ = '\x1A';
constexpr char kCtrlC = '\x03';
constexpr std::string_view kPauseCode = "~SP";
// Back over the prompt, then erase to the end of the row.
constexpr std::string_view kErasePrompt = "\b\b\b\b\b\b\x1b[K";
static_assert(kErasePrompt.size() == kPausePrompt.size() + 3, "one backspace per character");

// Feeds a screen the bulletin: screen->Cell(glyph, attribute) for each character shown,
// screen->RowEnd(last) at each row end (last for the bulletin's final one) and
// screen->Pause() at each pause code, which returns false to stop the walk. Returns false
// when a pause stopped it.
template <typename Screen>
bool Walk(std::string_view bulletin, Screen* screen) {
  std::string_view text = bulletin.substr(0, bulletin.find(kCtrlZ));
  uint8_t attribute = kBulletinStartAttribute;
  int column = 0;
  bool line_open = false;  // something of a line has been read since the last line end
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    if (c == '\r' || c == '\n') {
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      screen->RowEnd(i == text.size());
      column = 0;
      line_open = false;
      continue;
    }
    line_open = true;
    if (IsColourCodeAt(text, i)) {
      attribute = ColourCodeValue(text, i);
      i += 3;
      continue;
    }
    if (text.compare(i, kPauseCode.size(), kPauseCode) == 0) {
      if (!screen->Pause()) return false;
      i += kPauseCode.size();
      continue;
    }
    if (column == kViewColumns) {
      screen->RowEnd(false);
      column = 0;
    }
    screen->Cell(static_cast<uint8_t>(c), attribute);
    ++column;
    ++i;
  }
  if (line_open) screen->RowEnd(true);
  return true;
}

struct PlainScreen {
  std::string* out;

  void Cell(uint8_t glyph, uint8_t /*attribute*/) { out->append(Cp437Glyph(glyph)); }
  void RowEnd(bool /*last*/) { out->push_back('\n'); }
  bool Pause() {
    out->append(kPausePrompt);
    return true;
  }
};

struct AnsiScreen {
  std::string* out;
  PauseHook pause;
  uint8_t shown = kBulletinStartAttribute;  // the colours last sent

  void Show(uint8_t attribute) {
    if (attribute == shown) return;
    shown = attribute;
    char buffer[kAnsiAttributeCapacity];
    out->append(AnsiAttribute(attribute, buffer));
  }
  void Cell(uint8_t glyph, uint8_t attribute) {
    Show(attribute);
    out->append(Cp437Glyph(glyph));
  }
  // The default colours come back before the last line end, so that a new row the
  // terminal scrolls in for the shell is not painted in the bulletin's background.
  void RowEnd(bool last) {
    if (last) Show(kBulletinStartAttribute);
    out->push_back('\n');
  }
  bool Pause() {
    Show(kBulletinStartAttribute);
    out->append(kPausePrompt);
    if (pause == nullptr) return true;
    bool go_on = pause(out);
    out->append(kErasePrompt);
    if (!go_on) out->push_back('\n');
    return go_on;
  }
};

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
  auto byte = [&](std::size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(glyph[i])); };
  unsigned lead = byte(0);
  if (lead < 0x80) {
    AppendHtmlAscii(glyph[0], out);
    return;
  }
  // Cp437Glyph gives two- and three-byte sequences only.
  unsigned code_point = lead < 0xE0
                            ? ((lead & 0x1F) << 6) | (byte(1) & 0x3F)
                            : ((lead & 0x0F) << 12) | ((byte(1) & 0x3F) << 6) | (byte(2) & 0x3F);
  out->append("&#x");
  AppendNumber(code_point, 16, out);
  out->push_back(';');
}

struct HtmlScreen {
  std::string* out;
  uint8_t run = kBulletinStartAttribute;  // the attribute of the open span; 0x07: none

  void Cell(uint8_t glyph, uint8_t attribute) {
    if (attribute != run) {
      CloseSpan();
      if (attribute != kBulletinStartAttribute) OpenSpan(attribute);
      run = attribute;
    }
    AppendHtmlGlyph(Cp437Glyph(glyph), out);
  }
  // Each row closes its span, so that rows stand alone in the page source.
  void RowEnd(bool /*last*/) {
    CloseSpan();
    run = kBulletinStartAttribute;
    out->push_back('\n');
  }
  bool Pause() { return true; }

  void OpenSpan(uint8_t attribute) {
    out->append("<span class=\"f");
    AppendNumber(attribute & 0x0Fu, 10, out);
    unsigned background = (attribute >> 4) & 0x07u;
    if (background != 0) {
      out->append(" b");
      AppendNumber(background, 10, out);
    }
    if ((attribute & 0x80) != 0) out->append(" blink");
    out->append("\">");
  }
  void CloseSpan() {
    if (run != kBulletinStartAttribute) out->append("</span>");
  }
};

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
  for (unsigned colour = 1; colour < 8; ++colour) {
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

bool WaitAtPause(std::string* out) {
  std::fwrite(out->data(), 1, out->size(), stdout);
  std::fflush(stdout);
  out->clear();
  return WaitForKey() != kCtrlC;
}

bool ReadWholeFile(const std::string& path, std::string* bytes) {
  int file = OpenForReading(path);
  if (file < 0) return false;
  char buffer[16 * 1024];
  long n;
  while ((n = ReadFile(file, buffer, sizeof(buffer))) > 0) {
    bytes->append(buffer, static_cast<std::size_t>(n));
  }
  CloseFile(file);
  return n == 0;
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

void RenderPlain(std::string_view bulletin, std::string* out) {
  PlainScreen screen{out};
  Walk(bulletin, &screen);
}

bool RenderAnsi(std::string_view bulletin, PauseHook pause, std::string* out) {
  AnsiScreen screen{out, pause};
  bool finished = Walk(bulletin, &screen);
  screen.Show(kBulletinStartAttribute);
  return finished;
}

void RenderHtml(std::string_view bulletin, std::string_view title, std::string* out) {
  out->append(
      "<!DOCTYPE html>\n"
      "<html lang=\"en\">\n"
      "<head>\n"
      "<meta charset=\"utf-8\">\n"
      "<meta name=\"generator\" content=\"klov-view 1.10\">\n"
      "<title>");
  for (char c : title) {
    bool control = static_cast<uint8_t>(c) < 0x20 || c == '\x7F';
    AppendHtmlAscii(control ? '?' : c, out);
  }
  out->append(
      "</title>\n"
      "<style>\n");
  AppendStyle(out);
  out->append(
      "</style>\n"
      "</head>\n"
      "<body>\n"
      "<pre class=\"klov\">");
  HtmlScreen screen{out};
  Walk(bulletin, &screen);
  out->append(
      "</pre>\n"
      "</body>\n"
      "</html>\n");
}

bool ParseViewArguments(const std::vector<std::string>& args, ViewArguments* parsed,
                        std::string* error) {
  *parsed = ViewArguments();
  std::vector<std::string> operands;
  bool options_done = false;
  for (const std::string& arg : args) {
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (arg == "--help" || arg == "-h") {
      if (parsed->action == ViewAction::kShow) parsed->action = ViewAction::kHelp;
    } else if (arg == "--version") {
      if (parsed->action == ViewAction::kShow) parsed->action = ViewAction::kVersion;
    } else if (arg == "--html") {
      parsed->html = true;
    } else {
      *error = "unknown option '" + arg + "'";
      return false;
    }
  }
  if (parsed->action != ViewAction::kShow) return true;
  if (operands.size() != 1) {
    *error = operands.empty() ? "no bulletin file given" : "more than one file given";
    return false;
  }
  parsed->path = operands[0];
  return true;
}

int ViewMain(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  ViewArguments parsed;
  std::string error;
  if (!ParseViewArguments(args, &parsed, &error)) {
    std::fprintf(stderr, "klov-view: %s\nTry 'klov-view --help'.\n", error.c_str());
    return kViewBadUsage;
  }
  if (parsed.action == ViewAction::kHelp) {
    std::fputs(kUsage, stdout);
    return kViewOk;
  }
  if (parsed.action == ViewAction::kVersion) {
    std::fputs(kVersion, stdout);
    return kViewOk;
  }
  std::string bulletin;
  if (!ReadWholeFile(parsed.path, &bulletin)) {
    std::fprintf(stderr, "klov-view: cannot read %s\n", parsed.path.c_str());
    return kViewFileError;
  }
  std::string out;
  int code = kViewOk;
  if (parsed.html) {
    RenderHtml(bulletin, BaseName(parsed.path), &out);
  } else if (StandardOutputIsTerminal()) {
    // A pause waits only where its prompt is seen and a key can answer it.
    PauseHook pause = StandardInputIsTerminal() ? WaitAtPause : nullptr;
    if (!RenderAnsi(bulletin, pause, &out)) code = kViewInterrupted;
  } else {
    RenderPlain(bulletin, &out);
  }
  std::fwrite(out.data(), 1, out.size(), stdout);
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
    std::fprintf(stderr, "klov-view: cannot write standard output\n");
    return kViewFileError;
  }
  return code;
}

}  // namespace klov
