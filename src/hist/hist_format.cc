/*
 * Turns history records into text and CSV text back into records. RecordCells makes the eleven
 * cells that the plain and CSV forms share, while the JSON form prints the fields itself. For
 * reading, SkipHistCsvByteOrderMark is for the start of the input, before the first row; then each
 * ReadHistCsvRow yields the raw fields of one row, which ParseHistCsvFields checks and converts.
 * The reading position, line number and read error live in the HistCsvReader, which Peek and
 * Advance keep up to date. Both directions share the same number and text rules, so a change to
 * one side usually needs its match on the other.
 */
#include "hist/hist_format.h"

#include <algorithm>
#include <cinttypes>
#include <cstdlib>
#include <cstring>

#include "base/utf8.h"
#include "console/cp437.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace klov {

// The order is fixed by more than this table: RecordCells, ParseHistCsvFields and kPlainWidths
// address the columns by these positions, so a column moved here must be moved there too.
const char* const kHistColumns[11] = {"Index",    "Date",     "Time",   "Address",
                                      "FieldA",   "FieldC",   "FieldT", "FieldL",
                                      "CounterR", "CounterE", "FieldU"};

namespace {

constexpr std::size_t kColumnCount = 11;
// Byte 0x00 shows as a space on the screen; in text form it is U+2400 SYMBOL FOR NULL.
constexpr uint32_t kNullSymbol = 0x2400;
// These are the UTF-8 bytes of kNullSymbol. TextToUtf8 writes them and Utf8ToText looks for the
// code point, so the two constants must change together.
constexpr char kNullSymbolUtf8[] = "\xE2\x90\x80";

// ---- numbers ----

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The limit depends on the sign, as an int32_t reaches one further below zero: -2147483648 is
// taken, 2147483648 is not. A lone "-" leaves an empty text, which ParseHistUnsigned refuses. The
// negation goes through 64 bits because the magnitude 2147483648 does not fit an int32_t.
bool ParseCounter(std::string_view text, int32_t* value) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  uint32_t magnitude;
  if (!ParseHistUnsigned(text, negative ? 0x80000000u : 0x7FFFFFFFu, &magnitude)) return false;
  *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
  return true;
}

// ---- the columns ----

std::string Printed(const char* format, unsigned a, unsigned b, unsigned c) {
  // The callers pass 16-bit fields, so the longest result is 65535-65535-65535, 17 characters.
  char buffer[32];
  std::snprintf(buffer, sizeof(buffer), format, a, b, c);
  return buffer;
}

// The eleven cells of a record in the order of kHistColumns, with their widths in
// characters (the texts' UTF-8 glyphs take more bytes than characters).
struct Cells {
  std::string text[kColumnCount];
  std::size_t chars[kColumnCount];
};

Cells RecordCells(int64_t index, const HistoryRecord& r, Charset code_page) {
  Cells cells;
  cells.text[0] = std::to_string(index);
  cells.text[1] = Printed("%04u-%02u-%02u", r.Year, r.Month, r.Day);
  cells.text[2] = Printed("%02u:%02u:%02u", r.Hour, r.Minute, r.Second);
  char address[32];
  // The longest address, 65535:65535/65535.65535, has 23 characters, which is also the width of
  // its column in kPlainWidths.
  std::snprintf(address, sizeof(address), "%u:%u/%u.%u", r.Zone, r.Net, r.Node, r.Point);
  cells.text[3] = address;
  cells.text[4] = TextToUtf8(r.FieldA, code_page);
  cells.text[5] = TextToUtf8(r.FieldC, code_page);
  cells.text[6] = std::to_string(r.FieldT);
  cells.text[7] = std::to_string(r.FieldL);
  cells.text[8] = std::to_string(r.CounterR);
  cells.text[9] = std::to_string(r.CounterE);
  cells.text[10] = std::to_string(r.FieldU);
  // Bytes and characters are the same for the ASCII cells. The two texts are then corrected to
  // their stored lengths, one glyph for each stored byte: three box-drawing characters take nine
  // bytes in UTF-8 but must be padded as 3.
  for (std::size_t i = 0; i < kColumnCount; ++i) cells.chars[i] = cells.text[i].size();
  cells.chars[4] = r.FieldA.Length();
  cells.chars[5] = r.FieldC.Length();
  return cells;
}

