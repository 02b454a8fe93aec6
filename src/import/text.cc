#include "import/text.h"

#include <algorithm>
#include <cstring>

namespace klov {

int64_t DaysFromCivil(int64_t year, int month, int day) {
  // The era arithmetic of the proleptic Gregorian calendar, years starting in March.
  year -= month <= 2 ? 1 : 0;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

int64_t WallSeconds(const LocalFields& t) {
  return DaysFromCivil(t.year, t.month, t.day) * 86400 + t.hour * 3600 + t.minute * 60 + t.second;
}

LocalFields WallFields(int64_t seconds) {
  int64_t days = seconds / 86400;
  int64_t rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t day_of_era = days - era * 146097;
  const int64_t year_of_era =
      (day_of_era - day_of_era / 1460 + day_of_era / 36524 - day_of_era / 146096) / 365;
  const int64_t day_of_year =
      day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
  const int64_t mp = (5 * day_of_year + 2) / 153;
  LocalFields t;
  t.day = static_cast<int>(day_of_year - (153 * mp + 2) / 5 + 1);
  t.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  t.year = year_of_era + era * 400 + (t.month <= 2 ? 1 : 0);
  t.hour = static_cast<int>(rest / 3600);
  t.minute = static_cast<int>(rest / 60 % 60);
  t.second = static_cast<int>(rest % 60);
  return t;
}

bool IsRealDate(int64_t year, int month, int day) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= kDays[month - 1] + (month == 2 && leap ? 1 : 0);
}

uint64_t DateKey(uint64_t year, uint64_t month, uint64_t day) {
  return (year << 32) | (month << 16) | day;
}

bool IsRealDateTime(const LocalFields& t) {
  return IsRealDate(t.year, t.month, t.day) && t.hour >= 0 && t.hour <= 23 && t.minute >= 0 &&
         t.minute <= 59 && t.second >= 0 && t.second <= 59;
}

LocalFields EntryStartFields(const HistoryRecord& entry) {
  LocalFields start;
  start.year = entry.Year;
  start.month = entry.Month;
  start.day = entry.Day;
  start.hour = entry.Hour;
  start.minute = entry.Minute;
  start.second = entry.Second;
  return start;
}

int64_t EntryStartSeconds(const HistoryRecord& entry) {
  return WallSeconds(EntryStartFields(entry));
}

namespace {

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

// What a remote system chose may never act on a caller's terminal or on the BBS: control
// bytes (Ctrl-A, ESC, BEL ... and DEL) become "?", a backquote (Telegard's colour code)
// an apostrophe, and a tilde that a letter follows (a pause or other tilde code) a hyphen;
// so does a tilde at the end, which the template's next letter could follow.
void ApplyImportTextRules(char* text, std::size_t size) {
  for (std::size_t i = 0; i < size; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      text[i] = '?';
    } else if (c == '`') {
      text[i] = '\'';
    } else if (c == '~' && (i + 1 == size || IsAsciiLetter(text[i + 1]))) {
      text[i] = '-';
    }
  }
}

std::string ImportTextRules(std::string text) {
  ApplyImportTextRules(&text[0], text.size());
  return text;
}

std::string ImportText(std::string_view raw, const TextCharsets& charsets, std::size_t room) {
  // Plain printable ASCII within its room, the usual text, comes through both steps as it is.
  if (raw.size() <= room && std::all_of(raw.begin(), raw.end(), [](char c) {
        return c >= 0x20 && c <= 0x7D && c != '\\' && c != '`';
      })) {
    return std::string(raw);
  }
  return ImportTextRules(ImportCharset(raw, charsets, room));
}

bool ParseSaturating(std::string_view text, uint64_t* value) {
  if (text.empty()) return false;
  uint64_t v = 0;
  if (text.size() <= 19) {  // below 10^19, so no saturation: the usual counters and times
    for (char c : text) {
      if (c < '0' || c > '9') return false;
      v = v * 10 + static_cast<uint64_t>(c - '0');
    }
    *value = v;
    return true;
  }
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const uint64_t digit = static_cast<uint64_t>(c - '0');
    v = v > (UINT64_MAX - digit) / 10 ? UINT64_MAX : v * 10 + digit;
  }
  *value = v;
  return true;
}

int32_t CappedCounter(uint64_t bytes) {
  return bytes > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32_t>(bytes);
}

uint16_t CappedSeconds(int64_t seconds) {
  if (seconds < 0) return 0;
  return seconds > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(seconds);
}

AddressRead ParseFtnAddress(std::string_view text, uint16_t part[4]) {
  // One pass: zone ':' net '/' node, then '.' point, then '@' and a domain of at least one
  // byte, which is not looked at. Every part is digits only, so that a second separator of
  // any kind makes the address malformed; a part above 65535 is out of range, unless a byte
  // after it makes the whole malformed.
  static constexpr char kAfter[3] = {':', '/', '.'};
  const char* p = text.data();
  const char* const end = p + text.size();
  // The parts are gathered in one word, 16 bits each, and stored at once: parts stored one
  // by one and read back as a whole stall the processor, on every line of a log.
  uint64_t values = 0;
  bool out_of_range = false;
  int i = 0;
  for (;; ++i) {
    const char* const first = p;
    uint32_t v = 0;
    for (; p != end && *p >= '0' && *p <= '9'; ++p) {
      v = v > 0xFFFF ? 0x10000 : v * 10 + static_cast<uint32_t>(*p - '0');
    }
    if (p == first) return AddressRead::kMalformed;
    values |= static_cast<uint64_t>(v & 0xFFFF) << (16 * i);
    out_of_range = out_of_range || v > 0xFFFF;
    if (p == end) break;
    if (*p == '@') {
      if (p + 1 == end) return AddressRead::kMalformed;
      break;
    }
    if (i == 3 || *p != kAfter[i]) return AddressRead::kMalformed;
    ++p;
  }
  if (i < 2) return AddressRead::kMalformed;  // no node
  if (out_of_range) return AddressRead::kOutOfRange;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  std::memcpy(part, &values, sizeof(values));  // one store, which a read of any part can use
#else
  for (int k = 0; k < 4; ++k) part[k] = static_cast<uint16_t>(values >> (16 * k));
#endif
  return AddressRead::kOk;
}

}  // namespace klov
