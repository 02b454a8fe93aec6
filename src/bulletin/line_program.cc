#include "bulletin/line_program.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>

#include "base/text.h"
#include "bulletin/bar.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"
#include "bulletin/run_settings.h"

namespace klov {

namespace {

// The characters of the longest decimal text of the type: a sign (for a signed type) and
// its digits.
template <typename T>
constexpr std::size_t LongestNumber() {
  return static_cast<std::size_t>(std::numeric_limits<T>::digits10) + 1 +
         (std::numeric_limits<T>::is_signed ? 1 : 0);
}

// The longest text a value of the kind can have before fitting; the code text that stands
// in for an empty text is never longer than 5.
std::size_t LongestValue(ValueKind kind) {
  switch (kind) {
    case ValueKind::kText30:
      return kFieldARoom;
    case ValueKind::kText37:
      return kFieldCRoom;
    case ValueKind::kText13:
      return kDateRoom;
    case ValueKind::kSigned32:
      return LongestNumber<int32_t>();
    case ValueKind::kSigned64:
      return LongestNumber<int64_t>();
    default:
      return LongestNumber<uint16_t>();  // 16-bit and 8-bit fields, plain or two-digit
  }
}

// Copies in whole words of 16 bytes, reading and writing up to 16 bytes past the end: from
// the padded pool into the output's slack. Most pieces of a line are a few bytes long, and a
// library call for each would cost more than the copy.
[[gnu::always_inline]] inline char* PutWords(char* out, const char* from, std::size_t n) {
  std::memcpy(out, from, 16);  // the common case, even for n = 0, without a branch
  for (std::size_t k = 16; k < n; k += 16) std::memcpy(out + k, from + k, 16);
  return out + n;
}

// n fill characters, written 8 at a time (up to 7 more into the output's slack).
[[gnu::always_inline]] inline char* PutFill(char* out, char fill, std::size_t n) {
  const uint64_t pattern = static_cast<uint8_t>(fill) * uint64_t{0x0101010101010101};
  for (std::size_t k = 0; k < n; k += 8) std::memcpy(out + k, &pattern, 8);
  return out + n;
}

// How a step fits its value: not at all, the fill left of the value ("@JL"), or right of it.
enum class Fit { kNone, kFillLeft, kFillRight };

// Writes a value of length characters fitted as F says: write(at) puts the value at at, and
// may write past its end into the output's slack, as the fill and the values after it cover
// those bytes again. The fill is written in its whole width whatever the length (its excess
// lands in the slack too), so the work does not depend on the value.
template <Fit F, typename Write>
[[gnu::always_inline]] inline char* PutFitted(std::size_t length, const LineStep& step, char* out,
                                              Write write) {
  if constexpr (F == Fit::kNone) {
    write(out);
    return out + length;
  } else {
    const std::size_t width = step.width;
    if constexpr (F == Fit::kFillLeft) {
      PutFill(out, step.fill, width);
      write(out + (width > length ? width - length : 0));
    } else {
      write(out);
      PutFill(out + length, step.fill, width);
    }
    return out + width;  // a longer value is cut to the width
  }
}

// A text value, or the code text for an empty one that is not fitted. The whole room of
// the text is copied, in the same pieces in which the decoder has just written it: a copy
// of only its length would read the bytes back in other pieces, which stalls the processor
// on every record.
template <Fit F, std::size_t N>
[[gnu::always_inline]] inline char* PutText(const BoundedText<N>& text, const LineStep& step,
                                            const char* pool, char* out) {
  if (F == Fit::kNone && text.Empty()) {
    return PutWords(out, pool + step.code_offset, step.code_length);
  }
  return PutFitted<F>(text.Length(), step, out, [&](char* at) { std::memcpy(at, text.Data(), N); });
}

// The count of leading zero digits in a word of digits a byte (the first in the lowest
// byte): the low bytes that are 0, short of the last place, which always counts.
[[gnu::always_inline]] inline std::size_t LeadingZeros(uint64_t digits, std::size_t places) {
  return static_cast<std::size_t>(__builtin_ctzll(digits | (uint64_t{1} << (8 * places - 8))) / 8);
}

// The eight decimal places of a value below 10^8, a digit a byte with the first in the
// lowest byte, leading zeros kept. The digits are found side by side in the word's lanes
// (halves, then quarters, then bytes) with multiplications by reciprocals, without a branch.
[[gnu::always_inline]] inline uint64_t EightDigits(uint64_t value) {
  const uint64_t high = value / 10000;
  const uint64_t halves = high | ((value - high * 10000) << 32);            // 4 digits a lane
  const uint64_t hundreds = ((halves * 10486) >> 20) & 0x0000007F0000007F;  // lane / 100
  const uint64_t quarters = hundreds | ((halves - 100 * hundreds) << 16);   // 2 digits a lane
  const uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F000F000F;      // lane / 10
  return tens | ((quarters - 10 * tens) << 8);                              // a digit a byte
}

constexpr uint64_t kZeroDigits = 0x3030303030303030;  // '0' in every byte

// A number of up to eight characters (its sign included), built in one machine word with
// its first character in the lowest byte and stored at once. Writing the digits into a
// buffer and copying them out again would read bytes back right after writing them one or
// two at a time, which stalls the processor on every value. Smaller numbers, the most
// common, take fewer lanes.
template <bool kTwoDigits>
[[gnu::always_inline]] inline bool NumberWord(uint64_t magnitude, bool negative, uint64_t* word,
                                              std::size_t* length) {
  uint64_t w;
  std::size_t n;
  if (magnitude < 100) {
    const uint64_t tens = (magnitude * 103) >> 10;
    const uint64_t digits = tens | ((magnitude - 10 * tens) << 8);
    n = kTwoDigits || magnitude >= 10 ? 2 : 1;
    w = (digits + 0x3030) >> (8 * (2 - n));
  } else if (magnitude < 10000) {
    const uint64_t hundreds = (magnitude * 5243) >> 19;
    const uint64_t quarters = hundreds | ((magnitude - 100 * hundreds) << 16);
    const uint64_t tens = ((quarters * 103) >> 10) & 0x000F000F;
    const uint64_t digits = tens | ((quarters - 10 * tens) << 8);
    n = 4 - LeadingZeros(digits, 4);
    w = (digits + 0x30303030) >> (8 * (4 - n));
  } else if (magnitude < 100000000) {
    const uint64_t digits = EightDigits(magnitude);
    n = 8 - LeadingZeros(digits, 8);
    w = (digits + kZeroDigits) >> (8 * (8 - n));
  } else {
    return false;
  }
  if (negative) {
    if (n == 8) return false;
    w = (w << 8) | static_cast<uint64_t>('-');
    ++n;
  }
  *word = w;
  *length = n;
  return true;
}

template <Fit F, std::size_t N>
char* WriteText(const LineStep& step, const char* pool, char* out) {
  return PutText<F>(*static_cast<const BoundedText<N>*>(step.source), step, pool, out);
}

// Numbers too long for one word, of 8 to 20 digits: the running totals pass 10^8 early in a
// long listing. The digits come in groups of eight, each built in a word as above: the first
// group without its leading zeros, then one or two full groups. Each word is stored whole;
// the next one covers what a word writes past its group.
template <Fit F>
[[gnu::noinline]] char* PutLongNumber(uint64_t magnitude, bool negative, const LineStep& step,
                                      char* out) {
  constexpr uint64_t kGroup = 100000000;
  uint64_t first = magnitude;
  uint64_t middle = 0;
  uint64_t last = 0;
  std::size_t full_groups = 0;
  if (magnitude >= kGroup) {
    const uint64_t high = magnitude / kGroup;
    last = magnitude - high * kGroup;
    first = high;
    full_groups = 1;
    if (high >= kGroup) {
      first = high / kGroup;
      middle = high - first * kGroup;
      full_groups = 2;
    }
  }
  const uint64_t first_digits = EightDigits(first);
  const std::size_t n = 8 - LeadingZeros(first_digits, 8);
  const uint64_t head = (first_digits + kZeroDigits) >> (8 * (8 - n));
  const std::size_t sign = negative ? 1 : 0;
  return PutFitted<F>(sign + n + 8 * full_groups, step, out, [&](char* at) {
    at[0] = '-';  // the digits cover it when there is no sign
    char* p = at + sign;
    std::memcpy(p, &head, 8);
    p += n;
    if (full_groups == 2) {
      const uint64_t word = EightDigits(middle) + kZeroDigits;
      std::memcpy(p, &word, 8);
      p += 8;
    }
    if (full_groups >= 1) {
      const uint64_t word = EightDigits(last) + kZeroDigits;
      std::memcpy(p, &word, 8);
    }
  });
}

template <Fit F, typename T, bool kTwoDigits>
char* WriteNumber(const LineStep& step, const char* /*pool*/, char* out) {
  const T number = *static_cast<const T*>(step.source);
  const bool negative = number < 0;
  const uint64_t magnitude =
      negative ? 0 - static_cast<uint64_t>(number) : static_cast<uint64_t>(number);
  uint64_t word;
  std::size_t length;
  if (!NumberWord<kTwoDigits>(magnitude, negative, &word, &length)) {
    return PutLongNumber<F>(magnitude, negative, step, out);
  }
  return PutFitted<F>(length, step, out, [&](char* at) { std::memcpy(at, &word, 8); });
}

template <Fit F>
ValueWriter WriterFor(ValueKind kind) {
  switch (kind) {
    case ValueKind::kText30:
      return WriteText<F, kFieldARoom>;
    case ValueKind::kText37:
      return WriteText<F, kFieldCRoom>;
    case ValueKind::kText13:
      return WriteText<F, kDateRoom>;
    case ValueKind::kUnsigned16:
      return WriteNumber<F, uint16_t, false>;
    case ValueKind::kTwoDigits16:
      return WriteNumber<F, uint16_t, true>;
    case ValueKind::kUnsigned8:
      return WriteNumber<F, uint8_t, false>;
    case ValueKind::kSigned32:
      return WriteNumber<F, int32_t, false>;
    case ValueKind::kSigned64:
      return WriteNumber<F, int64_t, false>;
    case ValueKind::kNone:
      break;
  }
  return nullptr;
}

// Writes a bar of length cells, put at its place by draw(at), fitted as F says. A bar may be
// as wide as the line, so only the fill that the bar leaves is written, not a whole width.
template <Fit F, typename Draw>
[[gnu::always_inline]] inline char* PutBar(std::size_t length, const LineStep& step, char* out,
                                           Draw draw) {
  if constexpr (F == Fit::kNone) {
    draw(out);
    return out + length;
  } else {
    const std::size_t fill = step.width - length;  // a bar is never wider than its field
    if constexpr (F == Fit::kFillLeft) {
      PutFill(out, step.fill, fill);
      draw(out + fill);
    } else {
      draw(out);
      PutFill(out + length, step.fill, fill);
    }
    return out + step.width;
  }
}

// A bar of the field, fitted as F says; in half cells (kHalves) or in whole cells of the
// step's glyph. The full width is the fitting width, else the default. Each piece is written
// in words of 8, up to 7 bytes past its end, which what follows covers.
template <Fit F, BarField kField, bool kHalves>
char* WriteBar(const LineStep& step, const char* /*pool*/, char* out) {
  const int64_t value = BarValue(kField, *static_cast<const HistoryRecord*>(step.source));
  const uint32_t full = step.width != 0 ? step.width : kDefaultBarWidth;
  if constexpr (kHalves) {
    const uint32_t halves = BarUnits(value, *step.largest, 2 * full);
    return PutBar<F>((halves + 1) / 2, step, out, [&](char* at) {
      PutFill(at, kFullBlock, halves / 2);
      // Past the bar when it ends on a whole cell, where the fill or what follows covers it.
      at[halves / 2] = kLeftHalfBlock;
    });
  } else {
    const uint32_t cells = BarUnits(value, *step.largest, full);
    return PutBar<F>(cells, step, out, [&](char* at) { PutFill(at, step.glyph, cells); });
  }
}

template <Fit F, bool kHalves>
ValueWriter BarWriterFor(BarField field) {
  switch (field) {
    case BarField::kCounterR:
      return WriteBar<F, BarField::kCounterR, kHalves>;
    case BarField::kCounterE:
      return WriteBar<F, BarField::kCounterE, kHalves>;
    case BarField::kBoth:
      return WriteBar<F, BarField::kBoth, kHalves>;
    case BarField::kFieldL:
      return WriteBar<F, BarField::kFieldL, kHalves>;
    case BarField::kFieldU:
      return WriteBar<F, BarField::kFieldU, kHalves>;
    case BarField::kFieldT:
      break;
  }
  return WriteBar<F, BarField::kFieldT, kHalves>;
}

template <Fit F>
ValueWriter BarWriterFor(const BarCode& bar) {
  return bar.glyph == 0 ? BarWriterFor<F, true>(bar.field) : BarWriterFor<F, false>(bar.field);
}

ValueWriter BarWriterFor(const BarCode& bar, uint8_t width, bool fill_left) {
  if (width == 0) return BarWriterFor<Fit::kNone>(bar);
  return fill_left ? BarWriterFor<Fit::kFillLeft>(bar) : BarWriterFor<Fit::kFillRight>(bar);
}

ValueWriter WriterFor(ValueKind kind, uint8_t width, bool fill_left) {
  if (width == 0) return WriterFor<Fit::kNone>(kind);
  return fill_left ? WriterFor<Fit::kFillLeft>(kind) : WriterFor<Fit::kFillRight>(kind);
}

// How the directive before a code fits its value: the width (0: not fitted), the side of
// the fill and its character.
struct Fitting {
  uint8_t width = 0;
  bool fill_left = false;
  char fill = ' ';
};

Fitting FittingOf(const DefinitionPiece* directive) {
  Fitting fitting;
  if (directive == nullptr) return fitting;
  fitting.width = directive->width;
  fitting.fill_left = directive->align == 'L' || directive->align == 'l';
  fitting.fill = directive->dots ? '\xFA' : ' ';
  return fitting;
}

// One definition compiled into a line: the fixed text is gathered in the pool after the
// definition's own text, each value closes a step with the fixed text before it, and the
// longest line the steps can write is added up as they come.
class DefinitionCompiler {
 public:
  DefinitionCompiler(const HistoryRecord& record, const ListingValues& listing, CompiledLine* out)
      : record_(record), listing_(listing), out_(out) {}

