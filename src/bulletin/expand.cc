#include "bulletin/expand.h"

#include <cstddef>

#include "app/settings.h"
#include "bulletin/history.h"
#include "console/text.h"

namespace klov {

FieldFormatState FieldFormat;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// True for the upper-case letter and its lower-case form.
bool IsLetter(char c, char upper) { return c == upper || c == static_cast<char>(upper + 32); }

// A value that the pending directive fits. An empty value with no fitting gives way to the
// code text, so that a template shows which code had nothing to say. The fitting is
// FitText's, done on the line itself: a listing fits millions of values, and going through
// a separate text for each cost an eighth of the run.
void AppendFitted(std::string_view value, std::string_view code, Text* line) {
  const std::size_t width = FieldFormat.FieldWidth;
  if (width == 0) {
    line->Append(value.empty() ? code : value);
    return;
  }
  if (value.size() >= width) {
    line->Append(value.substr(0, width));
    return;
  }
  const char fill = FieldFormat.FieldDots ? '\xFA' : ' ';
  switch (FieldFormat.FieldAlign) {
    case 'L':
    case 'l':
      line->AppendRepeated(fill, width - value.size());
      line->Append(value);
      break;
    case 'R':
    case 'r':
      line->Append(value);
      line->AppendRepeated(fill, width - value.size());
      break;
    default:
      line->Append(value);
      break;
  }
}

void AppendNumber(int64_t value, std::string_view code, Text* line) {
  AppendFitted(IntToText(value).View(), code, line);
}

void AppendTwoDigits(uint16_t value, std::string_view code, Text* line) {
  AppendFitted(TwoDigits(value).View(), code, line);
}

// Appends the value of a "@S?" code; false when the letter names none.
bool AppendSystemValue(char letter, std::string_view code, Text* line) {
  switch (letter) {
    case 'M':
      line->Append("\n\r");
      return true;
    case 'R':
      line->Append('\r');
      return true;
    case 'V': {
      BoundedText<40> version = "KLOV.EXE v";
      version += VersionText();
      AppendFitted(version.View(), code, line);
      return true;
    }
    default:
      return false;
  }
}

// Appends the value of a "@H?" code; false when the letter names none.
bool AppendHistoryValue(char letter, std::string_view code, Text* line) {
  const HistoryRecord& record = CurrentRecord;
  switch (letter) {
    case 'A':
      AppendFitted(record.FieldA.View(), code, line);
      return true;
    case 'C':
      AppendFitted(record.FieldC.View(), code, line);
      return true;
    case 'D':
      AppendTwoDigits(record.Day, code, line);
      return true;
    case 'E':
      AppendNumber(record.CounterE, code, line);
      return true;
    case 'H':
      AppendTwoDigits(record.Hour, code, line);
      return true;
    case 'I':
      AppendTwoDigits(record.Minute, code, line);
      return true;
    case 'J':
      AppendNumber(Listing.TotalE, code, line);
      return true;
    case 'K':
      AppendNumber(Listing.TotalR, code, line);
      return true;
    case 'L':
      AppendNumber(record.FieldL, code, line);
      return true;
    case 'M':
      AppendTwoDigits(record.Month, code, line);
      return true;
    case 'N':
      AppendNumber(record.Net, code, line);
      return true;
    case 'O':
      AppendNumber(record.Node, code, line);
      return true;
    case 'P':
      AppendNumber(record.Point, code, line);
      return true;
    case 'R':
      AppendNumber(record.CounterR, code, line);
      return true;
    case 'S':
      AppendTwoDigits(record.Second, code, line);
      return true;
    case 'T':
      AppendNumber(record.FieldT, code, line);
      return true;
    case 'U':
      AppendNumber(record.FieldU, code, line);
      return true;
    case 'V':
      AppendNumber(Listing.RecordNumber, code, line);
      return true;
    case 'W':
      AppendFitted(Listing.FirstTime.View(), code, line);
      return true;
    case 'X':
      AppendFitted(Listing.FirstDate.View(), code, line);
      return true;
    case 'Y':
      AppendTwoDigits(record.Year, code, line);
      return true;
    case 'Z':
      AppendNumber(record.Zone, code, line);
      return true;
    default:
      return false;
  }
}

}  // namespace

void ResetFieldFormat() { FieldFormat = FieldFormatState(); }

void ExpandCode(std::string_view code, Text* line) {
  bool known = false;
  if (code.size() == 3 && code[0] == '@') {
    if (code[1] == 'S') {
      known = AppendSystemValue(code[2], code, line);
    } else if (code[1] == 'H') {
      known = AppendHistoryValue(code[2], code, line);
    }
  }
  if (!known) line->Append(code);
  ResetFieldFormat();
}

Text ExpandLine(const Text& definition) {
  Text line;
  const char* text = definition.Data();
  const std::size_t length = definition.Length();
  std::size_t i = 0;
  while (i < length) {
    // The plain run up to the next '@' goes over in one piece. Runs between codes are a
    // few characters long: a plain loop finds their end faster than a library search.
    std::size_t at = i;
    while (at < length && text[at] != '@') ++at;
    line.Append(std::string_view(text + i, at - i));
    // A full line drops the rest of the text; nothing in it begins a code.
    if (at == length || line.Full()) break;

    const std::size_t p = at;
    const std::size_t plain_end = p + 3 < length ? p + 3 : length;
    std::string_view code(text + p, plain_end - p);
    if (code.size() >= 2 && IsLetter(code[1], 'C')) {
      // A long code: one more character, and a digit after that.
      std::size_t end = p + 4 < length ? p + 4 : length;
      if (p + 4 < length && IsDigit(text[p + 4])) end = p + 5;
      ExpandCode(std::string_view(text + p, end - p), &line);
      i = end;
    } else if (code.size() == 3 && IsLetter(code[1], 'J') &&
               (IsLetter(code[2], 'R') || IsLetter(code[2], 'L'))) {
      const std::size_t width_end = p + 5 < length ? p + 5 : length;
      std::string_view width(text + plain_end, width_end - plain_end);
      // Two digits, as templates almost always write it, need no general conversion.
      // Otherwise the low eight bits of the lenient conversion: a width of -1 becomes 255.
      if (width.size() == 2 && IsDigit(width[0]) && IsDigit(width[1])) {
        FieldFormat.FieldWidth = static_cast<uint8_t>((width[0] - '0') * 10 + (width[1] - '0'));
      } else {
        FieldFormat.FieldWidth = static_cast<uint8_t>(TextToInt(width));
      }
      FieldFormat.FieldAlign = code[2];
      FieldFormat.FieldDots = p + 5 < length && text[p + 5] == '^';
      i = FieldFormat.FieldDots ? p + 6 : width_end;
    } else {
      ExpandCode(code, &line);
      i = plain_end;
    }
  }
  return line;
}

}  // namespace klov
