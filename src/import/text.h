// The small pieces that klov-hist import builds entries from: wall-clock times as plain
// seconds, the remote's texts as an entry holds them, counters and FidoNet addresses as the
// mailers write them.
#ifndef KLOV_IMPORT_TEXT_H_
#define KLOV_IMPORT_TEXT_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/bounded_text.h"
#include "bulletin/history.h"
#include "import/charset.h"
#include "platform/local_time.h"

namespace klov {

// ---- wall-clock times ----

// Days from 1970-01-01 in the proleptic Gregorian calendar (negative before it).
int64_t DaysFromCivil(int64_t year, int month, int day);
// A wall-clock date and time as seconds from 1970-01-01 00:00:00 of the same clock, with no
// zone: differences are seconds on line, and order is the order of the times.
int64_t WallSeconds(const LocalFields& t);
// The inverse: what the mailers that store local time as seconds since 1970 mean by it.
LocalFields WallFields(int64_t seconds);
// A day of the (proleptic Gregorian) calendar: month 1 to 12, day 1 to the month's last,
// 29 February only in leap years.
bool IsRealDate(int64_t year, int month, int day);
// A date as one number that orders as the dates do (each part below 65536).
uint64_t DateKey(uint64_t year, uint64_t month, uint64_t day);
// A real date and a time of day (seconds 0 to 59).
bool IsRealDateTime(const LocalFields& t);
// The start of a history entry: its date and time fields as a wall-clock time.
LocalFields EntryStartFields(const HistoryRecord& entry);
// The same as seconds of the wall clock (WallSeconds).
int64_t EntryStartSeconds(const HistoryRecord& entry);

// ---- texts ----

// A remote's text as an entry holds it: first the charset step of import/charset.h
// (the \xNN escapes, the text into the bulletin's code page, at most room bytes). Then
// nothing in it may act as a code: every byte 0x00 to 0x1F and 0x7F becomes "?" (also the
// glyph bytes the conversion gave, such as U+263A's 0x01, and under keep_bytes), a
// backquote an apostrophe, and a tilde that a letter follows, or that ends the text, a
// hyphen.
std::string ImportText(std::string_view raw, const TextCharsets& charsets, std::size_t room);
// The last step of ImportText alone, for texts that come in the bulletin's code page already
// (a FrontDoor history's): control bytes "?", a backquote an apostrophe, a tilde before a
// letter or at the end a hyphen. The text keeps its length.
std::string ImportTextRules(std::string text);
void ApplyImportTextRules(char* text, std::size_t size);
// ImportText into an entry's field. Most texts are plain printable ASCII without a
// backslash, a backquote or a tilde, which needs no decoding and carries no code.
template <std::size_t N>
void AssignText(std::string_view raw, const TextCharsets& charsets, BoundedText<N>* text) {
  for (char c : raw) {
    if (c < 0x20 || c > 0x7E || c == '\\' || c == '`' || c == '~') {
      text->Assign(ImportText(raw, charsets, N));
      return;
    }
  }
  text->Assign(raw);
}
// Whether text starts with prefix; a log's every line is looked at with it.
inline bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// ---- numbers and addresses ----

// Decimal digits only, at least one; the value saturates at 2^64 - 1.
bool ParseSaturating(std::string_view text, uint64_t* value);
inline bool Digit(char c) { return c >= '0' && c <= '9'; }
// The decimal number at the start of text, saturating; false without a digit. The text
// after it is left in *text.
inline bool TakeNumber(std::string_view* text, uint64_t* value) {
  std::size_t n = 0;
  while (n < text->size() && Digit((*text)[n])) ++n;
  if (!ParseSaturating(text->substr(0, n), value)) return false;
  text->remove_prefix(n);
  return true;
}
// a + b, saturating at 2^64 - 1, as byte counts summed from a log's lines are.
inline uint64_t SaturatingSum(uint64_t a, uint64_t b) {
  return b > UINT64_MAX - a ? UINT64_MAX : a + b;
}
// Byte counts as a history entry holds them: at most 2,147,483,647.
int32_t CappedCounter(uint64_t bytes);
// Seconds on line: a negative difference is 0, the most 65535.
uint16_t CappedSeconds(int64_t seconds);

enum class AddressRead { kOk, kMalformed, kOutOfRange };
// zone:net/node[.point][@domain]; a part above 65535 is out of range.
AddressRead ParseFtnAddress(std::string_view text, uint16_t part[4]);

}  // namespace klov

#endif  // KLOV_IMPORT_TEXT_H_
