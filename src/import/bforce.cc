// binkleyforce's history_file: one line per session that connected,
// "line,address,start,seconds,flags,rc,sent-netmail,sent-arcmail,sent-files,
// received-netmail,received-arcmail,received-files" (its sess_main.c writes it with
// "%s,%s,%lu,%u,%s,%d,%lu,%lu,%lu,%lu,%lu,%lu\n"); the start in UTC seconds.
#include <algorithm>

#include "import/readers.h"
#include "import/text.h"

namespace klov {

namespace {

// What a line of the form holds.
struct BforceLine {
  uint16_t address[4] = {0, 0, 0, 0};
  AddressRead address_read = AddressRead::kOk;  // kOk with an empty field: no address
  std::string_view start_text;
  uint64_t start = 0;
  uint64_t seconds = 0;
  bool inbound = false;
  bool success = false;
  uint64_t sent = 0;  // the three sent counters, summed and saturating
  uint64_t received = 0;
};

// The digits at *p up to the field's end (a comma, consumed, or the line's end where `last`),
// their value saturating; false when there are none, or another byte comes first.
inline bool Number(const char** p, const char* end, bool last, uint64_t* value) {
  const char* q = *p;
  const char* const first = q;
  uint64_t v = 0;
  for (; q != end && static_cast<unsigned char>(*q - '0') <= 9; ++q) {
    v = v * 10 + static_cast<uint64_t>(*q - '0');
  }
  if (q == first) return false;
  if (q == end) {
    if (!last) return false;
  } else if (*q != ',' || last) {
    return false;
  }
  if (q - first > 19) {  // 10^19 and above may not fit: the value again, saturating
    ParseSaturating(std::string_view(first, static_cast<std::size_t>(q - first)), &v);
  }
  *p = q + 1;
  *value = v;
  return true;
}

// The bytes up to the next comma, which is consumed; false when there is none. The fields
// read so are a few bytes long.
inline bool Text(const char** p, const char* end, std::string_view* text) {
  const char* q = *p;
  while (q != end && *q != ',') ++q;
  if (q == end) return false;
  *text = std::string_view(*p, static_cast<std::size_t>(q - *p));
  *p = q + 1;
  return true;
}

// Whether the line has the form, in one pass over it: twelve fields, the flags L (listed)
// and P (password) each at most once and then O (outgoing) or I (incoming), the return code
// with an optional minus, every other number digits only. The address is read here too.
bool ReadLine(std::string_view line, BforceLine* out) {
  const char* p = line.data();
  const char* const end = p + line.size();
  std::string_view tty, address, flags;
  if (!Text(&p, end, &tty) || !Text(&p, end, &address)) return false;
  const char* const start_at = p;
  if (!Number(&p, end, false, &out->start)) return false;
  out->start_text = std::string_view(start_at, static_cast<std::size_t>(p - 1 - start_at));
  if (!Number(&p, end, false, &out->seconds) || !Text(&p, end, &flags)) return false;
  if (flags.empty() || (flags.back() != 'O' && flags.back() != 'I')) return false;
  out->inbound = flags.back() == 'I';
  flags.remove_suffix(1);
  if (flags.size() > 2 || (flags.size() == 2 && flags[0] == flags[1])) return false;
  for (char c : flags) {
    if (c != 'L' && c != 'P') return false;
  }
  const char* const rc_at = p;
  if (p != end && *p == '-') ++p;
  uint64_t rc = 0;
  if (!Number(&p, end, false, &rc)) return false;
  out->success = p - rc_at == 2 && *rc_at == '0';  // "0" and its comma
  uint64_t counters[6];
  for (int i = 0; i < 6; ++i) {
    if (!Number(&p, end, i == 5, &counters[i])) return false;
  }
  out->sent = SaturatingSum(SaturatingSum(counters[0], counters[1]), counters[2]);
  out->received = SaturatingSum(SaturatingSum(counters[3], counters[4]), counters[5]);
  out->address_read = address.empty() ? AddressRead::kOk : ParseFtnAddress(address, out->address);
  return out->address_read != AddressRead::kMalformed;
}

bool FitsBforce(const ImportHead& head, ImportSource*, bool* fits) {
  BforceLine line;
  *fits = ReadLine(head.first_line, &line);
  return true;
}

LineSession BforceSession(std::string_view text, ZoneCache* zone, ImportSession* session,
                          std::string* reason) {
  BforceLine line;
  if (!ReadLine(text, &line)) return LineSession::kNotOfForm;
  LocalFields local;
  const LineSession start =
      LineStart(line.start, line.start_text, line.address_read, zone, &local, reason);
  if (start != LineSession::kSession) return start;
  const int64_t duration = static_cast<int64_t>(std::min<uint64_t>(line.seconds, UINT32_MAX));
  MakeImportEntry(local, line.address, "", "", CappedSeconds(duration),
                  CappedCounter(line.received), CappedCounter(line.sent), 0, session->record);
  // The local wall-clock start is the UTC start moved by the offset the conversion used.
  session->end = static_cast<int64_t>(line.start) + zone->offset + duration;
  session->directions = line.inbound ? kInbound : kOutbound;
  session->failed = !line.success;
  return LineSession::kSession;
}

}  // namespace

const ImportFormatRow kBforceFormat = {
    "bforce",                       // --format
    "binkleyforce's history_file",  // its line in the usage text
    FitsBforce,                     // detection
    0,                              // the record size (0: lines)
    false,                          // record 0 is a header
    nullptr,                        // a record into a session
    nullptr,                        // run before the first line
    nullptr,                        // (one session per line: below)
    false,                          // the lines carry the year
    BforceSession,                  // the session of one line
};

}  // namespace klov
