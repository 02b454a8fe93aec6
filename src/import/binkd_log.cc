// binkd's text log. Each line is "C DD Mon HH:MM:SS [PID] text" in local time without a
// year; a session runs, per PID, from its "incoming session with" or "outgoing session
// with" line to its "done (" line. The lines of different PIDs interleave.
#include <algorithm>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

#include "import/readers.h"
#include "import/text.h"
#include "platform/clock.h"
#include "platform/files.h"

namespace klov {

namespace {

bool Digit(char c) { return c >= '0' && c <= '9'; }
int TwoDigits(const char* p) { return (p[0] - '0') * 10 + (p[1] - '0'); }

constexpr uint32_t Packed(char a, char b, char c) {
  return (static_cast<uint32_t>(static_cast<unsigned char>(a)) << 16) |
         (static_cast<uint32_t>(static_cast<unsigned char>(b)) << 8) |
         static_cast<unsigned char>(c);
}

// Every line is looked at: the month name is matched as one number, not as text.
int MonthOf(const char* p) {
  switch (Packed(p[0], p[1], p[2])) {
    case Packed('J', 'a', 'n'):
      return 1;
    case Packed('F', 'e', 'b'):
      return 2;
    case Packed('M', 'a', 'r'):
      return 3;
    case Packed('A', 'p', 'r'):
      return 4;
    case Packed('M', 'a', 'y'):
      return 5;
    case Packed('J', 'u', 'n'):
      return 6;
    case Packed('J', 'u', 'l'):
      return 7;
    case Packed('A', 'u', 'g'):
      return 8;
    case Packed('S', 'e', 'p'):
      return 9;
    case Packed('O', 'c', 't'):
      return 10;
    case Packed('N', 'o', 'v'):
      return 11;
    case Packed('D', 'e', 'c'):
      return 12;
    default:
      return 0;
  }
}

bool IsLevel(char c) { return c == ' ' || c == '+' || c == '-' || c == '!' || c == '?'; }

// A remote's text into its field. Most are plain printable ASCII without a backslash, a
// backquote or a tilde, which needs no decoding and carries no code.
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

bool StartsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::memcmp(text.data(), prefix.data(), prefix.size()) == 0;
}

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
    std::size_t n = 0;
    while (ok && n < rest.size() && Digit(rest[n])) ++n;
    uint64_t value = 0;
    if (!ok || !ParseSaturating(rest.substr(0, n), &value)) ok = false;
    rest.remove_prefix(ok ? n : 0);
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

constexpr int64_t kPartedWalk = int64_t{64} << 20;
constexpr int kWalkParts = 8;
constexpr std::size_t kWalkBuffer = 1 << 19;

// The years that the lines of a log that start in [begin, end) run through.
struct YearWalk {
  int64_t begin = 0;
  int64_t end = 0;
  int64_t first = -1;  // where in its year the first line with a date and time lies; -1: none
  int64_t last = -1;   // and the last one
  BinkdLogLine first_line;
  BinkdLogLine last_line;
  int64_t years = 0;  // the change of year from the first such line to the last (YearStep)
  bool read_failed = false;
  Status status;  // the failed read
};

void WalkYears(const ImportSource& log, const DatedLogForm& form, YearWalk* walk) {
  ImportSource part;
  part.bytes = log.bytes;  // the same file, not its own: it is never closed here
  part.length = log.length;
  part.buffer.assign(kWalkBuffer, '\0');
  // From the byte before begin: the first line read then ends the line that starts before.
  part.offset = walk->begin > 0 ? walk->begin - 1 : 0;
  bool skip_first = walk->begin > 0;
  char last_stamp[16] = {};
  std::string_view line;
  LineRead read;
  while ((read = NextSourceLine(&part, &line)) == LineRead::kLine) {
    const int64_t start =
        part.offset -
        static_cast<int64_t>(part.end - static_cast<std::size_t>(line.data() - part.buffer.data()));
    if (skip_first) {
      skip_first = false;
      continue;
    }
    if (start >= walk->end) break;
    // Lines of the same second as the last one cannot change the walk.
    if (line.size() >= form.stamp_at + form.stamp_size && walk->last >= 0 &&
        std::memcmp(line.data() + form.stamp_at, last_stamp, form.stamp_size) == 0) {
      continue;
    }
    BinkdLogLine parsed;
    if (!form.parse(line, &parsed)) continue;
    const int64_t position = YearPosition(parsed);
    if (walk->first < 0) {
      walk->first = position;
      walk->first_line = parsed;
    } else {
      walk->years += YearStep(walk->last, position);
    }
    walk->last = position;
    walk->last_line = parsed;
    std::memcpy(last_stamp, line.data() + form.stamp_at, form.stamp_size);
  }
  walk->read_failed = read == LineRead::kFailed;
  walk->status = part.status;
  part.bytes = SourceBytes();
}

void Rewind(ImportSource* source) {
  source->pos = source->end = 0;
  source->at_end = false;
  source->skipping = false;
  source->line = 0;
  source->offset = 0;
}

}  // namespace

