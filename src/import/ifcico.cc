// ifcico's text log, iflog: "Mon DD HH:MM:SS local PROGRAM[PID]: text" in local time without
// a year, shared by the programs of ifmail. The log has no line that sums up a session, so a
// session is read from the lines of one ifcico process: a call from "calling ADDR (...)" to
// "call to ADDR successful (rc=N)" or "... failed (rc=N)", an answer from "incoming ...
// connection from IP" to "K of K calls, maxrc=N". doc/import-formats.md says what this
// reading cannot know.
#include <cstring>

#include "import/readers.h"
#include "import/text.h"

namespace klov {

namespace {

// "N bytes" at the start of text.
bool Bytes(std::string_view text, uint64_t* bytes) {
  return TakeNumber(&text, bytes) && StartsWith(text, " bytes");
}

// The first word of text.
std::string_view Word(std::string_view text) { return text.substr(0, text.find(' ')); }

}  // namespace

bool ParseIfcicoLine(std::string_view line, DatedLine* parsed) {
  if (line.size() < 22) return false;
  const char* p = line.data();
  if (p[3] != ' ' || p[6] != ' ' || p[9] != ':' || p[12] != ':' || p[15] != ' ') return false;
  if (!Digit(p[5]) || !(Digit(p[4]) || p[4] == ' ') || !Digit(p[7]) || !Digit(p[8]) ||
      !Digit(p[10]) || !Digit(p[11]) || !Digit(p[13]) || !Digit(p[14])) {
    return false;
  }
  parsed->month = MonthOf(p);
  parsed->day = p[4] == ' ' ? p[5] - '0' : TwoDigits(p + 4);
  parsed->hour = TwoDigits(p + 7);
  parsed->minute = TwoDigits(p + 10);
  parsed->second = TwoDigits(p + 13);
  if (parsed->month == 0 || parsed->day < 1 || parsed->day > 31 || parsed->hour > 23 ||
      parsed->minute > 59 || parsed->second > 59) {
    return false;
  }
  // The host word (ifmail writes "local"), then PROGRAM[PID]: and the text.
  std::string_view rest = line.substr(16);
  const std::size_t blank = rest.find(' ');
  if (blank == 0 || blank == std::string_view::npos) return false;
  rest.remove_prefix(blank + 1);
  const std::size_t bracket = rest.find('[');
  if (bracket == 0 || bracket == std::string_view::npos) return false;
  parsed->program = rest.substr(0, bracket);
  if (parsed->program.find(' ') != std::string_view::npos) return false;
  rest.remove_prefix(bracket + 1);
  uint64_t pid = 0;
  if (!TakeNumber(&rest, &pid) || pid > UINT32_MAX || !StartsWith(rest, "]:")) return false;
  rest.remove_prefix(2);
  if (!rest.empty() && rest[0] != ' ') return false;
  parsed->pid = static_cast<uint32_t>(pid);
  parsed->text = rest.empty() ? rest : rest.substr(1);
  return true;
}

namespace {

// The first line is one of ifmail's, with its host word "local".
bool FitsIfcico(const ImportHead& head, ImportSource*, bool* fits) {
  DatedLine parsed;
  *fits = ParseIfcicoLine(head.first_line, &parsed) && head.first_line.substr(16, 6) == "local ";
  return true;
}

bool PrepareIfcico(ImportSource* source, const ImportSettings& settings, ImportFailure* failure) {
  static constexpr DatedLogForm kForm = {ParseIfcicoLine, 0, 15};
  return PrepareDatedLog(source, settings, kForm, failure);
}

// Whether the text ends the session of the direction: "call to ADDR successful (rc=N)" or
// "... failed (rc=N)" a call, "K of K calls, maxrc=N" an answer (a caller logs it too, after
// its own end). *failed: the session failed, or its rc is not 0.
bool IsEnd(std::string_view text, unsigned direction, bool* failed) {
  std::string_view rest = text;
  uint64_t rc = 0;
  *failed = false;
  if (direction == kOutbound && StartsWith(text, "call to ")) {
    const std::size_t paren = text.find(" (rc=");
    if (paren == std::string_view::npos) return false;
    const std::string_view outcome = text.substr(0, paren);
    rest = text.substr(paren + 5);
    if (outcome.size() >= 11 && outcome.substr(outcome.size() - 11) == " successful") {
      *failed = false;
    } else if (outcome.size() >= 7 && outcome.substr(outcome.size() - 7) == " failed") {
      *failed = true;
    } else {
      return false;
    }
    if (!TakeNumber(&rest, &rc)) return false;
  } else if (direction == kInbound && Digit(text[0])) {
    uint64_t made = 0, calls = 0;
    if (!TakeNumber(&rest, &made) || !StartsWith(rest, " of ")) return false;
    rest.remove_prefix(4);
    if (!TakeNumber(&rest, &calls) || !StartsWith(rest, " calls, maxrc=")) return false;
    rest.remove_prefix(14);
    if (!TakeNumber(&rest, &rc)) return false;
  } else {
    return false;
  }
  *failed = *failed || rc != 0;
  return true;
}

ImportRead NextIfcicoSession(ImportSource* source, const ImportSettings& settings,
                             ImportSession* session, ImportFailure* failure) {
  std::string_view line;
  for (;;) {
    const LineRead read = NextSourceLine(source, &line);
    if (read == LineRead::kEnd) return ImportRead::kEnd;  // sessions still open are left
    if (read == LineRead::kFailed) return ImportRead::kFailed;
    if (line.empty()) continue;
    ++source->lines;
    DatedLine l;
    if (!ParseIfcicoLine(line, &l)) {
      ++source->not_understood;  // the second line of a message, say
      continue;
    }
    ++source->lines_of_form;
    LogStamp& stamp = source->stamp;
    // Lines of the same second follow each other: the year is looked at once.
    if (!stamp.known || std::memcmp(line.data(), stamp.bytes, 15) != 0) {
      const int64_t position = YearPosition(l);
      if (source->last_position >= 0) source->year += YearStep(source->last_position, position);
      source->last_position = position;
      stamp.known = true;
      stamp.real = l.day <= 28 || IsRealDate(source->year, l.month, l.day);
      std::memcpy(stamp.bytes, line.data(), 15);
    }
    if (!stamp.real) {
      ++(l.month == 2 && l.day == 29 ? source->missing_days : source->not_understood);
      continue;
    }
    if (l.program != "ifcico" || l.text.empty()) continue;
    const std::string_view text = l.text;
    const LocalFields time = TimeOf(l, source->year);
    const bool calling = StartsWith(text, "calling ");
    if (calling || (StartsWith(text, "incoming ") &&
                    text.find(" connection from ") != std::string_view::npos)) {
      DatedSession* open =
          StartLogSession(source, time, l.pid, calling ? kOutbound : kInbound, failure);
      if (open == nullptr) return ImportRead::kFailed;
      // The address called stands until the remote gives its own.
      if (calling) {
        const AddressRead address = ParseFtnAddress(Word(text.substr(8)), open->address);
        if (address == AddressRead::kOutOfRange) {
          BadLine(*source, "an address part is above 65535", failure);
          return ImportRead::kFailed;
        }
        if (address != AddressRead::kOk) std::memset(open->address, 0, sizeof(open->address));
      }
      continue;
    }
    auto it = source->open.by_pid.find(l.pid);
    if (it == source->open.by_pid.end()) continue;  // no session open on this PID
    DatedSession& open = it->second;
    uint64_t bytes = 0;
    if (StartsWith(text, "remote  address: ")) {
      if (open.has_address) continue;
      uint16_t address[4];
      const AddressRead got = ParseFtnAddress(Word(text.substr(17)), address);
      if (got == AddressRead::kOutOfRange) {
        BadLine(*source, "an address part is above 65535", failure);
        return ImportRead::kFailed;
      }
      if (got == AddressRead::kMalformed) {
        ++source->not_understood;
        continue;
      }
      std::memcpy(open.address, address, sizeof(address));
      open.has_address = true;
    } else if (StartsWith(text, "remote   system: ")) {
      if (!open.has_name) AssignText(text.substr(17), settings.charsets, &open.name);
      open.has_name = true;
    } else if (StartsWith(text, "remote location: ")) {
      if (!open.has_location) AssignText(text.substr(17), settings.charsets, &open.location);
      open.has_location = true;
    } else if (StartsWith(text, "sent ") && Bytes(text.substr(5), &bytes)) {
      open.sent = SaturatingSum(open.sent, bytes);
    } else if (StartsWith(text, "received ") && Bytes(text.substr(9), &bytes)) {
      open.received = SaturatingSum(open.received, bytes);
    } else if (const std::size_t at = text.find("dropped after ");
               at != std::string_view::npos && Bytes(text.substr(at + 14), &bytes)) {
      open.received = SaturatingSum(open.received, bytes);  // what came before the file was dropped
    } else {
      bool failed = false;
      if (!IsEnd(text, open.direction, &failed)) continue;
      EndLogSession(source, it, time, open.address, open.received, open.sent, failed, session);
      return ImportRead::kSession;
    }
  }
}

}  // namespace

const ImportFormatRow kIfcicoFormat = {
    "ifcico",           // --format
    "ifcico's iflog",   // its line in the usage text
    FitsIfcico,         // detection
    0,                  // the record size (0: lines)
    false,              // record 0 is a header
    nullptr,            // a record into a session
    PrepareIfcico,      // run before the first line
    NextIfcicoSession,  // the next session of the lines
    true,               // --year gives the year of its last line
};

}  // namespace klov
