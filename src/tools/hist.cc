#include "tools/hist.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "console/cp437.h"

namespace klov {

const char* const kHistColumns[11] = {"Index",    "Date",     "Time",   "Address",
                                      "FieldA",   "FieldC",   "FieldT", "FieldL",
                                      "CounterR", "CounterE", "FieldU"};

namespace {

constexpr char kVersion[] = "klov-hist 1.10\n";

constexpr char kUsage[] =
    "Usage: klov-hist dump [--csv | --json] FILE\n"
    "       klov-hist make CSV OUT\n"
    "       klov-hist filter [FILTERS] IN OUT\n"
    "       klov-hist --help | --version\n"
    "\n"
    "Inspects and builds FrontDoor history files (102-byte records).\n"
    "\n"
    "  dump FILE        one line per record with every field\n"
    "    --csv          the CSV form instead (a header row, then one row per record)\n"
    "    --json         a JSON document instead\n"
    "  make CSV OUT     builds a history file from the CSV form of dump\n"
    "  filter IN OUT    keeps record 0 and the entries that pass every filter given:\n"
    "    --from DATE    on or after DATE (YYYY-MM-DD)\n"
    "    --to DATE      on or before DATE (YYYY-MM-DD)\n"
    "    --address PAT  zone:net/node.point, '*' for any part; repeatable: an entry\n"
    "                   matching any PAT passes; !PAT drops the entries it matches\n"
    "    --active       at least one counter above 0\n"
    "\n"
    "Exit status: 0 ok, 1 bad usage or bad input, 2 a file could not be read or written.\n";

constexpr std::size_t kColumnCount = 11;
// Byte 0x00 shows as a space on the screen; in text form it is U+2400 SYMBOL FOR NULL.
constexpr uint32_t kNullSymbol = 0x2400;
constexpr char kNullSymbolUtf8[] = "\xE2\x90\x80";

// ---- UTF-8 and code page 437 ----

// Decodes the code point at *pos and moves past it; false for malformed UTF-8 (a truncated
// sequence, an overlong form, a surrogate or a value above U+10FFFF).
bool NextCodePoint(std::string_view s, std::size_t* pos, uint32_t* cp) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  unsigned char lead = byte(*pos);
  std::size_t extra;
  uint32_t value;
  uint32_t minimum;
  if (lead < 0x80) {
    *cp = lead;
    ++*pos;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1, value = lead & 0x1F, minimum = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, value = lead & 0x0F, minimum = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, value = lead & 0x07, minimum = 0x10000;
  } else {
    return false;
  }
  if (*pos + extra >= s.size()) return false;
  for (std::size_t i = 1; i <= extra; ++i) {
    unsigned char next = byte(*pos + i);
    if ((next & 0xC0) != 0x80) return false;
    value = (value << 6) | (next & 0x3F);
  }
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *cp = value;
  *pos += extra + 1;
  return true;
}

struct GlyphByte {
  uint32_t code_point;
  uint8_t byte;
};
using GlyphTable = std::array<GlyphByte, 255>;

// The glyphs of bytes 0x01 to 0xFF by code point. 0x00 is left out: its glyph is the space
// of 0x20, and it has U+2400 of its own.
const GlyphTable& GlyphBytes() {
  static const GlyphTable table = [] {
    GlyphTable t{};
    for (int b = 1; b <= 255; ++b) {
      std::string_view glyph = Cp437Glyph(static_cast<uint8_t>(b));
      std::size_t pos = 0;
      uint32_t cp = 0;
      if (!glyph.empty()) NextCodePoint(glyph, &pos, &cp);
      t[b - 1] = {cp, static_cast<uint8_t>(b)};
    }
    std::sort(t.begin(), t.end(),
              [](const GlyphByte& a, const GlyphByte& b) { return a.code_point < b.code_point; });
    return t;
  }();
  return table;
}

// ---- numbers ----

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Decimal digits only, at most max.
bool ParseUnsigned(std::string_view text, uint32_t max, uint32_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (!IsDigit(c)) return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    if (v > max) return false;
  }
  *value = static_cast<uint32_t>(v);
  return true;
}