// Plain dump widths: wide enough for every value but the date and time of a record whose
// stored numbers are far out of range; negative means right-aligned.
constexpr int kPlainWidths[kColumnCount] = {-7, 10, 8, 23, 30, 37, -6, -6, -11, -11, -6};

std::string PlainLine(const Cells& cells) {
  std::string line;
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    std::size_t width = static_cast<std::size_t>(std::abs(kPlainWidths[i]));
    // The sizes are unsigned, so subtracting without this test would wrap round to a huge pad. A
    // cell wider than its column is printed whole and pushes the rest of the line to the right.
    std::size_t pad = cells.chars[i] < width ? width - cells.chars[i] : 0;
    if (i > 0) line += "  ";
    // An index of 12 in the column of width -7 gets five spaces in front.
    if (kPlainWidths[i] < 0) line.append(pad, ' ');
    line += cells.text[i];
    // The last column gets no padding behind it, so that column adds no trailing spaces to the
    // line.
    if (kPlainWidths[i] > 0 && i + 1 < kColumnCount) line.append(pad, ' ');
  }
  return line;
}

// RFC 4180: quoted when it holds a separator, a quote or a line break, and also at a
// leading or trailing space that a spreadsheet might otherwise trim.
std::string CsvField(const std::string& text) {
  bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
               (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string quoted = "\"";
  for (char c : text) {
    // A quote inside the field is doubled, which ReadHistCsvRow undoes: a"b is written as "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
  // Going byte by byte is sound for UTF-8, since the bytes of a longer sequence are all 0x80 or
  // above and cannot look like a quote or backslash. The cast in the range test matters where char
  // is signed: those bytes would be negative there and be escaped as control characters.
  for (char c : text) {
    if (c == '"' || c == '\\') {
      json += '\\';
      json += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof(escape), "\\u%04x", static_cast<unsigned>(c));
      json += escape;
    } else {
      json += c;
    }
  }
  return json + "\"";
}

template <std::size_t N>
bool ParseTextCell(const std::string& cell, const char* column, Charset code_page,
                   BoundedText<N>* text, std::string* error) {
  std::string bytes;
  std::string why;
  if (!Utf8ToText(cell, &bytes, &why, code_page)) {
    *error = std::string(column) + ": " + why;
    return false;
  }
  // The room is measured after the conversion, one byte for each character, and not in the cell's
  // UTF-8 bytes. A text that is too long is refused, not cut.
  if (bytes.size() > N) {
    *error = std::string(column) + ": " + std::to_string(bytes.size()) +
             " characters, the room is " + std::to_string(N);
    return false;
  }
  text->Assign(bytes);
  return true;
}

// ---- the CSV reader ----

int Peek(HistCsvReader* r) {
  // A refill overwrites the buffer from its start, so the callers copy out what they need before
  // they move on.
  if (r->pos == r->end) {
    r->pos = 0;
    r->end = 0;
    // After a read error no further read is tried, and the first error stays in read_error.
    if (r->failed) return EOF;
    std::size_t n = 0;
    const Status read = ReadHistInput(r->in, r->buffer.data(), r->buffer.size(), &n);
    // The end of the input and a read error both come back as EOF; only failed tells them apart.
    if (!read.ok() || n == 0) {
      r->failed = !read.ok();
      r->read_error = read;
      return EOF;
    }
    r->end = n;
  }
  // Without the cast, a byte 0xFF could be taken for EOF where char is signed.
  return static_cast<unsigned char>(r->buffer[r->pos]);
}

// Valid only after a Peek that did not return EOF. pos starts again at 0 with each refill while
// consumed keeps growing, so lengths are measured with consumed.
void Advance(HistCsvReader* r) {
  ++r->pos;
  ++r->consumed;
}

// CR, LF and CR LF each count as one line. The second Peek may refill the buffer, so a pair split
// between two reads is still taken as one. At the end of the input nothing happens.
void SkipLineEnd(HistCsvReader* r) {
  int c = Peek(r);
  if (c == '\r') {
    Advance(r);
    if (Peek(r) == '\n') Advance(r);
    ++r->line;
  } else if (c == '\n') {
    Advance(r);
    ++r->line;
  }
}

}  // namespace

