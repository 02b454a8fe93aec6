// Entry definitions compiled once for a long listing. A compiled definition expands each
// record exactly as ExpandLine does, but the text is parsed only once and the values are
// formatted straight into the output. Definitions whose expansion could reach the
// 255-character limit, or that end with a directive, are not compiled; ExpandLine serves
// them.
#ifndef KLOV_BULLETIN_LINE_PROGRAM_H_
#define KLOV_BULLETIN_LINE_PROGRAM_H_

#include <cstddef>
#include <cstdint>

#include "base/bounded_text.h"
#include "bulletin/code_dialects.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"

namespace klov {

struct LineStep;
// Writes a step's value, fitted, at out and returns the end of what it wrote. Each kind of
// value and way of fitting has its own routine, chosen when the definition is compiled, so
// that nothing about the step is decided again for every record.
using ValueWriter = char* (*)(const LineStep& step, const char* pool, char* out);

// One step of a compiled definition: a run of fixed text, then (unless write is nullptr) one
// value with its fitting.
struct LineStep {
  ValueWriter write;
  const void* source;       // the value's storage: a field of the record or a listing value
  uint16_t literal_offset;  // in the pool
  uint8_t literal_length;
  uint8_t width;        // fitting width; 0 for none
  char fill;            // ' ', or 0xFA for dots
  uint8_t code_length;  // the code text, shown for an empty value that is not fitted
  uint16_t code_offset;
  // A bar: the largest value of its field among the listed entries, and the glyph of its
  // whole cells (0 for full blocks in half cells). Its source is the record.
  const int64_t* largest = nullptr;
  char glyph = 0;
};

// The rooms of the text values: the record's two texts and the listing's dates.
constexpr std::size_t kFieldARoom = decltype(HistoryRecord::FieldA)::kCapacity;
constexpr std::size_t kFieldCRoom = decltype(HistoryRecord::FieldC)::kCapacity;
constexpr std::size_t kDateRoom = decltype(ListingValues::FirstDate)::kCapacity;
constexpr std::size_t kLongestTextRoom = kFieldARoom > kFieldCRoom
                                             ? (kFieldARoom > kDateRoom ? kFieldARoom : kDateRoom)
                                             : (kFieldCRoom > kDateRoom ? kFieldCRoom : kDateRoom);

// Room that ExpandCompiled may write past the end of the line: it copies fixed text in
// words of 16 bytes, texts in their whole room, and a fill in whole words of 8 behind a
// text value (up to the longest room and 7 more bytes past the end).
constexpr std::size_t kCompiledLineSlack = 48;
static_assert(kCompiledLineSlack >= 16 && kCompiledLineSlack >= kLongestTextRoom + 7,
              "ExpandCompiled stays within the slack it may write past the line");

struct CompiledLine {
  bool usable = false;       // false: expand with ExpandLine
  bool uses_format = false;  // a code consumes (and so resets) FieldFormat
  int step_count = 0;
  LineStep steps[256];
  // The dialect whose codes the history's texts are kept from forming, as ExpandLine keeps
  // them; nullptr where the line shows none of them. history_step marks their steps.
  const Dialect* dialect = nullptr;
  bool history_step[256];
  // The definition's text (for the code texts), then the fixed text of the line in order:
  // plain runs and the values that do not change, such as "@SV" fitted. Padded, because
  // the fixed text is copied in whole words.
  char pool[256 + 512 + 16];
};

// Compiles the definition; out->usable tells whether the compiled form may be used. The
// values are read from CurrentRecord and Listing, or from the record and listing values given.
void CompileDefinition(const Text& definition, CompiledLine* out);
void CompileDefinition(const Text& definition, const HistoryRecord& record,
                       const ListingValues& listing, CompiledLine* out);

// Writes the expansion of a usable compiled line for CurrentRecord and the listing values
// into out (room for 255 characters and kCompiledLineSlack) and returns its length. Only valid
// while FieldFormat.FieldWidth is 0, as it is after any code; the caller uses ExpandLine otherwise.
// Leaves FieldFormat as ExpandLine would.
std::size_t ExpandCompiled(const CompiledLine& line, char* out);
// The same without FieldFormat, which it neither reads nor changes: for threads that list
// records of their own.
std::size_t WriteCompiledLine(const CompiledLine& line, char* out);

}  // namespace klov

#endif  // KLOV_BULLETIN_LINE_PROGRAM_H_