bool ParseCounter(std::string_view text, int32_t* value) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  uint32_t magnitude;
  if (!ParseUnsigned(text, negative ? 0x80000000u : 0x7FFFFFFFu, &magnitude)) return false;
  *value = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
  return true;
}

// Numbers of 0 to 65535 joined by the given separators in turn ("--" for a date, ":/." for
// an address). With any_allowed, a part may be "*", which gives -1.
bool ParseJoined(std::string_view text, std::string_view separators, bool any_allowed,
                 int32_t* values) {
  for (std::size_t i = 0; i <= separators.size(); ++i) {
    const bool last = i == separators.size();
    std::size_t end = last ? text.size() : text.find(separators[i]);
    if (end == std::string_view::npos) return false;
    std::string_view part = text.substr(0, end);
    uint32_t value;
    if (any_allowed && part == "*") {
      values[i] = -1;
    } else if (ParseUnsigned(part, 0xFFFF, &value)) {
      values[i] = static_cast<int32_t>(value);
    } else {
      return false;
    }
    text.remove_prefix(last ? end : end + 1);
  }
  return true;
}

// ---- the columns ----

std::string Printed(const char* format, unsigned a, unsigned b, unsigned c) {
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

Cells RecordCells(int64_t index, const HistoryRecord& r) {
  Cells cells;
  cells.text[0] = std::to_string(index);
  cells.text[1] = Printed("%04u-%02u-%02u", r.Year, r.Month, r.Day);
  cells.text[2] = Printed("%02u:%02u:%02u", r.Hour, r.Minute, r.Second);
  char address[32];
  std::snprintf(address, sizeof(address), "%u:%u/%u.%u", r.Zone, r.Net, r.Node, r.Point);
  cells.text[3] = address;
  cells.text[4] = TextToUtf8(r.FieldA);
  cells.text[5] = TextToUtf8(r.FieldC);
  cells.text[6] = std::to_string(r.FieldT);
  cells.text[7] = std::to_string(r.FieldL);
  cells.text[8] = std::to_string(r.CounterR);
  cells.text[9] = std::to_string(r.CounterE);
  cells.text[10] = std::to_string(r.FieldU);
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
    std::size_t pad = cells.chars[i] < width ? width - cells.chars[i] : 0;
    if (i > 0) line += "  ";
    if (kPlainWidths[i] < 0) line.append(pad, ' ');
    line += cells.text[i];
    if (kPlainWidths[i] > 0 && i + 1 < kColumnCount) line.append(pad, ' ');
  }
  return line;
}

std::string PlainHeader() {
  Cells cells;
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    cells.text[i] = kHistColumns[i];
    cells.chars[i] = cells.text[i].size();
  }
  return PlainLine(cells);
}

std::string CsvHeaderRow() {
  std::string row;
  for (std::size_t i = 0; i < kColumnCount; ++i)
    row += (i > 0 ? "," : "") + std::string(kHistColumns[i]);
  return row;
}