  // Each returns false when the line cannot be compiled: its fixed text or a step's is too
  // long for the pool.
  bool AddFixed(std::string_view fixed) {
    if (fixed.size() > kFixedEnd - fixed_end_) return false;
    std::memcpy(out_->pool + fixed_end_, fixed.data(), fixed.size());
    fixed_end_ += fixed.size();
    longest_ += fixed.size();
    return true;
  }

  // A code, fitted as the directive before it says (nullptr: none); piece is where it
  // stands in the definition.
  bool AddCode(std::string_view code, const DefinitionPiece& piece,
               const DefinitionPiece* directive) {
    out_->uses_format = true;
    const Fitting fitting = FittingOf(directive);
    BarCode bar;
    if (ParseBarCode(code, &bar)) return AddBar(bar, fitting);
    const CodeValue value = CodeValueOf(code);
    switch (value) {
      case CodeValue::kNotACode:
        return AddFixed(code);
      case CodeValue::kLineFeedReturn:
        return AddFixed("\n\r");
      case CodeValue::kReturn:
        return AddFixed("\r");
      case CodeValue::kVersion:
        return AddFixed(FitText(ValueText(value), fitting.width, fitting.fill_left ? 'L' : 'R',
                                fitting.fill != ' ')
                            .View());
      default:
        return AddValue(value, code, piece.begin, fitting);
    }
  }

