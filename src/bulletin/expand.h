// Code expansion: one template definition text becomes one bulletin line. Each '@' code is
// replaced by a value of CurrentRecord, the listing values or the version; the directives
// "@JR" and "@JL" set how the next value is fitted (FieldFormat).
#ifndef KLOV_BULLETIN_EXPAND_H_
#define KLOV_BULLETIN_EXPAND_H_

#include <cstdint>
#include <string_view>

#include "console/bounded_text.h"

namespace klov {

// Set by a directive, used and reset by the next code. Outlives a line: a directive with
// no code after it applies to the first code of the next expanded line.
struct FieldFormatState {
  uint8_t FieldWidth = 0;  // 0: values are not fitted
  char FieldAlign = 'R';   // the directive's third letter as written
  bool FieldDots = false;  // fill with 0xFA instead of a blank
};

extern FieldFormatState FieldFormat;

// Resets FieldFormat to its reset value (width 0, 'R', no dots).
void ResetFieldFormat();

// The expansion of the definition text; never longer than 255 characters.
Text ExpandLine(const Text& definition);

// Appends the value of one code text (plain or long, not a directive) to the line, or the
// code text itself when it is not a known code or its value is empty; then resets
// FieldFormat.
void ExpandCode(std::string_view code, Text* line);

}  // namespace klov

#endif  // KLOV_BULLETIN_EXPAND_H_
