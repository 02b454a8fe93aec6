// The dialects: one reader and one table row each. A reader gives what the code at the start
// of a text does, as the BBS's own published list says; the row adds what a writer of the
// dialect needs (its pause and clear-screen codes, its colour codes, the bytes its codes
// begin with); the rule of harmless text reads the codes through the same readers.
#include "bulletin/code_dialects.h"

#include <cstring>

#include "console/ansi.h"
#include "console/console.h"

namespace klov {

namespace {

constexpr char kCtrlA = '\x01';
constexpr char kCtrlC = '\x03';

char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int HexDigit(char c) {
  c = Upper(c);
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsDecimal(char c) { return c >= '0' && c <= '9'; }
bool IsUpperLetter(char c) { return c >= 'A' && c <= 'Z'; }

bool StartsWith(std::string_view text, std::string_view code, bool any_case) {
  if (text.size() < code.size()) return false;
  for (std::size_t i = 0; i < code.size(); ++i) {
    if (any_case ? Upper(text[i]) != code[i] : text[i] != code[i]) return false;
  }
  return true;
}

CodeEffect Effect(std::size_t length, uint8_t attribute, CodeAction action = CodeAction::kAttribute,
                  uint8_t value = 0) {
  CodeEffect effect;
  effect.length = length;
  effect.attribute = attribute;
  effect.action = action;
  effect.pause = action == CodeAction::kPause;
  effect.value = value;
  return effect;
}

CodeEffect NoCode(uint8_t attribute) { return Effect(0, attribute); }

// Telegard 2's manual (its colour code chart, as "the colour sequence indicator (`) followed
// by two characters from 0 to 9, A to F"; the pause ~SP of its display files): klov's own
// code parser, upper-case digits only, the attribute byte as it stands.
CodeEffect ReadTelegard(std::string_view text, uint8_t attribute) {
  if (IsColourCodeAt(text, 0)) return Effect(3, ColourCodeValue(text, 0));
  if (StartsWith(text, "~SP", false)) return Effect(3, attribute, CodeAction::kPause);
  return NoCode(attribute);
}

// The two-digit colour of Renegade's pipe codes (Renegade's documentation, "|00 to |15
// foreground, |16 to |23 background, |24 to |31 background with blink") and Mystic's
// (its display codes, section A.3: the same, the blink bit an iCE background). The
// background codes replace background and blink; the foreground ones keep both.
bool PipeColour(std::string_view text, uint8_t* attribute) {
  if (text.size() < 3 || text[0] != '|' || !IsDecimal(text[1]) || !IsDecimal(text[2])) return false;
  int number = (text[1] - '0') * 10 + (text[2] - '0');
  if (number <= 15) {
    *attribute = static_cast<uint8_t>((*attribute & 0xF0) | number);
  } else if (number <= 23) {
    *attribute = static_cast<uint8_t>((*attribute & 0x0F) | ((number - 16) << 4));
  } else if (number <= 31) {
    *attribute = static_cast<uint8_t>((*attribute & 0x0F) | 0x80 | ((number - 24) << 4));
  } else {
    return false;
  }
  return true;
}

// Renegade's pipe codes, and its pause |PA in either case.
CodeEffect ReadPipe(std::string_view text, uint8_t attribute) {
  uint8_t after = attribute;
  if (PipeColour(text, &after)) return Effect(3, after);
  if (StartsWith(text, "|PA", true)) return Effect(3, attribute, CodeAction::kPause);
  return NoCode(attribute);
}

// Synchronet's Ctrl-A codes: the list of wiki.synchro.net/custom:ctrl-a_codes and
// ctrl_a() in Synchronet's src/sbbs3/con_out.cpp. A Ctrl-A and one byte, either case.
CodeEffect ReadSynchronet(std::string_view text, uint8_t attribute) {
  if (text.empty() || text[0] != kCtrlA) return NoCode(attribute);
  // Before a line end, or at the end, a Ctrl-A is dropped alone.
  if (text.size() < 2 || text[1] == '\r' || text[1] == '\n') return Effect(1, attribute);
  const uint8_t byte = static_cast<uint8_t>(text[1]);
  // 0x80 and above: the cursor that many columns less 0x7F on.
  if (byte >= 0x80)
    return Effect(2, attribute, CodeAction::kRight, static_cast<uint8_t>(byte - 0x7F));
  static constexpr std::string_view kForegrounds = "KBGCRMYW";  // by PC colour number
  const char letter = Upper(text[1]);
  const std::size_t colour = kForegrounds.find(letter);
  if (colour != std::string_view::npos) {
    return Effect(2, static_cast<uint8_t>((attribute & 0xF8) | colour));
  }
  if (letter >= '0' && letter <= '7') {  // the background in ANSI order; blink stays
    return Effect(2, static_cast<uint8_t>((attribute & 0x8F) | (kAnsiOfPc[letter - '0'] << 4)));
  }
  switch (letter) {
    case 'H':  // high intensity
      return Effect(2, static_cast<uint8_t>(attribute | 0x08));
    case 'I':  // blink
    case 'E':  // bright background: the same top bit, read as iCE colours with --ice
      return Effect(2, static_cast<uint8_t>(attribute | 0x80));
    case 'F':  // blink with a blink font loaded, which a viewer has not: else high (capital F)
      return Effect(2, text[1] == 'F' ? static_cast<uint8_t>(attribute | 0x08) : attribute);
    case 'N':  // normal
      return Effect(2, kBulletinStartAttribute);
    case '-':  // pop the attribute pushed, or normal where high, blink or a background is set
      return Effect(2, (attribute & 0xF8) != 0 ? kBulletinStartAttribute : attribute,
                    CodeAction::kRestore);
    case '_':  // normal where blink or a background is set
      return Effect(2, (attribute & 0xF0) != 0 ? kBulletinStartAttribute : attribute);
    case '+':
      return Effect(2, attribute, CodeAction::kSave);
    case 'P':
      return Effect(2, attribute, CodeAction::kPause);
    case 'L':
      return Effect(2, attribute, CodeAction::kClearScreen);
    case '>':
    case 'J':  // to the end of the screen: of what a stream shows, the rest of the row
      return Effect(2, attribute, CodeAction::kClearToEnd);
    case '[':
      return Effect(2, attribute, CodeAction::kLineStart);
    case ']':
      return Effect(2, attribute, CodeAction::kLineDown);
    case '<':
      return Effect(2, attribute, CodeAction::kBack);
    case '/':
      return Effect(2, attribute, CodeAction::kLineEndIfOpen);
    case 'Z':
      return Effect(2, attribute, CodeAction::kEndOfText);
    case 'A':
      return Effect(2, attribute, CodeAction::kGlyph, 0x01);
    case 'D':  // the date and the time
    case 'T':
      return Effect(2, attribute, CodeAction::kPlaceholder);
    default:
      // Delays (, ; .), the line counter (Q), synchronising (S), the cursor home (' `), the
      // conditional lines (\ ?), the user's theme (U), the rainbow (X), the access levels
      // and flags: nothing a reader of the bulletin sees.
      return Effect(2, attribute);
  }
}

// PCBoard's macros of the kind "@NAME@" that stand for a value, from the PCBoard 15 manual's
// macro list, and those that act.
constexpr std::string_view kPcboardValues[] = {
    "BOARDNAME",
    "BPS",
    "BYTELIMIT",
    "BYTERATIO",
    "BYTESLEFT",
    "CITY",
    "CONFNAME",
    "CONFNUM",
    "CURMSGNUM",
    "DATAPHONE",
    "DATE",
    "DAYBYTES",
    "DLBYTES",
    "DLFILES",
    "EVENT",
    "EXPDATE",
    "EXPDAYS",
    "FILERATIO",
    "FIRST",
    "FIRSTU",
    "HIGHMSGNUM",
    "HOMEPHONE",
    "INCONF",
    "KBLEFT",
    "KBLIMIT",
    "LASTCALLERNODE",
    "LASTCALLERSYSTEM",
    "LASTDATEON",
    "LASTTIMEON",
    "LMR",
    "LOWMSGNUM",
    "MINLEFT",
    "MSGLEFT",
    "MSGREAD",
    "NODE",
    "NUMBLT",
    "NUMCALLS",
    "NUMCONF",
    "NUMDIR",
    "NUMTIMESON",
    "OPTEXT",
    "PRODESC",
    "PROLTR",
    "SECURITY",
    "SYSDATE",
    "SYSOPIN",
    "SYSOPNAME",
    "SYSOPOUT",
    "SYSTIME",
    "TIME",
    "TIMELEFT",
    "TIMELIMIT",
    "TIMEUSED",
    "TOTALTIME",
    "UPBYTES",
    "UPFILES",
    "USER",
    "WHO",
};

struct MacroAction {
  std::string_view name;
  CodeAction action;
};
constexpr MacroAction kPcboardActions[] = {
    {"CLS", CodeAction::kClearScreen},    {"CLREOL", CodeAction::kClearToEnd},
    {"MORE", CodeAction::kPause},         {"PAUSE", CodeAction::kPause},
    {"WAIT", CodeAction::kPause},         {"HANGUP", CodeAction::kEndOfText},
    {"AUTOMORE", CodeAction::kAttribute}, {"BEEP", CodeAction::kAttribute},
    {"POFF", CodeAction::kAttribute},     {"PON", CodeAction::kAttribute},
    {"QOFF", CodeAction::kAttribute},     {"QON", CodeAction::kAttribute},
};

// The longest PCBoard macro read, its @ signs and format included.
constexpr std::size_t kMaxPcboardMacro = 32;
// The most bytes of a text that any reader looks at: the longest macro, its format letter
// and its closing @.
constexpr std::size_t kLongestCodeRead = kMaxPcboardMacro + 2;

// PCBoard 15's manual, "@X Color Codes" (the attribute byte, background first, with the two
// exceptions @X00 that saves the current attribute and @XFF that recalls it) and its macro
// list ("Action Related Macros" and the values; a value may carry a width, @USER:20@).
CodeEffect ReadPcboard(std::string_view text, uint8_t attribute) {
  if (text.size() < 3 || text[0] != '@') return NoCode(attribute);
  if (Upper(text[1]) == 'X' && text.size() >= 4) {
    const int high = HexDigit(text[2]);
    const int low = HexDigit(text[3]);
    if (high >= 0 && low >= 0) {
      const uint8_t value = static_cast<uint8_t>(high * 16 + low);
      if (value == 0x00) return Effect(4, attribute, CodeAction::kSave);
      if (value == 0xFF) return Effect(4, attribute, CodeAction::kRestore);
      return Effect(4, value);
    }
  }
  // @NAME@, @NAME:ARGUMENT@: the name in letters, either case.
  std::size_t end = 1;
  while (end < text.size() && end < kMaxPcboardMacro && IsUpperLetter(Upper(text[end]))) ++end;
  if (end == 1 || end >= text.size()) return NoCode(attribute);
  std::string name;
  for (std::size_t i = 1; i < end; ++i) name.push_back(Upper(text[i]));
  std::size_t argument_end = end;
  int number = 0;
  bool has_argument = text[end] == ':';
  if (has_argument) {
    argument_end = end + 1;
    while (argument_end < text.size() && argument_end < kMaxPcboardMacro &&
           IsDecimal(text[argument_end])) {
      // The column saturates: no screen has more than 255, whatever the digits say.
      number = number > 255 ? 256 : number * 10 + (text[argument_end] - '0');
      ++argument_end;
    }
    if (argument_end == end + 1) return NoCode(attribute);
    // A value's format: C centred, L or R aligned.
    if (argument_end < text.size() &&
        (Upper(text[argument_end]) == 'C' || Upper(text[argument_end]) == 'L' ||
         Upper(text[argument_end]) == 'R')) {
      ++argument_end;
    }
  }
  if (argument_end >= text.size() || text[argument_end] != '@') return NoCode(attribute);
  const std::size_t length = argument_end + 1;
  if (has_argument && name == "DELAY") return Effect(length, attribute);
  if (has_argument && name == "POS") {
    return Effect(length, attribute, CodeAction::kColumn,
                  static_cast<uint8_t>(number > 255 ? 255 : number));
  }
  for (const MacroAction& macro : kPcboardActions) {
    if (!has_argument && macro.name == name) return Effect(length, attribute, macro.action);
  }
  for (std::string_view value : kPcboardValues) {
    if (value == name) return Effect(length, attribute, CodeAction::kPlaceholder);
  }
  return NoCode(attribute);
}

// Wildcat!'s colour codes, as its colour table (WCCOLORS.TXT of the Wildcat! door kits, "@1F@
// would be background Blue with foreground white") gives them: an @, the background and the
// foreground hex digit (8 to F in the first blink), an @.
CodeEffect ReadWildcat(std::string_view text, uint8_t attribute) {
  if (text.size() < 4 || text[0] != '@' || text[3] != '@') return NoCode(attribute);
  const int high = HexDigit(text[1]);
  const int low = HexDigit(text[2]);
  if (high < 0 || low < 0) return NoCode(attribute);
  return Effect(4, static_cast<uint8_t>(high * 16 + low));
}

// WWIV's colour table as a new user gets it (newuser_colors in WWIV's own source,
// wwivconfig; docs.wwivbbs.org "Heart Codes": the heart is Ctrl-C and a digit 0 to 9).
constexpr uint8_t kWwivColours[10] = {0x07, 0x0B, 0x0E, 0x0D, 0x1F, 0x0A, 0x0C, 0x09, 0x05, 0x03};

CodeEffect ReadWwiv(std::string_view text, uint8_t attribute) {
  if (text.size() < 2 || text[0] != kCtrlC || !IsDecimal(text[1])) return NoCode(attribute);
  return Effect(2, kWwivColours[text[1] - '0']);
}

// Mystic's display codes (Mystic BBS's display_codes.txt, wiki.mysticbbs.com displaycodes):
// a pipe and two characters, case-sensitive: the pipe colours of A.3 (|24 to |31 the iCE
// backgrounds), |CL clear screen, |PA pause, |CR a new line, |BS a backspace, the cursor
// codes |[X## (to column ##), |[C## (## on), |[D## (## back), |[A## and |[B## (rows up and
// down, which a stream cannot show), and the value codes of A.2 (|UH the user's handle,
// |DA the date ...), each a pipe and two upper-case letters.
CodeEffect ReadMystic(std::string_view text, uint8_t attribute) {
  uint8_t after = attribute;
  if (PipeColour(text, &after)) return Effect(3, after);
  if (text.size() < 3 || text[0] != '|') return NoCode(attribute);
  if (text[1] == '[' && text.size() >= 5 && IsDecimal(text[3]) && IsDecimal(text[4])) {
    const uint8_t number = static_cast<uint8_t>((text[3] - '0') * 10 + (text[4] - '0'));
    switch (text[2]) {
      case 'X':
        return Effect(5, attribute, CodeAction::kColumn, number);
      case 'C':
        return Effect(5, attribute, CodeAction::kRight, number);
      case 'A':
      case 'B':
      case 'D':
      case 'Y':
        // Rows up, down, back (### columns back cannot pass a flushed cell; kept simple) and
        // to a row: nothing that a stream of rows shows.
        return Effect(5, attribute);
      default:
        return NoCode(attribute);
    }
  }
  if (!IsUpperLetter(text[1]) || !(IsUpperLetter(text[2]) || IsDecimal(text[2]))) {
    return NoCode(attribute);
  }
  const std::string_view code = text.substr(1, 2);
  if (code == "CL") return Effect(3, attribute, CodeAction::kClearScreen);
  if (code == "PA") return Effect(3, attribute, CodeAction::kPause);
  if (code == "CR") return Effect(3, attribute, CodeAction::kLineEnd);
  if (code == "BS") return Effect(3, attribute, CodeAction::kBack);
  if (!IsUpperLetter(text[2])) return NoCode(attribute);
  return Effect(3, attribute, CodeAction::kPlaceholder);
}

// The colour codes a writer may choose from, by dialect.
void TelegardColours(std::vector<std::string>* codes) {
  for (int value = 0; value < 256; ++value) {
    codes->push_back({'`', "0123456789ABCDEF"[value >> 4], "0123456789ABCDEF"[value & 15]});
  }
}
void PipeColours(std::vector<std::string>* codes) {
  for (int value = 0; value < 32; ++value) {
    codes->push_back(
        {'|', static_cast<char>('0' + value / 10), static_cast<char>('0' + value % 10)});
  }
}
void SynchronetColours(std::vector<std::string>* codes) {
  for (char letter : std::string_view("KRGYBMCW01234567HIN")) codes->push_back({kCtrlA, letter});
}
void PcboardColours(std::vector<std::string>* codes) {
  for (int value = 1; value < 255; ++value) {
    codes->push_back({'@', 'X', "0123456789ABCDEF"[value >> 4], "0123456789ABCDEF"[value & 15]});
  }
}
void WildcatColours(std::vector<std::string>* codes) {
  for (int value = 0; value < 256; ++value) {
    codes->push_back({'@', "0123456789ABCDEF"[value >> 4], "0123456789ABCDEF"[value & 15], '@'});
  }
}
void WwivColours(std::vector<std::string>* codes) {
  for (char digit : std::string_view("0123456789")) codes->push_back({kCtrlC, digit});
}

constexpr Dialect kDialects[] = {
    {CodeDialect::kTelegard, "telegard", ReadTelegard, "~SP", "", "`~", TelegardColours},
    {CodeDialect::kPipe, "pipe", ReadPipe, "|PA", "", "|", PipeColours},
    {CodeDialect::kSynchronet, "synchronet", ReadSynchronet, "\x01P", "\x01L", "\x01",
     SynchronetColours},
    {CodeDialect::kPcboard, "pcboard", ReadPcboard, "@PAUSE@", "@CLS@", "@", PcboardColours},
    {CodeDialect::kWildcat, "wildcat", ReadWildcat, "", "", "@", WildcatColours},
    {CodeDialect::kWwiv, "wwiv", ReadWwiv, "", "", "\x03", WwivColours},
    {CodeDialect::kMystic, "mystic", ReadMystic, "|PA", "|CL", "|", PipeColours},
};

constexpr std::size_t kDialectCount = sizeof(kDialects) / sizeof(kDialects[0]);

// The rows stand in the order of CodeDialect, so that a dialect's number is its row.
constexpr bool RowsInOrder() {
  for (std::size_t d = 0; d < kDialectCount; ++d) {
    if (static_cast<std::size_t>(kDialects[d].id) != d) return false;
  }
  return true;
}
static_assert(RowsInOrder(), "kDialects holds the dialects in the order of CodeDialect");

bool IsControl(uint8_t byte) { return byte < 0x20 || byte == 0x7F; }

// The glyph that stands for a byte that would begin a code: the nearest look-alike, which
// begins none in the dialect the byte began one in.
char LookAlike(char byte) {
  switch (byte) {
    case '`':
      return '\'';
    case '|':
      return '\xB3';  // a vertical line
    case '@':
      return 'a';
    case '~':
      return '-';
    default:
      return '?';
  }
}

}  // namespace

const Dialect& DialectOf(CodeDialect id) {
  for (const Dialect& dialect : kDialects) {
    if (dialect.id == id) return dialect;
  }
  return kDialects[0];
}

char HarmlessByte(const Dialect& dialect, std::string_view text, TextHarm* kind) {
  TextHarm harm = TextHarm::kNone;
  char byte = text[0];
  if (IsControl(static_cast<uint8_t>(byte))) {
    harm = TextHarm::kControl;
    byte = '?';
  } else if (dialect.introducers.find(byte) != std::string_view::npos &&
             dialect.read(text, kBulletinStartAttribute).length > 0) {
    harm = TextHarm::kCode;
    byte = LookAlike(byte);
    std::string look_alike(text.substr(0, kLongestCodeRead));
    look_alike[0] = byte;
    if (dialect.read(look_alike, kBulletinStartAttribute).length > 0) byte = '?';
  }
  if (kind != nullptr) *kind = harm;
  return byte;
}

namespace {

constexpr uint64_t kEveryByte = 0x0101010101010101;
constexpr uint64_t kHighBits = 0x8080808080808080;

// The bytes of a word that are 0 have their high bit set in the result (and only those, as
// far as the lowest such byte; a word with none gives 0).
uint64_t ZeroBytes(uint64_t word) { return (word - kEveryByte) & ~word & kHighBits; }

// For each dialect, the bytes that its harmless form may change: the control bytes and its
// introducers. A text without any of them, the usual one, is passed over eight bytes at once.
struct SuspectBytes {
  bool of[kDialectCount][256] = {};
  uint64_t introducer_words[kDialectCount][2] = {};
  std::size_t introducer_count[kDialectCount] = {};
  SuspectBytes() {
    for (std::size_t d = 0; d < kDialectCount; ++d) {
      for (int byte = 0; byte < 256; ++byte) {
        of[d][byte] =
            IsControl(static_cast<uint8_t>(byte)) ||
            kDialects[d].introducers.find(static_cast<char>(byte)) != std::string_view::npos;
      }
      for (char c : kDialects[d].introducers) {
        introducer_words[d][introducer_count[d]++] = static_cast<uint8_t>(c) * kEveryByte;
      }
    }
  }
};
constexpr bool FewIntroducers() {
  for (const Dialect& dialect : kDialects) {
    if (dialect.introducers.size() > 2) return false;
  }
  return true;
}
static_assert(FewIntroducers(), "SuspectBytes holds at most two introducers a dialect");

const SuspectBytes& Suspect() {
  static const SuspectBytes suspect;
  return suspect;
}

// Whether any of the n bytes at p may be changed in the dialect d.
bool AnySuspect(std::size_t d, const char* p, std::size_t n) {
  const SuspectBytes& suspect = Suspect();
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t word;
    std::memcpy(&word, p + i, 8);
    // Below 0x20: the bytes that 0x20 less leaves borrowing, of those without their high bit.
    uint64_t found = (word - 0x20 * kEveryByte) & ~word & kHighBits;
    found |= ZeroBytes(word ^ (0x7F * kEveryByte));
    for (std::size_t k = 0; k < suspect.introducer_count[d]; ++k) {
      found |= ZeroBytes(word ^ suspect.introducer_words[d][k]);
    }
    if (found != 0) return true;
  }
  for (; i < n; ++i) {
    if (suspect.of[d][static_cast<uint8_t>(p[i])]) return true;
  }
  return false;
}

}  // namespace

void MakeHarmless(const Dialect& dialect, char* line, std::size_t length, std::size_t begin,
                  std::size_t end) {
  const std::size_t d = static_cast<std::size_t>(dialect.id);
  if (!AnySuspect(d, line + begin, end - begin)) return;
  const bool* const may_change = Suspect().of[d];
  for (std::size_t i = end; i-- > begin;) {
    if (!may_change[static_cast<uint8_t>(line[i])]) continue;
    line[i] = HarmlessByte(dialect, std::string_view(line + i, length - i));
  }
}

bool ParseCodeDialect(std::string_view name, CodeDialect* dialect) {
  for (const Dialect& entry : kDialects) {
    if (entry.name == name) {
      *dialect = entry.id;
      return true;
    }
  }
  return false;
}

std::string_view DialectName(CodeDialect dialect) { return DialectOf(dialect).name; }

std::string DialectNameList() {
  std::string list;
  for (std::size_t i = 0; i < kDialectCount; ++i) {
    if (i > 0) list += i + 1 == kDialectCount ? " or " : ", ";
    list += kDialects[i].name;
  }
  return list;
}

std::string_view PauseCodeOf(CodeDialect dialect) { return DialectOf(dialect).pause; }

CodeEffect ReadCode(CodeDialect dialect, std::string_view text, uint8_t attribute) {
  return DialectOf(dialect).read(text, attribute);
}

}  // namespace klov
