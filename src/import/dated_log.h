// The text logs whose lines carry a local date and time without a year (binkd's log,
// ifcico's iflog): the fields of such a line, the sessions open in the log, and the walk
// over the log that gives each line its year. The last line's year is --year, else the one
// nearest the file's time; the years before it are counted back from each step back in
// the time of the lines.
#ifndef KLOV_IMPORT_DATED_LOG_H_
#define KLOV_IMPORT_DATED_LOG_H_

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/bounded_text.h"
#include "import/failure.h"
#include "import/text.h"
#include "platform/local_time.h"

namespace klov {

struct ImportSource;
struct ImportSettings;
struct ImportSession;

// ---- the fields of a line ----

inline int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

// The three letters of a month name as one number.
constexpr uint32_t PackedMonth(char a, char b, char c) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8) |
         static_cast<unsigned char>(c);
}

// The month (1 to 12) that the three letters at p name, 0 for none. Every line is looked at:
// the name is matched as one number, not as text.
inline int MonthOf(const char* p) {
  switch (PackedMonth(p[0], p[1], p[2])) {
    case PackedMonth('J', 'a', 'n'):
      return 1;
    case PackedMonth('F', 'e', 'b'):
      return 2;
    case PackedMonth('M', 'a', 'r'):
      return 3;
    case PackedMonth('A', 'p', 'r'):
      return 4;
    case PackedMonth('M', 'a', 'y'):
      return 5;
    case PackedMonth('J', 'u', 'n'):
      return 6;
    case PackedMonth('J', 'u', 'l'):
      return 7;
    case PackedMonth('A', 'u', 'g'):
      return 8;
    case PackedMonth('S', 'e', 'p'):
      return 9;
    case PackedMonth('O', 'c', 't'):
      return 10;
    case PackedMonth('N', 'o', 'v'):
      return 11;
    case PackedMonth('D', 'e', 'c'):
      return 12;
    default:
      return 0;
  }
}

// A line of a dated log: binkd's "C DD Mon HH:MM:SS [PID] text" or ifcico's "Mon DD HH:MM:SS
// local PROGRAM[PID]: text".
struct DatedLine {
  int day = 0;
  int month = 0;
  int hour = 0;
  int minute = 0;
  int second = 0;
  uint32_t pid = 0;
  std::string_view text;
  std::string_view program;  // ifcico's log only
};

// The line's local date and time, in the year.
inline LocalFields TimeOf(const DatedLine& l, int64_t year) {
  LocalFields t;
  t.year = year;
  t.month = l.month;
  t.day = l.day;
  t.hour = l.hour;
  t.minute = l.minute;
  t.second = l.second;
  return t;
}

// Where a log line lies in any year, as seconds from 1 January 00:00:00 of a leap year: lines
// are ordered by it, and a step back of less than a day is told from a new year.
inline int64_t YearPosition(const DatedLine& l) {
  static constexpr int kBefore[12] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335};
  return (int64_t{kBefore[l.month - 1]} + l.day - 1) * 86400 + l.hour * 3600 + l.minute * 60 +
         l.second;
}
// The change of year from a line at `before` to the next at `after`: +1 where the time falls
// back by a day or more (a new year), -1 where it rises but is less than a day before it
// across the turn of the year (the clock stepped back over New Year), else 0.
inline int YearStep(int64_t before, int64_t after) {
  constexpr int64_t kDay = 86400;
  constexpr int64_t kYear = 366 * kDay;
  if (after < before) return before - after < kDay ? 0 : 1;
  return before + kYear - after < kDay ? -1 : 0;
}

// ---- the log ----

// A session of a dated log from its first line on, open until its last.
struct DatedSession {
  uint64_t serial = 0;  // the order the sessions were opened in
  LocalFields start;
  int64_t start_seconds = 0;
  unsigned direction = 0;
  BoundedText<30> name;
  BoundedText<37> location;
  // ifcico's log: what its lines have told of the session so far.
  uint16_t address[4] = {0, 0, 0, 0};
  bool has_address = false;
  bool has_name = false;
  bool has_location = false;
  uint64_t sent = 0;
  uint64_t received = 0;
};

// The most sessions open at once in a text log; past it the oldest is dropped.
constexpr std::size_t kMostOpenSessions = 4096;

// The sessions open in a dated log, carried from one source of a run to the next, with the
// order they were opened in (stale entries, of sessions since ended, are passed over).
struct OpenSessions {
  using Map = std::unordered_map<uint32_t, DatedSession>;
  Map by_pid;
  std::deque<std::pair<uint32_t, uint64_t>> order;  // PID and serial
  uint64_t next_serial = 0;
  int64_t dropped = 0;  // sessions dropped for the bound
};

// A text log whose lines carry a local date and time without a year: how a line is read,
// and where in it the date and time stand (lines of the same second share those bytes).
struct DatedLogForm {
  bool (*parse)(std::string_view line, DatedLine* parsed);
  std::size_t stamp_at;
  std::size_t stamp_size;  // at most 16
};

// The date and time of the log line last read (its bytes 1 to 16), and whether the date exists.
struct LogStamp {
  bool known = false;
  char bytes[16] = {};
  DatedLine line;
  bool real = false;
};

// A dated log: the walk that gives the year of its first line (--year gives its last line's,
// else the file's time), and the bound on a session's start (the time of the run plus a day).
bool PrepareDatedLog(ImportSource* source, const ImportSettings& settings, const DatedLogForm& form,
                     ImportFailure* failure);
// A new session on the PID: one still open there is replaced, and past kMostOpenSessions
// the one opened first is dropped.
DatedSession* OpenSession(OpenSessions* open, uint32_t pid);
// The session that a dated log's line starts at that time, opened on the PID; nullptr, with
// the failure, when its year is out of range (1 to 65535) or it starts after the bound.
DatedSession* StartLogSession(ImportSource* source, const LocalFields& time, uint32_t pid,
                              unsigned direction, ImportFailure* failure);
// Ends the open session at the line's time into the entry, with the remote's address and
// the bytes that the session's lines told, and closes it.
void EndLogSession(ImportSource* source, OpenSessions::Map::iterator open, const LocalFields& time,
                   const uint16_t address[4], uint64_t received, uint64_t sent, bool failed,
                   ImportSession* session);

}  // namespace klov

#endif  // KLOV_IMPORT_DATED_LOG_H_
