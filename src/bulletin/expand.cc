#include "bulletin/expand.h"

#include <cstddef>
#include <cstring>

#include "base/text.h"
#include "bulletin/bar.h"
#include "bulletin/code_dialects.h"
#include "bulletin/history.h"
#include "bulletin/run_settings.h"
#include "bulletin/version.h"

namespace klov {

FieldFormatState FieldFormat;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True for the upper-case letter and its lower-case form.
bool IsLetter(char c, char upper) { return c == upper || c == static_cast<char>(upper + 32); }

// A value that the pending directive fits. An empty value with no fitting gives way to the
// code text, so that a template shows which code had nothing to say.
void AppendFitted(std::string_view value, std::string_view code, Text* line) {
  if (FieldFormat.FieldWidth == 0) {
    line->Append(value.empty() ? code : value);
  } else {
    line->Append(
        FitText(value, FieldFormat.FieldWidth, FieldFormat.FieldAlign, FieldFormat.FieldDots));
  }
}

// A bar, fitted like a value; an empty bar is an empty value fitted, never the code text.
// Its full width is the directive's, else the default width.
void AppendBar(const BarCode& bar, Text* line) {
  const uint8_t width = FieldFormat.FieldWidth;
  char drawn[255];
  const std::size_t length = DrawBar(bar, BarValue(bar.field, CurrentRecord),
                                     Listing.BarLargest[static_cast<std::size_t>(bar.field)],
                                     width != 0 ? width : kDefaultBarWidth, drawn);
  line->Append(FitText(std::string_view(drawn, length), width, FieldFormat.FieldAlign,
                       FieldFormat.FieldDots));
}

}  // namespace

CodeValue CodeValueOf(std::string_view code) {
  if (code.size() != 3 || code[0] != '@') return CodeValue::kNotACode;
  if (code[1] == 'S') {
    switch (code[2]) {
      case 'M':
        return CodeValue::kLineFeedReturn;
      case 'R':
        return CodeValue::kReturn;
      case 'V':
        return CodeValue::kVersion;
      default:
        return CodeValue::kNotACode;
    }
  }
  if (code[1] != 'H') return CodeValue::kNotACode;
  switch (code[2]) {
    case 'A':
      return CodeValue::kFieldA;
    case 'C':
      return CodeValue::kFieldC;
    case 'D':
      return CodeValue::kDay;
    case 'E':
      return CodeValue::kCounterE;
    case 'H':
      return CodeValue::kHour;
    case 'I':
      return CodeValue::kMinute;
    case 'J':
      return CodeValue::kTotalE;
    case 'K':
      return CodeValue::kTotalR;
    case 'L':
      return CodeValue::kFieldL;
    case 'M':
      return CodeValue::kMonth;
    case 'N':
      return CodeValue::kNet;
    case 'O':
      return CodeValue::kNode;
    case 'P':
      return CodeValue::kPoint;
    case 'R':
      return CodeValue::kCounterR;
    case 'S':
      return CodeValue::kSecond;
    case 'T':
      return CodeValue::kFieldT;
    case 'U':
      return CodeValue::kFieldU;
    case 'V':
      return CodeValue::kRecordNumber;
    case 'W':
      return CodeValue::kFirstTime;
    case 'X':
      return CodeValue::kFirstDate;
    case 'Y':
      return CodeValue::kYear;
    case 'Z':
      return CodeValue::kZone;
    default:
      return CodeValue::kNotACode;
  }
}

ValueSource ValueSourceOf(CodeValue value) { return ValueSourceOf(value, CurrentRecord, Listing); }