// RFC 4180: quoted when it holds a separator, a quote or a line break, and also at a
// leading or trailing space that a spreadsheet might otherwise trim.
std::string CsvField(const std::string& text) {
  bool quote = text.find_first_of(",\"\r\n") != std::string::npos ||
               (!text.empty() && (text.front() == ' ' || text.back() == ' '));
  if (!quote) return text;
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string JsonString(const std::string& text) {
  std::string json = "\"";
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

std::string JsonRecord(int64_t index, const HistoryRecord& r) {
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
  return std::string(numbers) + "\"FieldA\": " + JsonString(TextToUtf8(r.FieldA)) +
         ", \"FieldC\": " + JsonString(TextToUtf8(r.FieldC)) + tail;
}

template <std::size_t N>
bool ParseTextCell(const std::string& cell, const char* column, BoundedText<N>* text,
                   std::string* error) {
  std::string bytes;
  std::string why;
  if (!Utf8ToText(cell, &bytes, &why)) {
    *error = std::string(column) + ": " + why;
    return false;
  }
  if (bytes.size() > N) {
    *error = std::string(column) + ": " + std::to_string(bytes.size()) +
             " characters, the room is " + std::to_string(N);
    return false;
  }
  text->Assign(bytes);
  return true;
}

// ---- the CSV reader ----

// Reads the CSV form in blocks and splits it into rows of fields (RFC 4180; a line may end
// in CR LF, LF or CR). Line numbers count from 1.
struct CsvReader {
  std::FILE* in = nullptr;
  std::vector<char> buffer = std::vector<char>(1 << 16);
  std::size_t pos = 0;
  std::size_t end = 0;
  int64_t line = 1;
};

int Peek(CsvReader* r) {
  if (r->pos == r->end) {
    r->pos = 0;
    r->end = std::fread(r->buffer.data(), 1, r->buffer.size(), r->in);
    if (r->end == 0) return EOF;
  }
  return static_cast<unsigned char>(r->buffer[r->pos]);
}

void Advance(CsvReader* r) { ++r->pos; }

void SkipLineEnd(CsvReader* r) {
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

// A UTF-8 byte order mark, which spreadsheets put in front of a CSV file, is skipped.
void SkipByteOrderMark(CsvReader* r) {
  if (Peek(r) != EOF && r->end - r->pos >= 3 &&
      std::memcmp(r->buffer.data() + r->pos, "\xEF\xBB\xBF", 3) == 0) {
    r->pos += 3;
  }
}

enum class CsvRead { kRow, kEnd, kError };

// The next row that is not an empty line; *row_line is the line on which it starts.
CsvRead ReadCsvRow(CsvReader* r, std::vector<std::string>* fields, int64_t* row_line,
                   std::string* error) {
  fields->clear();
  for (int c = Peek(r); c == '\r' || c == '\n'; c = Peek(r)) SkipLineEnd(r);
  if (Peek(r) == EOF) return CsvRead::kEnd;
  *row_line = r->line;
  std::string field;
  for (;;) {
    field.clear();
    int c = Peek(r);
    if (c == '"') {
      Advance(r);
      for (;;) {
        c = Peek(r);
        if (c == EOF) {
          *error = "a quoted field is not closed";
          return CsvRead::kError;
        }
        Advance(r);
        if (c == '"') {
          if (Peek(r) != '"') break;
          Advance(r);
        } else if (c == '\n') {
          ++r->line;
        }
        field += static_cast<char>(c);
      }
      c = Peek(r);
      if (c != EOF && c != ',' && c != '\r' && c != '\n') {
        *error = "text after the closing quote of a field";
        return CsvRead::kError;
      }
    } else {
      for (; c != EOF && c != ',' && c != '\r' && c != '\n'; c = Peek(r)) {
        if (c == '"') {
          *error = "a quote inside a field that does not start with one";
          return CsvRead::kError;
        }
        field += static_cast<char>(c);
        Advance(r);
      }
    }
    fields->push_back(field);
    if (Peek(r) != ',') break;
    Advance(r);
  }
  SkipLineEnd(r);
  return CsvRead::kRow;
}

// ---- output files ----

// A file written beside its target and renamed over it once complete, so that a failed
// run leaves the target as it was.
struct PendingOutput {
  std::FILE* file = nullptr;
  std::string temp;
  std::string target;
};

bool CreatePendingOutput(const std::string& target, PendingOutput* out) {
  out->target = target;
  for (int n = 0; n < 100 && out->file == nullptr; ++n) {
    out->temp = target + ".klov-hist-" + std::to_string(n);
    out->file = std::fopen(out->temp.c_str(), "wbx");  // never takes over an existing file
  }
  return out->file != nullptr;
}

void AbandonPendingOutput(PendingOutput* out) {
  if (out->file != nullptr) std::fclose(out->file);
  out->file = nullptr;
  std::remove(out->temp.c_str());
}

bool FinishPendingOutput(PendingOutput* out) {
  bool ok = std::fflush(out->file) == 0 && !std::ferror(out->file);
  ok = std::fclose(out->file) == 0 && ok;
  out->file = nullptr;
  ok = ok && std::rename(out->temp.c_str(), out->target.c_str()) == 0;
  if (!ok) std::remove(out->temp.c_str());
  return ok;
}

// ---- the commands ----

int CannotRead(const std::string& path, std::FILE* err) {
  std::fprintf(err, "klov-hist: cannot read %s\n", path.c_str());
  return kHistFileError;
}

int CannotWrite(const std::string& path, std::FILE* err) {
  std::fprintf(err, "klov-hist: cannot write %s\n", path.c_str());
  return kHistFileError;
}

int Dump(const std::string& path, DumpFormat format, std::FILE* out, std::FILE* err) {
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return CannotRead(path, err);
  if (format == DumpFormat::kPlain) {
    std::fprintf(out, "%s\n", PlainHeader().c_str());
  } else if (format == DumpFormat::kCsv) {
    std::fprintf(out, "%s\r\n", CsvHeaderRow().c_str());
  } else {
    std::fputs("{\n  \"Records\": [", out);
  }
  unsigned char bytes[kHistoryRecordSize];
  int64_t index = 0;
  std::size_t got;
  while ((got = std::fread(bytes, 1, sizeof(bytes), in)) == sizeof(bytes)) {
    HistoryRecord record = DecodeHistoryRecord(bytes);
    if (format == DumpFormat::kPlain) {
      std::fprintf(out, "%s\n", PlainLine(RecordCells(index, record)).c_str());
    } else if (format == DumpFormat::kCsv) {
      std::fprintf(out, "%s\r\n", HistCsvRow(index, record).c_str());
    } else {
      std::fprintf(out, "%s\n    %s", index > 0 ? "," : "", JsonRecord(index, record).c_str());
    }
    ++index;
  }
  bool read_failed = std::ferror(in) != 0;
  std::fclose(in);
  if (read_failed) return CannotRead(path, err);

  const int64_t offset = index * static_cast<int64_t>(kHistoryRecordSize);
  if (format == DumpFormat::kJson) {
    std::fprintf(out, "%s],\n  \"TrailingBytes\": %zu\n}\n", index > 0 ? "\n  " : "", got);
  }
  if (got > 0 && format == DumpFormat::kPlain) {
    std::fprintf(out, "trailing partial record: %zu bytes at offset %" PRId64 ", not counted\n",
                 got, offset);
  } else if (got > 0) {
    std::fprintf(err,
                 "klov-hist: %s: trailing partial record: %zu bytes at offset %" PRId64
                 ", not counted\n",
                 path.c_str(), got, offset);
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fputs("klov-hist: cannot write the output\n", err);
    return kHistFileError;
  }
  return kHistOk;
}

int Make(const std::string& csv_path, const std::string& out_path, std::FILE* err) {
  CsvReader reader;
  reader.in = std::fopen(csv_path.c_str(), "rb");
  if (reader.in == nullptr) return CannotRead(csv_path, err);
  PendingOutput out;
  if (!CreatePendingOutput(out_path, &out)) {
    std::fclose(reader.in);
    return CannotWrite(out_path, err);
  }

  int status = kHistOk;
  std::vector<std::string> fields;
  int64_t line = 1;
  std::string error;
  SkipByteOrderMark(&reader);
  CsvRead read = ReadCsvRow(&reader, &fields, &line, &error);
  if (read == CsvRead::kRow &&
      !std::equal(fields.begin(), fields.end(), std::begin(kHistColumns), std::end(kHistColumns))) {
    error = "expected the header row " + CsvHeaderRow();
    read = CsvRead::kError;
  } else if (read == CsvRead::kEnd) {
    error = "no header row";
    read = CsvRead::kError;
  }
  while (read == CsvRead::kRow) {
    read = ReadCsvRow(&reader, &fields, &line, &error);
    if (read != CsvRead::kRow) break;
    HistoryRecord record;
    if (!ParseHistCsvFields(fields, &record, &error)) {
      read = CsvRead::kError;
      break;
    }
    unsigned char bytes[kHistoryRecordSize];
    EncodeHistoryRecord(record, bytes);
    if (std::fwrite(bytes, 1, sizeof(bytes), out.file) != sizeof(bytes)) {
      status = CannotWrite(out_path, err);
      break;
    }
  }
  if (std::ferror(reader.in)) {
    status = CannotRead(csv_path, err);
  } else if (read == CsvRead::kError) {
    std::fprintf(err, "klov-hist: %s:%" PRId64 ": %s\n", csv_path.c_str(), line, error.c_str());
    status = kHistBadInput;
  }
  std::fclose(reader.in);
  if (status != kHistOk) {
    AbandonPendingOutput(&out);
    return status;
  }
  return FinishPendingOutput(&out) ? kHistOk : CannotWrite(out_path, err);
}

int Filter(const std::string& in_path, const std::string& out_path, const HistFilter& filter,
           std::FILE* err) {
  std::FILE* in = std::fopen(in_path.c_str(), "rb");
  if (in == nullptr) return CannotRead(in_path, err);
  PendingOutput out;
  if (!CreatePendingOutput(out_path, &out)) {
    std::fclose(in);
    return CannotWrite(out_path, err);
  }
  int status = kHistOk;
  unsigned char bytes[kHistoryRecordSize];
  int64_t index = 0;
  std::size_t got;
  while ((got = std::fread(bytes, 1, sizeof(bytes), in)) == sizeof(bytes)) {
    // Kept records are copied as they stand, bytes behind the texts included.
    if (index == 0 || PassesFilter(filter, DecodeHistoryRecord(bytes))) {
      if (std::fwrite(bytes, 1, sizeof(bytes), out.file) != sizeof(bytes)) {
        status = CannotWrite(out_path, err);
        break;
      }
    }
    ++index;
  }
  if (status == kHistOk && std::ferror(in)) status = CannotRead(in_path, err);
  std::fclose(in);
  if (status != kHistOk) {
    AbandonPendingOutput(&out);
    return status;
  }
  if (got > 0) {
    std::fprintf(err, "klov-hist: %s: trailing partial record of %zu bytes dropped\n",
                 in_path.c_str(), got);
  }
  return FinishPendingOutput(&out) ? kHistOk : CannotWrite(out_path, err);
}

// ---- arguments ----

bool TakeValue(const std::vector<std::string>& args, std::size_t* i, const std::string& name,
               bool has_inline, const std::string& inline_value, std::string* value,
               std::string* error) {
  if (has_inline) {
    *value = inline_value;
  } else if (*i + 1 < args.size()) {
    *value = args[++*i];
  } else {
    *error = name + " needs a value";
    return false;
  }
  return true;
}

bool ParseOption(const std::vector<std::string>& args, std::size_t* i, HistArguments* parsed,
                 std::string* error) {
  const std::string& arg = args[*i];
  std::size_t equals = arg.find('=');
  std::string name = arg.substr(0, equals);
  bool has_inline = equals != std::string::npos;
  std::string inline_value = has_inline ? arg.substr(equals + 1) : "";
  const HistAction action = parsed->action;

  if (name == "--csv" || name == "--json") {
    if (action != HistAction::kDump) {
      *error = name + " is an option of dump only";
      return false;
    }
    DumpFormat format = name == "--csv" ? DumpFormat::kCsv : DumpFormat::kJson;
    if (parsed->format != DumpFormat::kPlain && parsed->format != format) {
      *error = "--csv and --json exclude each other";
      return false;
    }
    parsed->format = format;
  } else if (name == "--active") {
    if (action != HistAction::kFilter) {
      *error = "--active is an option of filter only";
      return false;
    }
    parsed->filter.active = true;
  } else if (name == "--from" || name == "--to" || name == "--address") {
    if (action != HistAction::kFilter) {
      *error = name + " is an option of filter only";
      return false;
    }
    std::string value;
    if (!TakeValue(args, i, name, has_inline, inline_value, &value, error)) return false;
    HistFilter& filter = parsed->filter;
    if (name == "--address") {
      AddressPattern pattern;
      if (!ParseAddressPattern(value, &pattern)) {
        *error = "bad address pattern '" + value + "' (zone:net/node.point, '*' for any part)";
        return false;
      }
      filter.addresses.push_back(pattern);
      return true;
    }
    bool from = name == "--from";
    if (from ? filter.has_from : filter.has_to) {
      *error = name + " is given twice";
      return false;
    }
    if (!ParseHistDate(value, from ? &filter.from : &filter.to)) {
      *error = "bad date '" + value + "' for " + name + " (YYYY-MM-DD)";
      return false;
    }
    (from ? filter.has_from : filter.has_to) = true;
    return true;
  } else {
    *error = "unknown option " + arg;
    return false;
  }
  if (has_inline) {
    *error = name + " takes no value";
    return false;
  }
  return true;
}

uint64_t DateKey(uint16_t year, uint16_t month, uint16_t day) {
  return (static_cast<uint64_t>(year) << 32) | (static_cast<uint64_t>(month) << 16) | day;
}

}  // namespace

std::string TextToUtf8(std::string_view cp437) {
  std::string utf8;
  for (char c : cp437) {
    if (c == '\0') {
      utf8 += kNullSymbolUtf8;
    } else {
      utf8 += Cp437Glyph(static_cast<uint8_t>(c));
    }
  }
  return utf8;
}

bool Utf8ToText(std::string_view utf8, std::string* cp437, std::string* error) {
  const GlyphTable& table = GlyphBytes();
  cp437->clear();
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    uint32_t cp;
    if (!NextCodePoint(utf8, &pos, &cp)) {
      *error = "malformed UTF-8 at byte " + std::to_string(pos + 1);
      return false;
    }
    if (cp == kNullSymbol) {
      cp437->push_back('\0');
      continue;
    }
    auto it = std::lower_bound(table.begin(), table.end(), cp,
                               [](const GlyphByte& g, uint32_t v) { return g.code_point < v; });
    if (it == table.end() || it->code_point != cp) {
      char name[16];
      std::snprintf(name, sizeof(name), "U+%04" PRIX32, cp);
      *error = std::string("character ") + name + " has no code page 437 byte";
      return false;
    }
    cp437->push_back(static_cast<char>(it->byte));
  }
  return true;
}

std::string HistCsvRow(int64_t index, const HistoryRecord& record) {
  Cells cells = RecordCells(index, record);
  std::string row;
  for (std::size_t i = 0; i < kColumnCount; ++i) {
    if (i > 0) row += ',';
    row += CsvField(cells.text[i]);
  }
  return row;
}

bool ParseHistCsvFields(const std::vector<std::string>& fields, HistoryRecord* record,
                        std::string* error) {
  if (fields.size() != kColumnCount) {
    *error = "expected " + std::to_string(kColumnCount) + " columns, found " +
             std::to_string(fields.size());
    return false;
  }
  HistoryRecord r;
  int32_t v[4];
  uint32_t t;
  // The index is informational: records are written in the order of the rows.
  if (!fields[0].empty() && !std::all_of(fields[0].begin(), fields[0].end(), IsDigit)) {
    *error = "Index: not a number";
    return false;
  }
  if (!ParseJoined(fields[1], "--", false, v)) {
    *error = "Date: expected year-month-day";
    return false;
  }
  r.Year = static_cast<uint16_t>(v[0]), r.Month = static_cast<uint16_t>(v[1]);
  r.Day = static_cast<uint16_t>(v[2]);
  if (!ParseJoined(fields[2], "::", false, v)) {
    *error = "Time: expected hour:minute:second";
    return false;
  }
  r.Hour = static_cast<uint16_t>(v[0]), r.Minute = static_cast<uint16_t>(v[1]);
  r.Second = static_cast<uint16_t>(v[2]);
  if (!ParseJoined(fields[3], ":/.", false, v)) {
    *error = "Address: expected zone:net/node.point";
    return false;
  }
  r.Zone = static_cast<uint16_t>(v[0]), r.Net = static_cast<uint16_t>(v[1]);
  r.Node = static_cast<uint16_t>(v[2]), r.Point = static_cast<uint16_t>(v[3]);
  if (!ParseTextCell(fields[4], "FieldA", &r.FieldA, error)) return false;
  if (!ParseTextCell(fields[5], "FieldC", &r.FieldC, error)) return false;
  if (!ParseUnsigned(fields[6], 0xFF, &t)) {
    *error = "FieldT: expected 0 to 255";
    return false;
  }
  r.FieldT = static_cast<uint8_t>(t);
  if (!ParseUnsigned(fields[7], 0xFFFF, &t)) {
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
  if (!ParseUnsigned(fields[10], 0xFFFF, &t)) {
    *error = "FieldU: expected 0 to 65535";
    return false;
  }
  r.FieldU = static_cast<uint16_t>(t);
  *record = r;
  return true;
}

bool ParseHistDate(std::string_view text, HistDate* date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  uint32_t y, m, d;
  if (!ParseUnsigned(text.substr(0, 4), 9999, &y) || !ParseUnsigned(text.substr(5, 2), 12, &m) ||
      !ParseUnsigned(text.substr(8, 2), 31, &d) || m < 1 || d < 1) {
    return false;
  }
  *date = {static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d)};
  return true;
}

bool ParseAddressPattern(std::string_view text, AddressPattern* pattern) {
  AddressPattern p;
  p.exclude = !text.empty() && text[0] == '!';
  if (p.exclude) text.remove_prefix(1);
  if (!ParseJoined(text, ":/.", true, p.part)) return false;
  *pattern = p;
  return true;
}

bool PassesFilter(const HistFilter& filter, const HistoryRecord& record) {
  uint64_t key = DateKey(record.Year, record.Month, record.Day);
  if (filter.has_from && key < DateKey(filter.from.year, filter.from.month, filter.from.day)) {
    return false;
  }
  if (filter.has_to && key > DateKey(filter.to.year, filter.to.month, filter.to.day)) {
    return false;
  }
  if (filter.active && record.CounterR <= 0 && record.CounterE <= 0) return false;
  const int32_t address[4] = {record.Zone, record.Net, record.Node, record.Point};
  bool any_include = false;
  bool included = false;
  for (const AddressPattern& p : filter.addresses) {
    bool match = true;
    for (int i = 0; i < 4; ++i) match = match && (p.part[i] < 0 || p.part[i] == address[i]);
    if (p.exclude && match) return false;
    if (!p.exclude) {
      any_include = true;
      included = included || match;
    }
  }
  return !any_include || included;
}

bool ParseHistArguments(const std::vector<std::string>& args, HistArguments* parsed,
                        std::string* error) {
  *parsed = HistArguments();
  // --help and --version answer wherever they stand, ahead of any other complaint.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return true;
    if (arg == "--version") {
      parsed->action = HistAction::kVersion;
      return true;
    }
  }
  if (args.empty()) {
    *error = "no command given";
    return false;
  }
  const std::string& command = args[0];
  if (command == "dump") {
    parsed->action = HistAction::kDump;
  } else if (command == "make") {
    parsed->action = HistAction::kMake;
  } else if (command == "filter") {
    parsed->action = HistAction::kFilter;
  } else {
    *error = "unknown command '" + command + "' (dump, make or filter)";
    return false;
  }
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (!ParseOption(args, &i, parsed, error)) return false;
    } else {
      parsed->operands.push_back(arg);
    }
  }
  const std::size_t wanted = parsed->action == HistAction::kDump ? 1 : 2;
  if (parsed->operands.size() != wanted) {
    *error = command + (parsed->action == HistAction::kDump   ? " takes one FILE"
                        : parsed->action == HistAction::kMake ? " takes CSV and OUT"
                                                              : " takes IN and OUT");
    return false;
  }
  const HistFilter& f = parsed->filter;
  if (f.has_from && f.has_to &&
      DateKey(f.from.year, f.from.month, f.from.day) > DateKey(f.to.year, f.to.month, f.to.day)) {
    *error = "the --from date is after the --to date";
    return false;
  }
  return true;
}

int RunHist(int argc, char** argv, std::FILE* out, std::FILE* err) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  HistArguments parsed;
  std::string error;
  if (!ParseHistArguments(args, &parsed, &error)) {
    std::fprintf(err, "klov-hist: %s\nTry 'klov-hist --help'.\n", error.c_str());
    return kHistBadInput;
  }
  switch (parsed.action) {
    case HistAction::kHelp:
      std::fputs(kUsage, out);
      break;
    case HistAction::kVersion:
      std::fputs(kVersion, out);
      break;
    case HistAction::kDump:
      return Dump(parsed.operands[0], parsed.format, out, err);
    case HistAction::kMake:
      return Make(parsed.operands[0], parsed.operands[1], err);
    case HistAction::kFilter:
      return Filter(parsed.operands[0], parsed.operands[1], parsed.filter, err);
  }
  return std::fflush(out) == 0 ? kHistOk : kHistFileError;
}

int HistMain(int argc, char** argv) { return RunHist(argc, argv, stdout, stderr); }

}  // namespace klov
