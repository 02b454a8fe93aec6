// binkd's text log. Each line is "C DD Mon HH:MM:SS [PID] text" in local time without a
// year; a session runs, per PID, from its "incoming session with" or "outgoing session
// with" line to its "done (" line. The lines of different PIDs interleave.
#include <cstring>

#include "import/readers.h"
#include "import/text.h"

namespace klov {

namespace {

bool IsLevel(char c) { return c == ' ' || c == '+' || c == '-' || c == '!' || c == '?'; }

// A tiny reader of the done line's fixed words and numbers.
struct Cursor {
  std::string_view rest;
  bool ok = true;

  void Expect(std::string_view word) {
    if (ok && StartsWith(rest, word)) {
      rest.remove_prefix(word.size());
    } else {
      ok = false;
    }
  }
  std::string_view Until(char c) {
    std::size_t at = ok ? rest.find(c) : std::string_view::npos;
    if (at == std::string_view::npos) {
      ok = false;
      return {};
    }
    std::string_view part = rest.substr(0, at);
    rest.remove_prefix(at);
    return part;
  }
  uint64_t Number() {
    uint64_t value = 0;
    ok = ok && TakeNumber(&rest, &value);
    return value;
  }
};

enum class Done { kDone, kMalformed, kOutOfRange };

struct DoneLine {
  uint16_t address[4] = {0, 0, 0, 0};
  bool failed = false;
  uint64_t sent = 0;
  uint64_t received = 0;
};

// "(from ADDR, OK, S/R: fs/fr (bs/br bytes))", "(to ADDR, ...)" or "(?, failed, ...)";
// the text after "done ".
Done ParseDone(std::string_view text, DoneLine* done) {
  Cursor c{text};
  c.Expect("(");
  std::string_view address;
  if (StartsWith(c.rest, "?")) {
    c.Expect("?");
  } else {
    c.Expect(StartsWith(c.rest, "from ") ? "from " : "to ");
    address = c.Until(',');
  }
  c.Expect(", ");
  std::string_view status = c.Until(',');
  c.Expect(", S/R: ");
  c.Number();
  c.Expect("/");
  c.Number();
  c.Expect(" (");
  done->sent = c.Number();
  c.Expect("/");
  done->received = c.Number();
  c.Expect(" bytes))");
  if (!c.ok || (status != "OK" && status != "failed")) return Done::kMalformed;
  done->failed = status == "failed";
  if (address.empty()) return Done::kDone;
  switch (ParseFtnAddress(address, done->address)) {
    case AddressRead::kOk:
      return Done::kDone;
    case AddressRead::kOutOfRange:
      return Done::kOutOfRange;
    case AddressRead::kMalformed:
      break;
  }
  return Done::kMalformed;
}

// The level, the PID and the text of a line at least 21 bytes long.
bool ParseLogLineTail(std::string_view line, DatedLine* parsed) {
  if (!IsLevel(line[0]) || line[17] != ' ' || line[18] != '[') return false;
  std::size_t i = 19;
  uint64_t pid = 0;
  while (i < line.size() && Digit(line[i]) && i < 30) pid = pid * 10 + (line[i++] - '0');
  if (i == 19 || i >= line.size() || line[i] != ']' || pid > UINT32_MAX) return false;
  ++i;
  if (i < line.size() && line[i] != ' ') return false;
  parsed->pid = static_cast<uint32_t>(pid);
  parsed->text = i < line.size() ? line.substr(i + 1) : std::string_view();
  return true;
}

bool ParseBinkdLogLine(std::string_view line, DatedLine* parsed) {
  if (line.size() < 21) return false;
  const char* p = line.data();
  if (!IsLevel(p[0]) || p[1] != ' ' || p[4] != ' ' || p[8] != ' ' || p[11] != ':' || p[14] != ':' ||
      p[17] != ' ' || p[18] != '[') {
    return false;
  }
  if (!Digit(p[3]) || !(Digit(p[2]) || p[2] == ' ') || !Digit(p[9]) || !Digit(p[10]) ||
      !Digit(p[12]) || !Digit(p[13]) || !Digit(p[15]) || !Digit(p[16])) {
    return false;
  }
  parsed->day = p[2] == ' ' ? p[3] - '0' : TwoDigits(p + 2);
  parsed->month = MonthOf(p + 5);
  parsed->hour = TwoDigits(p + 9);
  parsed->minute = TwoDigits(p + 12);
  parsed->second = TwoDigits(p + 15);
  if (parsed->month == 0 || parsed->day < 1 || parsed->day > 31 || parsed->hour > 23 ||
      parsed->minute > 59 || parsed->second > 59) {
    return false;
  }
  return ParseLogLineTail(line, parsed);
}

bool FitsBinkdLog(const ImportHead& head, ImportSource*, bool* fits) {
  DatedLine parsed;
  *fits = ParseBinkdLogLine(head.first_line, &parsed);
  return true;
}

bool PrepareBinkdLog(ImportSource* source, const ImportSettings& settings, ImportFailure* failure) {
  static constexpr DatedLogForm kForm = {ParseBinkdLogLine, 1, 16};
  return PrepareDatedLog(source, settings, kForm, failure);
}

ImportRead NextBinkdLogSession(ImportSource* source, const ImportSettings& settings,
                               ImportSession* session, ImportFailure* failure) {
  std::string_view line;
  for (;;) {
    LineRead read = NextSourceLine(source, &line);
    if (read == LineRead::kEnd) return ImportRead::kEnd;  // sessions still open are left
    if (read == LineRead::kFailed) return ImportRead::kFailed;
    if (line.empty()) continue;  // each binkd process starts its part with one
    ++source->lines;
    // Lines of the same second follow each other: their date and time are read once.
    DatedLine l;
    LogStamp& stamp = source->stamp;
    if (stamp.known && line.size() >= 21 && std::memcmp(line.data() + 1, stamp.bytes, 16) == 0) {
      l = stamp.line;
      if (!ParseLogLineTail(line, &l)) {
        ++source->not_understood;
        continue;
      }
      ++source->lines_of_form;
      if (!stamp.real) {
        ++(l.month == 2 && l.day == 29 ? source->missing_days : source->not_understood);
        continue;
      }
    } else {
      if (!ParseBinkdLogLine(line, &l)) {
        ++source->not_understood;
        continue;
      }
      ++source->lines_of_form;
      const int64_t position = YearPosition(l);
      if (source->last_position >= 0) source->year += YearStep(source->last_position, position);
      source->last_position = position;
      stamp.known = true;
      stamp.line = l;
      stamp.real = l.day <= 28 || IsRealDate(source->year, l.month, l.day);
      std::memcpy(stamp.bytes, line.data() + 1, 16);
      if (!stamp.real) {
        ++(l.month == 2 && l.day == 29 ? source->missing_days : source->not_understood);
        continue;
      }
    }
    const std::string_view text = l.text;
    if (text.empty()) continue;
    const LocalFields time = TimeOf(l, source->year);
    const char first = text[0];
    if ((first == 'i' && StartsWith(text, "incoming session with ")) ||
        (first == 'o' && StartsWith(text, "outgoing session with "))) {
      DatedSession* open =
          StartLogSession(source, time, l.pid, first == 'i' ? kInbound : kOutbound, failure);
      if (open == nullptr) return ImportRead::kFailed;
    } else if ((first == 'S' && StartsWith(text, "SYS ")) ||
               (first == 'L' && StartsWith(text, "LOC "))) {
      auto it = source->open.by_pid.find(l.pid);
      if (it == source->open.by_pid.end()) continue;
      if (first == 'S') {
        AssignText(text.substr(4), settings.charsets, &it->second.name);
      } else {
        AssignText(text.substr(4), settings.charsets, &it->second.location);
      }
    } else if (first == 'd' && StartsWith(text, "done ")) {
      auto it = source->open.by_pid.find(l.pid);
      if (it == source->open.by_pid.end()) continue;  // no session open on this PID
      DoneLine done;
      Done result = ParseDone(text.substr(5), &done);
      if (result == Done::kOutOfRange) {
        BadLine(*source, "an address part is above 65535", failure);
        return ImportRead::kFailed;
      }
      if (result == Done::kMalformed) {
        ++source->not_understood;
        continue;
      }
      EndLogSession(source, it, time, done.address, done.received, done.sent, done.failed, session);
      return ImportRead::kSession;
    }
  }
}

}  // namespace

const ImportFormatRow kBinkdLogFormat = {
    "binkd-log",          // --format
    "binkd's text log",   // its line in the usage text
    FitsBinkdLog,         // detection
    0,                    // the record size (0: lines)
    false,                // record 0 is a header
    nullptr,              // a record into a session
    PrepareBinkdLog,      // run before the first line
    NextBinkdLogSession,  // the next session of the lines
    true,                 // --year gives the year of its last line
};

}  // namespace klov