ValueSource ValueSourceOf(CodeValue value, const HistoryRecord& r, const ListingValues& listing) {
  switch (value) {
    case CodeValue::kFieldA:
      return {ValueKind::kText30, &r.FieldA};
    case CodeValue::kFieldC:
      return {ValueKind::kText37, &r.FieldC};
    case CodeValue::kFirstTime:
      return {ValueKind::kText13, &listing.FirstTime};
    case CodeValue::kFirstDate:
      return {ValueKind::kText13, &listing.FirstDate};
    case CodeValue::kDay:
      return {ValueKind::kTwoDigits16, &r.Day};
    case CodeValue::kHour:
      return {ValueKind::kTwoDigits16, &r.Hour};
    case CodeValue::kMinute:
      return {ValueKind::kTwoDigits16, &r.Minute};
    case CodeValue::kMonth:
      return {ValueKind::kTwoDigits16, &r.Month};
    case CodeValue::kSecond:
      return {ValueKind::kTwoDigits16, &r.Second};
    case CodeValue::kYear:
      return {ValueKind::kTwoDigits16, &r.Year};
    case CodeValue::kCounterE:
      return {ValueKind::kSigned32, &r.CounterE};
    case CodeValue::kCounterR:
      return {ValueKind::kSigned32, &r.CounterR};
    case CodeValue::kTotalE:
      return {ValueKind::kSigned64, &listing.TotalE};
    case CodeValue::kTotalR:
      return {ValueKind::kSigned64, &listing.TotalR};
    case CodeValue::kRecordNumber:
      return {ValueKind::kSigned64, &listing.RecordNumber};
    case CodeValue::kFieldL:
      return {ValueKind::kUnsigned16, &r.FieldL};
    case CodeValue::kNet:
      return {ValueKind::kUnsigned16, &r.Net};
    case CodeValue::kNode:
      return {ValueKind::kUnsigned16, &r.Node};
    case CodeValue::kPoint:
      return {ValueKind::kUnsigned16, &r.Point};
    case CodeValue::kFieldU:
      return {ValueKind::kUnsigned16, &r.FieldU};
    case CodeValue::kZone:
      return {ValueKind::kUnsigned16, &r.Zone};
    case CodeValue::kFieldT:
      return {ValueKind::kUnsigned8, &r.FieldT};
    default:
      return {ValueKind::kNone, nullptr};
  }
}

BoundedText<40> ValueText(CodeValue value) {
  if (value == CodeValue::kVersion) return Join("KLOV.EXE v", VersionText());
  const ValueSource source = ValueSourceOf(value);
  switch (source.kind) {
    case ValueKind::kText30:
      return *static_cast<const BoundedText<30>*>(source.storage);
    case ValueKind::kText37:
      return *static_cast<const BoundedText<37>*>(source.storage);
    case ValueKind::kText13:
      return *static_cast<const BoundedText<13>*>(source.storage);
    case ValueKind::kUnsigned16:
      return IntToText(*static_cast<const uint16_t*>(source.storage));
    case ValueKind::kTwoDigits16:
      return TwoDigits(*static_cast<const uint16_t*>(source.storage));
    case ValueKind::kUnsigned8:
      return IntToText(*static_cast<const uint8_t*>(source.storage));
    case ValueKind::kSigned32:
      return IntToText(*static_cast<const int32_t*>(source.storage));
    case ValueKind::kSigned64:
      return IntToText(*static_cast<const int64_t*>(source.storage));
    case ValueKind::kNone:
      break;
  }
  return BoundedText<40>();
}