void HistSay(std::FILE* err, const std::string& text) {
  // The text is an argument and not the format, so a percent sign in a file name prints as it
  // stands.
  std::fprintf(err, "klov-hist: %s\n", EscapedText(text).c_str());
}

Status ReadHistInput(const HistInput& in, void* buffer, std::size_t count, std::size_t* got) {
  if (in.stream == nullptr) return ReadFile(in.handle, buffer, count, got);
  return ReadStream(in.stream, buffer, count, got);
}

std::string TextToUtf8(std::string_view cp437, Charset code_page) {
  std::string utf8;
  for (char c : cp437) {
    if (c == '\0') {
      utf8 += kNullSymbolUtf8;
    } else {
      utf8 += CodePageGlyph(code_page, static_cast<uint8_t>(c));
    }
  }
  return utf8;
}

// On failure *cp437 holds what was converted up to that point, so callers must not use it after
// false.
bool Utf8ToText(std::string_view utf8, std::string* cp437, std::string* error, Charset code_page) {
  cp437->clear();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    uint32_t cp;
    if (NextUtf8(utf8, &pos, &cp) != Utf8::kValid) {
      *error = "malformed UTF-8 at byte " + std::to_string(pos + 1);
      return false;
    }
    // The symbol is caught ahead of the code page lookup, as it stands for the byte 0x00 that
    // TextToUtf8 wrote this way.
    if (cp == kNullSymbol) {
      cp437->push_back('\0');
      continue;
    }
    uint8_t byte = 0;
    if (!CodePageByteOf(code_page, cp, &byte)) {
      char name[16];
      std::snprintf(name, sizeof(name), "U+%04" PRIX32, cp);
      *error = std::string("character ") + name + " has no code page " +
               (code_page == Charset::kCp866 ? "866" : "437") + " byte";
      return false;
    }
    cp437->push_back(static_cast<char>(byte));
  }
  return true;
}

// Takes digits only: no sign, no space, no empty text, but leading zeros are fine. *value is set
// only on success.
bool ParseHistUnsigned(std::string_view text, uint32_t max, uint32_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Testing after each digit keeps v within 32 bits before the next multiplication, so a text of
    // any length cannot overflow the 64 bits. With a limit of 255, "2560" stops at 256.
    if (v > max) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

// values needs room for one more number than there are separators, and may be partly written when
// the result is false. "2:5020/10.0" with ":/." gives 2, 5020, 10 and 0.
bool ParseHistJoined(std::string_view text, std::string_view separators, bool any_allowed,
                     int32_t* values) {
  for (std::size_t i = 0; i <= separators.size(); ++i) {
    const bool last = i == separators.size();
    // The last part takes all the remaining text, so a surplus separator ends up in it and fails
    // as a non-digit: "1-2-3-4" with "--" leaves "3-4".
    std::size_t end = last ? text.size() : text.find(separators[i]);
    if (end == std::string_view::npos) return false;
    std::string_view part = text.substr(0, end);
    uint32_t value;
    if (any_allowed && part == "*") {
      values[i] = -1;
    } else if (ParseHistUnsigned(part, 0xFFFF, &value)) {
      values[i] = static_cast<int32_t>(value);
    } else {
      return false;
    }
    // There is no separator behind the last part, and removing one more character than the view
    // holds would be undefined.
    text.remove_prefix(last ? end : end + 1);
  }
  return true;
}

std::string HistPlainHeader() {
  Cells cells;
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    cells.text[i] = kHistColumns[i];
    cells.chars[i] = cells.text[i].size();
  }
  // Going through PlainLine gives the headings the same widths and alignment as the records below
  // them.
  return PlainLine(cells);
}

std::string HistPlainLine(int64_t index, const HistoryRecord& record, Charset code_page) {
  return PlainLine(RecordCells(index, record, code_page));
}

