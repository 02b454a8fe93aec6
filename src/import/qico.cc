// qico's history: one line per session, "tty,start,seconds,address,flags,sent,received",
// the start in UTC seconds.
#include <algorithm>

#include "import/readers.h"
#include "import/text.h"

namespace klov {

namespace {

bool SplitQico(std::string_view line, std::string_view fields[7]) {
  for (int i = 0; i < 6; ++i) {
    std::size_t comma = line.find(',');
    if (comma == std::string_view::npos) return false;
    fields[i] = line.substr(0, comma);
    line.remove_prefix(comma + 1);
  }
  fields[6] = line;
  return line.find(',') == std::string_view::npos;
}

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Optional P (password), optional L (listed), then I or O, then 1 (success) or 0.
bool QicoFlags(std::string_view flags) {
  if (!flags.empty() && flags[0] == 'P') flags.remove_prefix(1);
  if (!flags.empty() && flags[0] == 'L') flags.remove_prefix(1);
  return flags.size() == 2 && (flags[0] == 'I' || flags[0] == 'O') &&
         (flags[1] == '0' || flags[1] == '1');
}

bool HasQicoForm(std::string_view line) {
  std::string_view f[7];
  uint16_t address[4];
  return SplitQico(line, f) && !f[0].empty() && AllDigits(f[1]) && AllDigits(f[2]) &&
         ParseFtnAddress(f[3], address) != AddressRead::kMalformed && QicoFlags(f[4]) &&
         AllDigits(f[5]) && AllDigits(f[6]);
}

bool FitsQico(const ImportHead& head, ImportSource*, bool* fits) {
  *fits = HasQicoForm(head.first_line);
  return true;
}

LineSession QicoSession(std::string_view line, ZoneCache* zone, ImportSession* session,
                        std::string* reason) {
  std::string_view f[7];
  if (!HasQicoForm(line) || !SplitQico(line, f)) return LineSession::kNotOfForm;
  uint64_t start, seconds, sent, received;
  ParseSaturating(f[1], &start);
  ParseSaturating(f[2], &seconds);
  ParseSaturating(f[5], &sent);
  ParseSaturating(f[6], &received);
  uint16_t address[4];
  LocalFields local;
  const LineSession read =
      LineStart(start, f[1], ParseFtnAddress(f[3], address), zone, &local, reason);
  if (read != LineSession::kSession) return read;
  const std::string_view flags = f[4];
  const char direction = flags[flags.size() - 2];
  MakeImportEntry(local, address, "", "",
                  CappedSeconds(static_cast<int64_t>(std::min<uint64_t>(seconds, 0xFFFF))),
                  CappedCounter(received), CappedCounter(sent), 0, session->record);
  const uint64_t duration = std::min<uint64_t>(seconds, uint64_t{1} << 40);
  session->end = WallSeconds(local) + static_cast<int64_t>(duration);
  session->directions = direction == 'I' ? kInbound : kOutbound;
  session->failed = flags.back() == '0';
  return LineSession::kSession;
}

}  // namespace

const ImportFormatRow kQicoFormat = {
    "qico",            // --format
    "qico's history",  // its line in the usage text
    FitsQico,          // detection
    0,                 // the record size (0: lines)
    false,             // record 0 is a header
    nullptr,           // a record into a session
    nullptr,           // run before the first line
    nullptr,           // (one session per line: below)
    false,             // the lines carry the year
    QicoSession,       // the session of one line
};

}  // namespace klov
