// The colour-code dialects of the BBS world: each dialect's code reader, what a writer of its
// codes needs, and the one rule by which text is written so that it acts as nothing in a
// dialect. klov writes the history's texts by that rule; klov-view reads bulletins with the
// readers and writes other dialects' codes by the same rule.
#ifndef KLOV_BULLETIN_CODE_DIALECTS_H_
#define KLOV_BULLETIN_CODE_DIALECTS_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klov {

// Every BBS shows a bulletin from its default colour, light grey on black.
constexpr uint8_t kBulletinStartAttribute = 0x07;

// The dialects (the tables and the documents they come from are in code_dialects.cc).
enum class CodeDialect {
  kTelegard,    // `4C: a grave accent and two upper-case hex digits; pause ~SP
  kPipe,        // |04: Renegade's foreground |00-|15, background |16-|23 (|24-|31 blink)
  kSynchronet,  // Ctrl-A and one character; pause Ctrl-A P
  kPcboard,     // @X4C: the attribute byte in two hex digits; @-macros; pause @PAUSE@
  kWildcat,     // @4C@: background and foreground hex digits between @ signs
  kWwiv,        // Ctrl-C and a digit: a colour of WWIV's default table
  kMystic,      // |04 as pipe with iCE backgrounds, |CL |PA |CR, MCI codes as placeholders
};

// The dialect of a name ("telegard", "pipe", "synchronet", "pcboard", "wildcat", "wwiv",
// "mystic"); false for any other.
bool ParseCodeDialect(std::string_view name, CodeDialect* dialect);
// The name of a dialect, and every name in table order ("telegard, pipe, ... or mystic").
std::string_view DialectName(CodeDialect dialect);
std::string DialectNameList();
// The dialect's pause code as its BBS writes it ("~SP", "|PA", "\x01P", "@PAUSE@"); empty
// where the dialect has none.
std::string_view PauseCodeOf(CodeDialect dialect);

// What a code does, beyond setting the attribute.
enum class CodeAction : uint8_t {
  kAttribute,      // sets attribute (a code that only drops bytes keeps it): delays too
  kPause,          // waits for a key
  kClearScreen,    // the screen cleared
  kClearToEnd,     // the row cleared from the cursor on
  kLineStart,      // the cursor back to the row's first column (a carriage return)
  kLineDown,       // the cursor one row down in its column (a line feed)
  kLineEnd,        // a new row (carriage return and line feed)
  kLineEndIfOpen,  // a new row unless the cursor is in the first column
  kBack,           // the cursor one column back
  kRight,          // the cursor value columns on
  kColumn,         // the cursor to column value (from 1), where that is ahead of it
  kEndOfText,      // nothing after the code is shown
  kSave,           // the attribute saved (pushed)
  kRestore,        // the attribute last saved (popped); attribute where none is saved
  kPlaceholder,    // a value the reader does not have: the code stands for it
  kGlyph,          // the glyph value is shown (a code for a byte that would be a code)
};

// What one code at the start of a text does: length 0 when the text does not start with a
// code of the dialect. attribute is the one that follows from the current one; pause is
// set for kPause.
struct CodeEffect {
  std::size_t length = 0;
  bool pause = false;
  uint8_t attribute = 0;
  CodeAction action = CodeAction::kAttribute;
  uint8_t value = 0;
};
CodeEffect ReadCode(CodeDialect dialect, std::string_view text, uint8_t attribute);

struct Dialect {
  CodeDialect id;
  std::string_view name;
  CodeEffect (*read)(std::string_view text, uint8_t attribute);
  std::string_view pause;        // written for a pause; empty: none
  std::string_view clear;        // written for a clear screen; empty: none
  std::string_view introducers;  // the bytes that a code of the dialect can begin with
  void (*colours)(std::vector<std::string>* codes);  // every colour code a writer may use
};

const Dialect& DialectOf(CodeDialect id);

// What the harmless form of a byte of text changed.
enum class TextHarm : uint8_t {
  kNone,     // the byte stays
  kControl,  // a control byte (0x00 to 0x1F, 0x7F), written as "?"
  kCode,     // a byte that would begin a code, written as its nearest look-alike
};

// The byte that stands for text[0] (a byte of text, followed by the rest of its line), so
// that it acts as nothing in the dialect: "?" for a control byte; for a byte that would begin
// a code there, read together with what follows, the nearest glyph that begins none (a grave
// accent an apostrophe, a pipe a vertical line, an @ an a, a tilde a hyphen), or "?" where
// that one would begin one too; any other byte as it is. None of the dialects has an escape
// for a printable byte; the one escape there is, Synchronet's Ctrl-A A, sends a Ctrl-A to the
// caller, which no text may. kind (when not nullptr) tells what was changed.
char HarmlessByte(const Dialect& dialect, std::string_view text, TextHarm* kind = nullptr);

// Writes the bytes [begin, end) of a line (length bytes, without its line end) in their
// harmless form, each read with the line's bytes after it: from the last to the first, so
// that what follows a byte is final when it is read. The bytes from end on are the line's
// own, which this never changes.
void MakeHarmless(const Dialect& dialect, char* line, std::size_t length, std::size_t begin,
                  std::size_t end);

}  // namespace klov

#endif  // KLOV_BULLETIN_CODE_DIALECTS_H_
