// Code expansion: one template definition text becomes one bulletin line. Each '@' code is
// replaced by a value of CurrentRecord, the listing values or the version, or by a bar
// (bulletin/bar.h); the directives "@JR" and "@JL" set how the next value is fitted
// (FieldFormat).
#ifndef KLOV_BULLETIN_EXPAND_H_
#define KLOV_BULLETIN_EXPAND_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bounded_text.h"

namespace klov {

struct HistoryRecord;
struct ListingValues;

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

// The expansion of the definition text; never longer than 255 characters. The history's
// texts (FieldA, FieldC) are written in their harmless form in the run's dialect
// (RunSettings.Codes), each read with the rest of the line after it, so that neither they
// nor a cut of them form a code with what follows.
Text ExpandLine(const Text& definition);

// Appends the value of one code text (plain or long, not a directive) to the line, or the
// code text itself when it is not a known code or its value is empty (a bar, even an empty
// one, is always fitted in its place); then resets FieldFormat.
void ExpandCode(std::string_view code, Text* line);

// The pieces that a definition text is read in: plain text up to the next '@', a code (plain,
// long, or cut short by the end of the text) or a directive. ExpandLine and the compiled
// listing lines read definitions through this one reader.
struct DefinitionPiece {
  enum Kind { kPlain, kCode, kDirective } kind;
  std::size_t begin;  // [begin, end) in the text
  std::size_t end;
  // A directive's setting.
  uint8_t width;
  char align;
  bool dots;
};

// The piece that starts at index i (below the text's length).
DefinitionPiece NextPiece(std::string_view text, std::size_t i);

// What a code text stands for; kNotACode for every text outside the code table.
enum class CodeValue : uint8_t {
  kNotACode,
  kLineFeedReturn,  // "@SM": LF CR, not fitted
  kReturn,          // "@SR": CR, not fitted
  kVersion,         // "@SV"
  kFieldA,
  kFieldC,
  kDay,
  kCounterE,
  kHour,
  kMinute,
  kTotalE,
  kTotalR,
  kFieldL,
  kMonth,
  kNet,
  kNode,
  kPoint,
  kCounterR,
  kSecond,
  kFieldT,
  kFieldU,
  kRecordNumber,
  kFirstTime,
  kFirstDate,
  kYear,
  kZone,
};
CodeValue CodeValueOf(std::string_view code);
// True for the codes of the history's texts, "@HA" and "@HC": texts that strangers chose.
bool IsHistoryText(CodeValue value);

// Where the value of a code of the table is kept and how it is read: a field of
// CurrentRecord or a listing value. "@SV", "@SM" and "@SR" have no storage (kNone).
enum class ValueKind : uint8_t {
  kNone,
  kText30,       // FieldA
  kText37,       // FieldC
  kText13,       // FirstDate, FirstTime
  kUnsigned16,   // shown by IntToText
  kTwoDigits16,  // a date or time field, shown by TwoDigits
  kUnsigned8,
  kSigned32,
  kSigned64,
};
struct ValueSource {
  ValueKind kind;
  const void* storage;
};
ValueSource ValueSourceOf(CodeValue value);
// The same in another record and other listing values: a thread that lists records of its
// own keeps them apart from CurrentRecord and Listing.
ValueSource ValueSourceOf(CodeValue value, const HistoryRecord& record,
                          const ListingValues& listing);

// The value of a code of the table, before fitting; empty for "@SM", "@SR" and other texts.
BoundedText<40> ValueText(CodeValue value);

}  // namespace klov

#endif  // KLOV_BULLETIN_EXPAND_H_