std::string HistCsvHeaderRow() {
  std::string row;
  for (std::size_t i = 0; i < kColumnCount; ++i)
    row += (i > 0 ? "," : "") + std::string(kHistColumns[i]);
  return row;
}

std::string HistCsvRow(int64_t index, const HistoryRecord& record, Charset code_page) {
  Cells cells = RecordCells(index, record, code_page);
  std::string row;
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    if (i > 0) row += ',';
    row += CsvField(cells.text[i]);
  }
  return row;
}

bool ParseHistCsvFields(const std::vector<std::string>& fields, HistoryRecord* record,
                        std::string* error, Charset code_page) {
  if (fields.size() != kColumnCount) {
    *error = "expected " + std::to_string(kColumnCount) + " columns, found " +
             std::to_string(fields.size());
    return false;
  }
  // The record is built in a local and copied out at the end, so a bad cell leaves *record
  // unchanged.
  HistoryRecord r;
  int32_t v[4];
  uint32_t t;
  // The index is informational: records are written in the order of the rows.
  if (!fields[0].empty() && !std::all_of(fields[0].begin(), fields[0].end(), IsDigit)) {
    *error = "Index: not a number";
    return false;
  }
  // Each part may be 0 to 65535 and the calendar is not consulted, so a stored 0000-00-00 that
  // dump prints can be built again.
  if (!ParseHistJoined(fields[1], "--", false, v)) {
    *error = "Date: expected year-month-day";
    return false;
  }
  // The casts lose nothing: with any_allowed false, ParseHistJoined yields no -1, and its limit is
  // 65535.
  r.Year = static_cast<uint16_t>(v[0]), r.Month = static_cast<uint16_t>(v[1]);
  r.Day = static_cast<uint16_t>(v[2]);
  if (!ParseHistJoined(fields[2], "::", false, v)) {
    *error = "Time: expected hour:minute:second";
    return false;
  }
  r.Hour = static_cast<uint16_t>(v[0]), r.Minute = static_cast<uint16_t>(v[1]);
  r.Second = static_cast<uint16_t>(v[2]);
  if (!ParseHistJoined(fields[3], ":/.", false, v)) {
    *error = "Address: expected zone:net/node.point";
    return false;
  }
  r.Zone = static_cast<uint16_t>(v[0]), r.Net = static_cast<uint16_t>(v[1]);
  r.Node = static_cast<uint16_t>(v[2]), r.Point = static_cast<uint16_t>(v[3]);
  if (!ParseTextCell(fields[4], "FieldA", code_page, &r.FieldA, error)) return false;
  if (!ParseTextCell(fields[5], "FieldC", code_page, &r.FieldC, error)) return false;
  if (!ParseHistUnsigned(fields[6], 0xFF, &t)) {
    *error = "FieldT: expected 0 to 255";
    return false;
  }
  r.FieldT = static_cast<uint8_t>(t);
  if (!ParseHistUnsigned(fields[7], 0xFFFF, &t)) {
    *error = "FieldL: expected 0 to 65535";
    return false;
  }
  r.FieldL = static_cast<uint16_t>(t);
  if (!ParseCounter(fields[8], &r.CounterR)) {
    *error = "CounterR: expected -2147483648 to 2147483647";
    return false;
  }
  if (!ParseCounter(fields[9], &r.CounterE)) {
    *error = "CounterE: expected -2147483648 to 2147483647";
    return false;
  }
  if (!ParseHistUnsigned(fields[10], 0xFFFF, &t)) {
    *error = "FieldU: expected 0 to 65535";
    return false;
  }
  r.FieldU = static_cast<uint16_t>(t);
  *record = r;
  return true;
}