  // The fixed text after the last value, as a step of its own.
  bool Finish() {
    if (fixed_end_ == step_fixed_) return true;
    if (!StepFixedFits()) return false;
    out_->history_step[out_->step_count] = false;
    out_->steps[out_->step_count++] = LineStep{nullptr,
                                               nullptr,
                                               static_cast<uint16_t>(step_fixed_),
                                               static_cast<uint8_t>(fixed_end_ - step_fixed_),
                                               0,
                                               ' ',
                                               0,
                                               0};
    return true;
  }

  std::size_t Longest() const { return longest_; }

 private:
  static constexpr std::size_t kFixedStart = 256;
  static constexpr std::size_t kFixedEnd = sizeof(CompiledLine::pool) - 16;

  // A step holds at most 255 bytes of fixed text.
  bool StepFixedFits() const { return fixed_end_ - step_fixed_ <= 255; }

  // A step that closes the fixed text gathered since the step before.
  LineStep StepBefore(ValueWriter write, const void* source, const Fitting& fitting) const {
    return LineStep{write,
                    source,
                    static_cast<uint16_t>(step_fixed_),
                    static_cast<uint8_t>(fixed_end_ - step_fixed_),
                    fitting.width,
                    fitting.fill,
                    0,
                    0};
  }

  bool AddBar(const BarCode& bar, const Fitting& fitting) {
    if (!StepFixedFits()) return false;
    LineStep step =
        StepBefore(BarWriterFor(bar, fitting.width, fitting.fill_left), &record_, fitting);
    step.largest = &listing_.BarLargest[static_cast<std::size_t>(bar.field)];
    step.glyph = bar.glyph;
    out_->steps[out_->step_count++] = step;
    step_fixed_ = fixed_end_;
    longest_ += fitting.width > 0 ? fitting.width : kDefaultBarWidth;
    return true;
  }