DefinitionPiece NextPiece(std::string_view text, std::size_t i) {
  const std::size_t length = text.size();
  DefinitionPiece piece{DefinitionPiece::kPlain, i, i, 0, 'R', false};
  if (text[i] != '@') {
    // Runs between codes are a few characters long: a plain loop finds their end faster
    // than a library search.
    std::size_t at = i;
    while (at < length && text[at] != '@') ++at;
    piece.end = at;
    return piece;
  }
  const std::size_t p = i;
  const std::size_t plain_end = p + 3 < length ? p + 3 : length;
  piece.kind = DefinitionPiece::kCode;
  piece.end = plain_end;
  if (plain_end - p >= 2 && IsLetter(text[p + 1], 'C')) {
    // A long code: one more character, and a digit after that.
    piece.end = p + 4 < length ? p + 4 : length;
    if (p + 4 < length && IsDigit(text[p + 4])) piece.end = p + 5;
  } else if (plain_end - p == 3 && IsLetter(text[p + 1], 'J') &&
             (IsLetter(text[p + 2], 'R') || IsLetter(text[p + 2], 'L'))) {
    piece.kind = DefinitionPiece::kDirective;
    const std::size_t width_end = p + 5 < length ? p + 5 : length;
    // The low eight bits of the lenient conversion: a width of -1 becomes 255.
    piece.width = static_cast<uint8_t>(TextToInt(text.substr(plain_end, width_end - plain_end)));
    piece.align = text[p + 2];
    piece.dots = p + 5 < length && text[p + 5] == '^';
    piece.end = piece.dots ? p + 6 : width_end;
  }
  return piece;
}

void ResetFieldFormat() { FieldFormat = FieldFormatState(); }

void ExpandCode(std::string_view code, Text* line) {
  BarCode bar;
  if (ParseBarCode(code, &bar)) {
    AppendBar(bar, line);
    ResetFieldFormat();
    return;
  }
  CodeValue value = CodeValueOf(code);
  switch (value) {
    case CodeValue::kNotACode:
      line->Append(code);
      break;
    case CodeValue::kLineFeedReturn:
      line->Append("\n\r");
      break;
    case CodeValue::kReturn:
      line->Append('\r');
      break;
    default:
      AppendFitted(ValueText(value).View(), code, line);
      break;
  }
  ResetFieldFormat();
}

namespace {

// Where the history's texts stand in a line, to be written in their harmless form once the
// line is whole and what follows each is known. A definition holds at most 85 codes.
struct HistoryTexts {
  std::size_t count = 0;
  std::size_t begin[Text::kCapacity / 3 + 1];
  std::size_t end[Text::kCapacity / 3 + 1];
};

Text Harmless(const Text& line, const HistoryTexts& texts) {
  char bytes[Text::kCapacity];
  const std::size_t length = line.Length();
  std::memcpy(bytes, line.Data(), length);
  const Dialect& dialect = DialectOf(RunSettings.Codes);
  for (std::size_t k = texts.count; k-- > 0;) {
    MakeHarmless(dialect, bytes, length, texts.begin[k], texts.end[k]);
  }
  return Text(std::string_view(bytes, length));
}

}  // namespace

bool IsHistoryText(CodeValue value) {
  return value == CodeValue::kFieldA || value == CodeValue::kFieldC;
}

Text ExpandLine(const Text& definition) {
  Text line;
  HistoryTexts texts;
  const std::string_view text = definition.View();
  std::size_t i = 0;
  // A full line drops the rest of the text; nothing in it begins a code.
  while (i < text.size() && !line.Full()) {
    DefinitionPiece piece = NextPiece(text, i);
    std::string_view piece_text = text.substr(piece.begin, piece.end - piece.begin);
    switch (piece.kind) {
      case DefinitionPiece::kPlain:
        line.Append(piece_text);
        break;
      case DefinitionPiece::kCode: {
        const std::size_t at = line.Length();
        ExpandCode(piece_text, &line);
        // An empty text's code text stands in its place ("@HA"): that begins no code of any
        // dialect, so it comes through its harmless form as it is.
        if (IsHistoryText(CodeValueOf(piece_text)) && line.Length() > at) {
          texts.begin[texts.count] = at;
          texts.end[texts.count++] = line.Length();
        }
        break;
      }
      case DefinitionPiece::kDirective:
        FieldFormat = FieldFormatState{piece.width, piece.align, piece.dots};
        break;
    }
    i = piece.end;
  }
  return texts.count > 0 ? Harmless(line, texts) : line;
}

}  // namespace klov