std::string HistJsonRecord(int64_t index, const HistoryRecord& r, Charset code_page) {
  // The numbers have a bounded length and go into fixed buffers; the texts grow with escaping and
  // are joined in as strings. The first piece ends with a comma and the last begins with one, so
  // the two texts fit between them.
  char numbers[320];
  std::snprintf(numbers, sizeof(numbers),
                "{\"Index\": %" PRId64
                ", \"Year\": %u, \"Month\": %u, \"Day\": %u, \"Hour\": %u, \"Minute\": %u, "
                "\"Second\": %u, \"Zone\": %u, \"Net\": %u, \"Node\": %u, \"Point\": %u, ",
                index, r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Zone, r.Net, r.Node,
                r.Point);
  char tail[160];
  std::snprintf(tail, sizeof(tail),
                ", \"FieldT\": %u, \"FieldL\": %u, \"CounterR\": %" PRId32
                ", \"CounterE\": %" PRId32 ", \"FieldU\": %u}",
                r.FieldT, r.FieldL, r.CounterR, r.CounterE, r.FieldU);
  return std::string(numbers) + "\"FieldA\": " + JsonString(TextToUtf8(r.FieldA, code_page)) +
         ", \"FieldC\": " + JsonString(TextToUtf8(r.FieldC, code_page)) + tail;
}

void SkipHistCsvByteOrderMark(HistCsvReader* r) {
  // The Peek is what fills the buffer; until then there is nothing to compare.
  if (Peek(r) != EOF && r->end - r->pos >= 3 &&
      std::memcmp(r->buffer.data() + r->pos, "\xEF\xBB\xBF", 3) == 0) {
    // consumed is left alone, which does no harm because a row's length is the difference of two
    // of its values.
    r->pos += 3;
  }
}

HistCsvRead ReadHistCsvRow(HistCsvReader* r, std::vector<std::string>* fields, int64_t* row_line,
                           std::string* error) {
  fields->clear();
  // Empty lines between rows yield no row, but SkipLineEnd still counts them, so row_line matches
  // the file.
  for (int c = Peek(r); c == '\r' || c == '\n'; c = Peek(r)) SkipLineEnd(r);
  // A read error also ends up here as kEnd, so the caller has to look at r->failed before it takes
  // the input as complete.
  if (Peek(r) == EOF) return HistCsvRead::kEnd;
  *row_line = r->line;
  const uint64_t row_start = r->consumed;
  // The limit covers the row's raw bytes, quotes and commas included. It keeps a quote that is
  // never closed from drawing the rest of the input into memory.
  const auto too_long = [&] {
    if (r->consumed - row_start <= kHistCsvRowLimit) return false;
    *error = "the row is longer than " + std::to_string(kHistCsvRowLimit) + " bytes";
    return true;
  };
  std::string field;
  for (;;) {
    field.clear();
    int c = Peek(r);
    if (c == '"') {
      Advance(r);
      for (;;) {
        if (too_long()) return HistCsvRead::kError;
        c = Peek(r);
        if (c == EOF) {
          *error = "a quoted field is not closed";
          return HistCsvRead::kError;
        }
        Advance(r);
        if (c == '"') {
          // A quote followed by another is one literal quote: the second is consumed here and a
          // single one is added below. Followed by anything else, it closes the field.
          if (Peek(r) != '"') break;
          Advance(r);
        } else if (c == '\n') {
          // Line breaks inside quotes belong to the field but still move the line count, so the
          // next row reports its true line; row_line stays at the row's start.
          ++r->line;
        }
        field += static_cast<char>(c);
      }
      c = Peek(r);
      if (c != EOF && c != ',' && c != '\r' && c != '\n') {
        *error = "text after the closing quote of a field";
        return HistCsvRead::kError;
      }
    } else {
      for (; c != EOF && c != ',' && c != '\r' && c != '\n'; c = Peek(r)) {
        if (too_long()) return HistCsvRead::kError;
        if (c == '"') {
          *error = "a quote inside a field that does not start with one";
          return HistCsvRead::kError;
        }
        field += static_cast<char>(c);
        Advance(r);
      }
    }
    // A row of nothing but commas enters neither loop above, so only this test limits it. It also
    // catches a row whose last bytes crossed the limit.
    if (too_long()) return HistCsvRead::kError;
    fields->push_back(field);
    // A comma promises another field even when nothing follows it: "a," gives two fields, the
    // second one empty.
    if (Peek(r) != ',') break;
    Advance(r);
  }
  // At the end of the input this does nothing, so a last row without a line break counts like the
  // others.
  SkipLineEnd(r);
  return HistCsvRead::kRow;
}

}  // namespace klov