namespace {

// The level, the PID and the text of a line at least 21 bytes long.
bool ParseLogLineTail(std::string_view line, BinkdLogLine* parsed) {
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

}  // namespace

bool ParseBinkdLogLine(std::string_view line, BinkdLogLine* parsed) {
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

namespace {

bool FitsBinkdLog(const ImportHead& head, ImportSource*, bool* fits) {
  BinkdLogLine parsed;
  *fits = ParseBinkdLogLine(head.first_line, &parsed);
  return true;
}

bool PrepareBinkdLog(ImportSource* source, const ImportSettings& settings, ImportFailure* failure) {
  static constexpr DatedLogForm kForm = {ParseBinkdLogLine, 1, 16};
  return PrepareDatedLog(source, settings, kForm, failure);
}

}  // namespace

bool PrepareDatedLog(ImportSource* source, const ImportSettings& settings, const DatedLogForm& form,
                     ImportFailure* failure) {
  // Walked forwards, the years the lines run through; a long log is walked in parts side by
  // side.
  const int parts = source->length >= kPartedWalk ? kWalkParts : 1;
  std::vector<YearWalk> walks(static_cast<std::size_t>(parts));
  for (int i = 0; i < parts; ++i) {
    walks[i].begin = source->length * i / parts;
    walks[i].end = source->length * (i + 1) / parts;
  }
  std::vector<std::thread> threads;
  for (int i = 1; i < parts; ++i) {
    try {
      threads.emplace_back(WalkYears, std::cref(*source), std::cref(form), &walks[i]);
    } catch (const std::system_error&) {
      WalkYears(*source, form, &walks[i]);  // no thread to be had: walked here
    }
  }
  WalkYears(*source, form, &walks[0]);
  for (std::thread& t : threads) t.join();
  int64_t years = 0;
  int64_t last = -1;
  BinkdLogLine first_line;
  BinkdLogLine last_line;
  for (const YearWalk& walk : walks) {
    if (walk.read_failed) return failure->CannotRead(source->path, walk.status);
    if (walk.first < 0) continue;
    if (last < 0) first_line = walk.first_line;
    years += walk.years + (last >= 0 ? YearStep(last, walk.first) : 0);
    last = walk.last;
    last_line = walk.last_line;
  }
  // The last line's year: --year, else the one of the file time's year, the year before and
  // the year after that puts the line nearest the file time while at most a day after it
  // (the day of slack is for a log written in a zone ahead of this one): the latest of the
  // three that is not beyond that. A log whose last lines cross New Year after a file time
  // of 31 December takes the year after, one of 1 January's with lines of 31 December the
  // year before.
  int64_t last_year = settings.year;
  if (!settings.has_year) {
    LocalFields local;
    if (!LocalTimeOf(source->bytes.modified, &local)) {
      return failure->CannotRead(
          source->path, Status::Of(StatusCode::kIoError, "stat", 0, "no local time for its date"));
    }
    last_year = local.year;
    if (last >= 0) {
      LocalFields line_time = local;
      line_time.month = last_line.month;
      line_time.day = last_line.day;
      line_time.hour = last_line.hour;
      line_time.minute = last_line.minute;
      line_time.second = last_line.second;
      const int64_t bound = WallSeconds(local) + 86400;
      for (last_year = local.year + 1; last_year > local.year - 1; --last_year) {
        line_time.year = last_year;
        if (WallSeconds(line_time) <= bound) break;
      }
    }
    // No session may start after the time of the run plus a day.
    LocalFields now;
    source->has_latest = LocalTimeOf(UtcNow(), &now);
    source->latest = WallSeconds(now) + 86400;
  }
  Rewind(source);
  source->year = last_year - years;
  source->last_position = -1;
  source->has_span = last >= 0;
  if (source->has_span) {
    const auto wall = [](int64_t year, const BinkdLogLine& l) {
      LocalFields t;
      t.year = year;
      t.month = l.month;
      t.day = l.day;
      t.hour = l.hour;
      t.minute = l.minute;
      t.second = l.second;
      return WallSeconds(t);
    };
    source->first_time = wall(source->year, first_line);
    source->last_time = wall(last_year, last_line);
  }
  return true;
}

OpenLogSession* StartLogSession(ImportSource* source, const LocalFields& time, uint32_t pid,
                                unsigned direction, ImportFailure* failure) {
  // The year is checked before it is stored: a history holds 1 to 65535.
  if (time.year < 1 || time.year > 65535) {
    BadLine(*source,
            "the year " + std::to_string(time.year) + " of this line is out of range (1 to 65535)",
            failure);
    return nullptr;
  }
  const int64_t start = WallSeconds(time);
  if (source->has_latest && start > source->latest) {
    BadLine(*source,
            "the session starts after the time of this run (the "
            "file's time gives the year; give it with --year)",
            failure);
    return nullptr;
  }
  OpenLogSession* open = OpenSession(&source->open, pid);
  open->start = time;
  open->start_seconds = start;
  open->direction = direction;
  return open;
}

OpenLogSession* OpenSession(OpenSessions* open, uint32_t pid) {
  if (open->by_pid.count(pid) == 0 && open->by_pid.size() >= kMostOpenSessions) {
    while (!open->order.empty()) {
      const auto [old_pid, serial] = open->order.front();
      open->order.pop_front();
      auto it = open->by_pid.find(old_pid);
      if (it != open->by_pid.end() && it->second.serial == serial) {
        open->by_pid.erase(it);
        ++open->dropped;
        break;
      }
    }
  }
  // The order list keeps entries of sessions since ended; it is rebuilt when they dominate.
  if (open->order.size() >= 4 * kMostOpenSessions) {
    std::vector<std::pair<uint64_t, uint32_t>> live;
    for (const auto& [p, session] : open->by_pid) live.emplace_back(session.serial, p);
    std::sort(live.begin(), live.end());
    open->order.clear();
    for (const auto& [serial, p] : live) open->order.emplace_back(p, serial);
  }
  OpenLogSession& session = open->by_pid[pid];
  session = OpenLogSession();
  session.serial = open->next_serial++;
  open->order.emplace_back(pid, session.serial);
  return &session;
}

namespace {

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
    BinkdLogLine l;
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
    LocalFields time;
    time.year = source->year;
    time.month = l.month;
    time.day = l.day;
    time.hour = l.hour;
    time.minute = l.minute;
    time.second = l.second;
    const char first = text[0];
    if ((first == 'i' && StartsWith(text, "incoming session with ")) ||
        (first == 'o' && StartsWith(text, "outgoing session with "))) {
      OpenLogSession* open =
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
      const OpenLogSession& open = it->second;
      const int64_t end = WallSeconds(time);
      MakeImportEntry(open.start, done.address, open.name, open.location,
                      CappedSeconds(end - open.start_seconds), CappedCounter(done.received),
                      CappedCounter(done.sent), 0, session->record);
      session->end = end;
      session->directions = open.direction;
      session->failed = done.failed;
      source->open.by_pid.erase(it);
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
