// The text and record forms of klov-hist: code page 437 (or 866) texts as UTF-8 and back, the CSV
// form of a record and its reader, the lines of the plain dump and the JSON records. The
// commands in hist/ put these together.
#ifndef KLOV_HIST_HIST_FORMAT_H_
#define KLOV_HIST_HIST_FORMAT_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/history.h"
#include "console/code_page.h"
#include "import/stream.h"

namespace klov {

// A code page 437 text (or one of the code page given) as UTF-8: each byte as its glyph,
// 0x00 as U+2400 (SYMBOL FOR NULL).
std::string TextToUtf8(std::string_view cp437, Charset code_page = Charset::kCp437);
// The inverse; false with a message when a character has no byte in the code page or the
// UTF-8 is malformed.
bool Utf8ToText(std::string_view utf8, std::string* cp437, std::string* error,
                Charset code_page = Charset::kCp437);

// Decimal digits only, at most max.
bool ParseHistUnsigned(std::string_view text, uint32_t max, uint32_t* value);
// Numbers of 0 to 65535 joined by the given separators in turn ("--" for a date, ":/." for
// an address); values takes one more than there are separators. With any_allowed, a part
// may be "*", which gives -1.
bool ParseHistJoined(std::string_view text, std::string_view separators, bool any_allowed,
                     int32_t* values);

// The column names of the CSV form, in order, as the header row carries them.
extern const char* const kHistColumns[11];
// One CSV row (without line end) and its inverse over the row's fields; the texts are the
// glyphs of the code page.
std::string HistCsvRow(int64_t index, const HistoryRecord& record,
                       Charset code_page = Charset::kCp437);
bool ParseHistCsvFields(const std::vector<std::string>& fields, HistoryRecord* record,
                        std::string* error, Charset code_page = Charset::kCp437);
// The header row of the CSV form (without line end).
std::string HistCsvHeaderRow();

// The plain dump: a header line and one line per record (without line ends), in columns.
std::string HistPlainHeader();
std::string HistPlainLine(int64_t index, const HistoryRecord& record,
                          Charset code_page = Charset::kCp437);

// A record as a JSON object on one line.
std::string HistJsonRecord(int64_t index, const HistoryRecord& record,
                           Charset code_page = Charset::kCp437);

// One message line of klov-hist on err ("klov-hist: " and the text); control bytes of file
// names, arguments and a log's texts in it are escaped.
void HistSay(std::FILE* err, const std::string& text);

// An input of klov-hist: a file opened through platform/files.h, or a stream (standard
// input, given as "-").
struct HistInput {
  int handle = -1;
  std::FILE* stream = nullptr;  // when set, read instead of the handle
};

// Reads up to count bytes into *got (0 at the end).
Status ReadHistInput(const HistInput& in, void* buffer, std::size_t count, std::size_t* got);

// The longest CSV row that make takes, in bytes from its first byte to its line end (line
// breaks inside quoted fields count): a record's row is at most a few hundred bytes, and the
// limit keeps an input that is no CSV file (/dev/zero) from filling the memory.
constexpr std::size_t kHistCsvRowLimit = 65536;

// Reads the CSV form in blocks and splits it into rows of fields (RFC 4180; a line may end
// in CR LF, LF or CR). Line numbers count from 1.
struct HistCsvReader {
  HistInput in;
  bool failed = false;  // a read failed; the text ends there
  Status read_error;    // the failed read
  std::vector<char> buffer = std::vector<char>(1 << 16);
  std::size_t pos = 0;
  std::size_t end = 0;
  int64_t line = 1;
  uint64_t consumed = 0;  // bytes taken so far, to measure rows
};

enum class HistCsvRead { kRow, kEnd, kError };

// A UTF-8 byte order mark, which spreadsheets put in front of a CSV file, is skipped.
void SkipHistCsvByteOrderMark(HistCsvReader* r);
// The next row that is not an empty line; *row_line is the line on which it starts. A row
// longer than kHistCsvRowLimit is an error. After a failed read the result is kEnd or
// kError, with failed and read_error set.
HistCsvRead ReadHistCsvRow(HistCsvReader* r, std::vector<std::string>* fields, int64_t* row_line,
                           std::string* error);

}  // namespace klov

#endif  // KLOV_HIST_HIST_FORMAT_H_