  // A value of the record or the listing; the code text, at code_at in the definition, stands
  // in for an empty text value that is not fitted.
  bool AddValue(CodeValue value, std::string_view code, std::size_t code_at,
                const Fitting& fitting) {
    if (!StepFixedFits()) return false;
    const ValueSource source = ValueSourceOf(value, record_, listing_);
    out_->history_step[out_->step_count] = IsHistoryText(value);
    if (IsHistoryText(value)) out_->dialect = &DialectOf(RunSettings.Codes);
    LineStep step = StepBefore(WriterFor(source.kind, fitting.width, fitting.fill_left),
                               source.storage, fitting);
    step.code_length = static_cast<uint8_t>(code.size());
    step.code_offset = static_cast<uint16_t>(code_at);
    out_->steps[out_->step_count++] = step;
    step_fixed_ = fixed_end_;
    longest_ += fitting.width > 0 ? fitting.width : LongestValue(source.kind);
    return true;
  }

  const HistoryRecord& record_;
  const ListingValues& listing_;
  CompiledLine* const out_;
  std::size_t fixed_end_ = kFixedStart;   // the fixed text gathered so far
  std::size_t step_fixed_ = kFixedStart;  // where the current step's fixed text starts
  std::size_t longest_ = 0;
};

}  // namespace

void CompileDefinition(const Text& definition, CompiledLine* out) {
  CompileDefinition(definition, CurrentRecord, Listing, out);
}

void CompileDefinition(const Text& definition, const HistoryRecord& record,
                       const ListingValues& listing, CompiledLine* out) {
  out->usable = false;
  out->uses_format = false;
  out->step_count = 0;
  out->dialect = nullptr;
  const std::string_view text = definition.View();
  std::memcpy(out->pool, text.data(), text.size());
  DefinitionCompiler compiler(record, listing, out);
  // The directive that the next code will use, set within this definition; a code uses it
  // up, whether it is fitted or not.
  bool pending = false;
  DefinitionPiece directive{};
  for (std::size_t i = 0; i < text.size();) {
    const DefinitionPiece piece = NextPiece(text, i);
    const std::string_view piece_text = text.substr(piece.begin, piece.end - piece.begin);
    i = piece.end;
    if (piece.kind == DefinitionPiece::kDirective) {
      pending = true;
      directive = piece;
      continue;
    }
    const bool added = piece.kind == DefinitionPiece::kPlain
                           ? compiler.AddFixed(piece_text)
                           : compiler.AddCode(piece_text, piece, pending ? &directive : nullptr);
    if (piece.kind == DefinitionPiece::kCode) pending = false;
    if (!added) return;
  }
  if (!compiler.Finish()) return;
  // A line that could reach the limit, or a directive left for the next line, is expanded
  // by ExpandLine, which handles both.
  out->usable = !pending && compiler.Longest() <= Text::kCapacity;
}

namespace {

// The same for a line that shows the history's texts: where each stands is noted, and once
// the line is whole they are written in their harmless form, the last first, as ExpandLine
// writes them.
std::size_t WriteLineWithHistoryTexts(const CompiledLine& line, char* out) {
  std::size_t begin[256];
  std::size_t end[256];
  int count = 0;
  char* p = out;
  for (int s = 0; s < line.step_count; ++s) {
    const LineStep& step = line.steps[s];
    p = PutWords(p, line.pool + step.literal_offset, step.literal_length);
    if (step.write == nullptr) continue;
    char* const at = p;
    p = step.write(step, line.pool, p);
    if (line.history_step[s]) {
      begin[count] = static_cast<std::size_t>(at - out);
      end[count++] = static_cast<std::size_t>(p - out);
    }
  }
  const std::size_t length = static_cast<std::size_t>(p - out);
  while (count-- > 0) MakeHarmless(*line.dialect, out, length, begin[count], end[count]);
  return length;
}

}  // namespace

std::size_t WriteCompiledLine(const CompiledLine& line, char* out) {
  if (line.dialect != nullptr) return WriteLineWithHistoryTexts(line, out);
  char* p = out;
  for (int s = 0; s < line.step_count; ++s) {
    const LineStep& step = line.steps[s];
    p = PutWords(p, line.pool + step.literal_offset, step.literal_length);
    if (step.write != nullptr) p = step.write(step, line.pool, p);
  }
  return static_cast<std::size_t>(p - out);
}

std::size_t ExpandCompiled(const CompiledLine& line, char* out) {
  const std::size_t length = WriteCompiledLine(line, out);
  if (line.uses_format) ResetFieldFormat();
  return length;
}

}  // namespace klov
