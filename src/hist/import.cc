#include "hist/import.h"

#include <algorithm>
#include <array>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <unordered_set>

#include "base/utf8.h"
#include "hist/hist_format.h"
#include "hist/hist_io.h"
#include "import/nodelist.h"
#include "import/text.h"
#include "platform/files.h"
#include "platform/streams.h"

namespace klov {

std::string UsageLines(const std::string& lead, const std::string& text) {
  constexpr std::size_t kWidth = 84;
  std::string lines = lead;
  std::size_t column = lead.size();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    if (column > lead.size() && column + 1 + word.size() > kWidth) {
      lines += "\n" + std::string(lead.size(), ' ');
      column = lead.size();
    } else if (column > lead.size()) {
      lines += ' ';
      ++column;
    }
    lines += word;
    column += word.size();
    at = end + 1;
  }
  return lines + "\n";
}

namespace {

constexpr char kImportUsageHead[] =
    "Usage: klov-hist import [OPTIONS] SOURCE... OUT\n"
    "\n"
    "Writes the sessions of mailer logs and histories to the history file OUT (\"-\" for\n"
    "standard output), one entry per session, in the order the sessions ended.\n"
    "\n"
    "  --format F       the format of every SOURCE (default: found from each file):\n";
// The formats' lines come between the two parts, and --year's, from the format table.
constexpr char kImportUsageDirection[] = "  --direction D    in, out or all (default all)\n";
constexpr char kImportUsageTail[] =
    "  --since DATE     sessions that started on or after DATE (YYYY-MM-DD)\n"
    "  --update         keeps OUT's entries and adds the sessions it does not hold yet,\n"
    "                   holding a lock on OUT.lock\n"
    "  --keep N         only the newest N entries stay\n"
    "  --ok-only        leaves out failed sessions\n"
    "  --charset C      the bulletin's code page: cp437 (the default) or cp866, into\n"
    "                   which UTF-8 texts turn; keep leaves every text's bytes\n"
    "  --legacy-charset C  the charset of a remote's or a nodelist's text that is\n"
    "                   not UTF-8: cp866, koi8-r, cp1251, cp437 or latin1, turned\n"
    "                   into the code page (default: its bytes kept)\n"
    "  --nodelist FILE  a nodelist (plain or ZIP), one per network: an entry without a\n"
    "                   name or location takes its node's; repeatable\n"
    "  --names nodelist the nodelist's name and location over the remote's own\n"
    "  --verbose        one summary line on standard error\n"
    "\n"
    "Exit status: 0 ok, 1 bad usage or bad input, 2 a file could not be read or written,\n"
    "255 interrupted (SIGINT, SIGTERM or SIGHUP) before OUT was replaced: OUT as it was,\n"
    "no temporary file left; a break after OUT was replaced gives the normal status.\n";

constexpr std::size_t kCopyRecords = 4096;

std::string ImportUsage() {
  std::string usage = kImportUsageHead;
  for (const ImportFormatRow& row : ImportFormatRows()) {
    std::string line = std::string("                     ") + row.name;
    line.resize(std::max<std::size_t>(line.size() + 1, 35), ' ');
    usage += line + row.usage + "\n";
  }
  usage += kImportUsageDirection;
  usage +=
      UsageLines("  --year YYYY      ", "the year of the last line of a " + YearFormatList() +
                                            " log (default: from the file's modification time)");
  return usage + kImportUsageTail;
}

std::string CannotWriteMessage(const std::string& what, const Status& status) {
  return CannotMessage("write", what, status);
}

// ---- arguments ----

bool ParseImportOption(const std::vector<std::string>& args, std::size_t* i,
                       std::vector<std::string>* seen, ImportArguments* a, std::string* error) {
  const std::string& arg = args[*i];
  const std::size_t equals = arg.find('=');
  const std::string name = arg.substr(0, equals);
  const bool has_inline = equals != std::string::npos;
  const std::string inline_value = has_inline ? arg.substr(equals + 1) : "";
  static const char* const kFlags[] = {"--update", "--verbose", "--ok-only", "--help"};
  static const char* const kValued[] = {"--format",   "--direction", "--year",
                                        "--since",    "--keep",      "--charset",
                                        "--nodelist", "--names",     "--legacy-charset"};
  const bool flag = std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags);
  const bool valued = std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued);
  if (!flag && !valued) {
    *error = "unknown option " + arg;
    return false;
  }
  if (name != "--nodelist" && std::find(seen->begin(), seen->end(), name) != seen->end()) {
    *error = name + " is given twice";
    return false;
  }
  seen->push_back(name);
  if (flag) {
    if (has_inline) {
      *error = name + " takes no value";
      return false;
    }
    (name == "--update"    ? a->update
     : name == "--verbose" ? a->verbose
     : name == "--ok-only" ? a->ok_only
                           : a->help) = true;
    return true;
  }
  std::string v;
  if (!TakeOptionValue(args, i, name, has_inline, inline_value, &v, error)) return false;
  bool ok = true;
  if (name == "--format") {
    ok = ParseImportFormat(v, &a->format);
    if (!ok) {
      *error = "unknown format '" + v + "' (" + ImportFormatList() + ")";
    }
  } else if (name == "--direction") {
    ok = v == "in" || v == "out" || v == "all";
    a->directions = v == "in" ? kInbound : v == "out" ? kOutbound : kInbound | kOutbound;
    if (!ok) *error = "bad direction '" + v + "' (in, out or all)";
  } else if (name == "--year") {
    uint32_t year = 0;
    ok = v.size() == 4 && ParseHistUnsigned(v, 9999, &year) && year >= 1000;
    a->settings.has_year = true;
    a->settings.year = year;
    if (!ok) *error = "bad year '" + v + "' for --year (YYYY)";
  } else if (name == "--since") {
    ok = ParseHistDate(v, &a->since) && IsRealDate(a->since.year, a->since.month, a->since.day);
    a->has_since = true;
    if (!ok) *error = "bad date '" + v + "' for --since (YYYY-MM-DD, a real date)";
  } else if (name == "--keep") {
    ok = ParseSaturating(v, &a->keep);
    a->has_keep = true;
    if (!ok) *error = "bad number '" + v + "' for --keep";
  } else if (name == "--nodelist") {
    a->nodelists.push_back(v);
  } else if (name == "--names") {
    ok = v == "nodelist" || v == "remote";
    a->prefer_nodelist = v == "nodelist";
    if (!ok) *error = "bad value '" + v + "' for --names (nodelist or remote)";
  } else if (name == "--legacy-charset") {
    ok = ParseLegacyCharset(v, &a->settings.charsets);
    if (!ok) {
      *error =
          "bad value '" + v + "' for --legacy-charset (cp866, koi8-r, cp1251, cp437 or latin1)";
    }
  } else {
    ok = ParseBulletinCharset(v, &a->settings.charsets);
    if (!ok) *error = "bad value '" + v + "' for --charset (cp437, cp866 or keep)";
  }
  return ok;
}

// ---- sessions ----

// What makes two entries the same session: the start, the address and the byte counts.
struct EntryKey {
  uint16_t fields[10];
  int32_t received;
  int32_t sent;
  bool operator==(const EntryKey& o) const {
    return std::memcmp(fields, o.fields, sizeof(fields)) == 0 && received == o.received &&
           sent == o.sent;
  }
};

EntryKey KeyOf(const unsigned char* record) {
  HistoryRecord r = DecodeHistoryRecord(record);
  return EntryKey{
      {r.Year, r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Zone, r.Net, r.Node, r.Point},
      r.CounterR,
      r.CounterE};
}

uint64_t Mix(uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

uint64_t HashOf(const EntryKey& k) {
  uint64_t a = 0, b = 0;
  for (int i = 0; i < 4; ++i) a = (a << 16) | k.fields[i];
  for (int i = 4; i < 8; ++i) b = (b << 16) | k.fields[i];
  uint64_t c = (static_cast<uint64_t>(k.fields[8]) << 48) |
               (static_cast<uint64_t>(k.fields[9]) << 32) | static_cast<uint32_t>(k.received);
  return Mix(Mix(Mix(a) ^ b) ^ c) ^ Mix(static_cast<uint32_t>(k.sent));
}

struct EntryKeyHash {
  std::size_t operator()(const EntryKey& k) const { return static_cast<std::size_t>(HashOf(k)); }
};

// OUT's existing entries under --update: one 64-bit word each, the key's hash in the high
// bits and the entry's index in the low ones, sorted; a hit is confirmed by reading the
// entry back.
struct ExistingEntries {
  int fd = -1;
  int64_t records = 0;  // record 0 included
  unsigned char header[kHistoryRecordSize] = {};
  unsigned index_bits = 1;
  std::vector<uint64_t> words;
  // Under --keep N, when OUT holds N entries or more: the earliest end among its last N, the
  // oldest entry kept. A session that ends at or before it is not added.
  bool has_oldest_kept = false;
  int64_t oldest_kept_end = 0;
};

// The end of an entry: its start fields plus FieldL, as wall-clock seconds.
int64_t EndOf(const unsigned char* record) {
  const HistoryRecord r = DecodeHistoryRecord(record);
  return EntryStartSeconds(r) + r.FieldL;
}

uint64_t HashPart(const ExistingEntries& e, uint64_t hash) {
  return hash & ~((uint64_t{1} << e.index_bits) - 1);
}

bool HoldsSession(const ExistingEntries& e, const unsigned char* record, Status* read_failed) {
  if (e.words.empty()) return false;
  const EntryKey key = KeyOf(record);
  const uint64_t part = HashPart(e, HashOf(key));
  for (auto it = std::lower_bound(e.words.begin(), e.words.end(), part);
       it != e.words.end() && HashPart(e, *it) == part; ++it) {
    const uint64_t index = (*it & ((uint64_t{1} << e.index_bits) - 1)) + 1;
    unsigned char bytes[kHistoryRecordSize];
    *read_failed =
        ReadExactly(e.fd, bytes, sizeof(bytes), static_cast<int64_t>(index * kHistoryRecordSize));
    if (!read_failed->ok()) return false;
    if (KeyOf(bytes) == key) return true;
  }
  return false;
}

// Reads OUT's entries, opened by the walk that its lock and its write take; a missing or
// empty OUT is a new file. An OUT that is not a regular file (a FIFO, a device) has no
// entries to keep and is refused before anything waits on it.
int LoadExisting(const std::string& path, const ImportArguments& a, ExistingEntries* e,
                 std::FILE* err) {
  Status status = OpenOutputForReading(path, &e->fd);
  if (status.code() == StatusCode::kNotFound) return kHistOk;  // no such file: a new one
  if (status.code() == StatusCode::kNotRegular) {
    HistSay(err, path + ": --update needs a regular file");
    return kHistBadInput;
  }
  int64_t length = 0;
  if (status.ok()) status = FileLength(e->fd, &length);
  if (!status.ok()) {
    HistSay(err, CannotReadMessage(path, status));
    return kHistFileError;
  }
  if (length % static_cast<int64_t>(kHistoryRecordSize) != 0) {
    HistSay(err, path + ": offset " + std::to_string(length - length % 102) +
                     ": a partial record of " + std::to_string(length % 102) +
                     " bytes at the end (history records are 102 bytes)");
    return kHistBadInput;
  }
  e->records = length / static_cast<int64_t>(kHistoryRecordSize);
  if (e->records == 0) return kHistOk;
  const uint64_t entries = static_cast<uint64_t>(e->records - 1);
  const uint64_t first_kept = a.has_keep && entries >= a.keep ? entries - a.keep : entries;
  while (e->index_bits < 63 && (uint64_t{1} << e->index_bits) < entries) ++e->index_bits;
  e->words.reserve(entries);
  std::vector<unsigned char> block(kCopyRecords * kHistoryRecordSize);
  for (int64_t at = 0; at < e->records;) {
    const int64_t n = std::min<int64_t>(kCopyRecords, e->records - at);
    const std::size_t bytes = static_cast<std::size_t>(n) * kHistoryRecordSize;
    status = ReadExactly(e->fd, block.data(), bytes, at * 102);
    if (!status.ok()) {
      HistSay(err, CannotReadMessage(path, status));
      return kHistFileError;
    }
    for (int64_t i = 0; i < n; ++i) {
      const unsigned char* record = block.data() + i * kHistoryRecordSize;
      const int64_t index = at + i;
      if (index == 0) {
        std::memcpy(e->header, record, kHistoryRecordSize);
        continue;
      }
      e->words.push_back(HashPart(*e, HashOf(KeyOf(record))) | static_cast<uint64_t>(index - 1));
      if (a.keep > 0 && static_cast<uint64_t>(index - 1) >= first_kept) {
        const int64_t end = EndOf(record);
        if (!e->has_oldest_kept || end < e->oldest_kept_end) e->oldest_kept_end = end;
        e->has_oldest_kept = true;
      }
    }
    at += n;
  }
  std::sort(e->words.begin(), e->words.end());
  return kHistOk;
}

struct Counts {
  int64_t written = 0;
  int64_t failed = 0;
  int64_t skipped = 0;
  int64_t filled = 0;  // names and locations taken from a nodelist
};

// ---- the sources ----

// How long --update waits for another run's lock on OUT.
constexpr int kLockWaitSeconds = 60;

// The sources of one text format, read one after another as one stream: a session that a
// binkd log leaves open at the end of one source goes on into the next. One source is open
// at a time, opened when its turn comes and closed at its end. A binary source is a chain of
// its own: its records never span files, and the merge puts its sessions among the others'
// by their ends.
struct SourceChain {
  ImportFormat format = ImportFormat::kDetect;
  std::vector<std::string> paths;
  std::vector<ImportSource> waiting;  // a source left open by the detection, else closed
  std::size_t next = 0;               // the next of paths to open
  bool reading = false;
  ImportSource current;
  OpenSessions open;  // the sessions open in a binkd log, from one source to the next
  int64_t not_understood = 0;
  int64_t missing_days = 0;
  int64_t backwards = 0;  // sources that start before a source read ahead of them ends
  // A binary source read ahead into the session spool: its sessions are there from first on.
  bool spooled = false;
  int64_t first = 0;
  int64_t count = 0;
  int64_t taken = 0;
  std::vector<unsigned char> block;  // the spooled sessions read at once
  std::size_t block_pos = 0;
  std::size_t block_end = 0;
};

// The sessions of the binary sources when a run has more than one, and under --update those
// of every source: each source is read in its turn into one scratch file, so that their
// merge by the sessions' ends needs one open file and a small block for each source,
// however many there are, and so that --update holds OUT's lock only while it reads OUT,
// merges and replaces it, never while it waits on a source.
struct SessionSpool {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
  int64_t count = 0;
};

// A spooled session: the entry, its end (8 bytes, little-endian), its directions, failed.
constexpr std::size_t kSpooledSession = kHistoryRecordSize + 10;
constexpr std::size_t kSpoolBlock = 32;  // spooled sessions read at once, for each source

void EncodeSpooled(const ImportSession& s, unsigned char* bytes) {
  std::memcpy(bytes, s.record, kHistoryRecordSize);
  const uint64_t end = static_cast<uint64_t>(s.end);
  for (int i = 0; i < 8; ++i)
    bytes[kHistoryRecordSize + i] = static_cast<unsigned char>(end >> (8 * i));
  bytes[kHistoryRecordSize + 8] = static_cast<unsigned char>(s.directions);
  bytes[kHistoryRecordSize + 9] = s.failed ? 1 : 0;
}

void DecodeSpooled(const unsigned char* bytes, ImportSession* s) {
  std::memcpy(s->record, bytes, kHistoryRecordSize);
  uint64_t end = 0;
  for (int i = 0; i < 8; ++i)
    end |= static_cast<uint64_t>(bytes[kHistoryRecordSize + i]) << (8 * i);
  s->end = static_cast<int64_t>(end);
  s->directions = bytes[kHistoryRecordSize + 8];
  s->failed = bytes[kHistoryRecordSize + 9] != 0;
}

ImportRead NextSpooledSession(SourceChain* c, const SessionSpool& spool, ImportSession* session,
                              ImportFailure* failure) {
  if (c->block_pos == c->block_end) {
    if (c->taken == c->count) return ImportRead::kEnd;
    const int64_t n = std::min<int64_t>(kSpoolBlock, c->count - c->taken);
    c->block.resize(kSpoolBlock * kSpooledSession);
    const std::size_t bytes = static_cast<std::size_t>(n) * kSpooledSession;
    std::size_t got = 0;
    Status read = ReadStreamAt(spool.file.get(), c->block.data(), bytes,
                               (c->first + c->taken) * static_cast<int64_t>(kSpooledSession), &got);
    if (read.ok() && got != bytes) read = Status::Of(StatusCode::kEndedEarly, "read");
    if (!read.ok()) {
      failure->status = read;
      failure->message = CannotReadMessage("a temporary file", read);
      return ImportRead::kFailed;
    }
    c->taken += n;
    c->block_pos = 0;
    c->block_end = bytes;
  }
  DecodeSpooled(c->block.data() + c->block_pos, session);
  c->block_pos += kSpooledSession;
  return ImportRead::kSession;
}

ImportRead NextChainSession(SourceChain* c, const SessionSpool& spool,
                            const ImportSettings& settings, ImportSession* session,
                            ImportFailure* failure) {
  if (c->spooled) return NextSpooledSession(c, spool, session, failure);
  for (;;) {
    if (!c->reading) {
      if (c->next == c->paths.size()) return ImportRead::kEnd;
      const std::size_t i = c->next++;
      c->current = std::move(c->waiting[i]);
      c->waiting[i] = ImportSource();
      if (!OpenImportSource(c->paths[i], c->format, settings, &c->current, failure)) {
        return ImportRead::kFailed;
      }
      c->current.open = std::move(c->open);
      c->reading = true;
    }
    const ImportRead read = NextImportSession(&c->current, settings, session, failure);
    if (read != ImportRead::kEnd) return read;
    c->not_understood += c->current.not_understood;
    c->missing_days += c->current.missing_days;
    c->open = std::move(c->current.open);
    CloseImportSource(&c->current);
    c->current = ImportSource();
    c->reading = false;
  }
}

// The times that a text source's lines span: a dated log's from its year walk, another's
// from its first session. The source is opened and prepared on its own and closed again; a
// stream that the detection left open is looked at through its bytes, which stay open.
bool SpanOf(const std::string& path, ImportFormat format, ImportSource* waiting,
            const ImportSettings& settings, bool* has, int64_t* first, int64_t* last,
            ImportFailure* failure) {
  *has = false;
  ImportSource peek;
  const bool borrowed = waiting->bytes.fd >= 0 || waiting->bytes.scratch != nullptr;
  if (borrowed) {
    peek.bytes = waiting->bytes;
    peek.length = waiting->length;
  }
  if (!OpenImportSource(path, format, settings, &peek, failure)) {
    if (borrowed) waiting->bytes = SourceBytes();  // closed with the failure
    return false;
  }
  bool ok = true;
  if (ImportFormatRowOf(format).prepare != nullptr) {
    *has = peek.has_span;
    *first = peek.first_time;
    *last = peek.last_time;
  } else {
    ImportSession session;
    const ImportRead read = NextImportSession(&peek, settings, &session, failure);
    ok = read != ImportRead::kFailed;
    if (read == ImportRead::kSession) {
      *has = true;
      *first = *last = EndOf(session.record) - DecodeHistoryRecord(session.record).FieldL;
    }
  }
  peek.prefetch.reset();  // its thread reads the bytes
  if (borrowed) peek.bytes = SourceBytes();
  CloseImportSource(&peek);
  return ok;
}

// A rotation set, whatever order the shell gave it in (binkd* expands newest first): the
// sources of a text chain in the order of their first dated lines, the order given where
// they tie; a source that starts before one read ahead of it has ended is counted. One
// source alone is not looked at.
bool OrderChain(SourceChain* c, const ImportSettings& settings, ImportFailure* failure) {
  const std::size_t n = c->paths.size();
  if (n < 2 || !IsTextImportFormat(c->format)) return true;
  std::vector<bool> has(n);
  std::vector<int64_t> first(n), last(n);
  for (std::size_t i = 0; i < n; ++i) {
    bool h = false;
    if (!SpanOf(c->paths[i], c->format, &c->waiting[i], settings, &h, &first[i], &last[i],
                failure)) {
      return false;
    }
    has[i] = h;
  }
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // A source without a dated line holds no session; it goes first, as it stands.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    return (has[x] ? first[x] : INT64_MIN) < (has[y] ? first[y] : INT64_MIN);
  });
  std::vector<std::string> paths;
  std::vector<ImportSource> waiting;
  bool any = false;
  int64_t latest = 0;
  for (std::size_t i : order) {
    paths.push_back(std::move(c->paths[i]));
    waiting.push_back(std::move(c->waiting[i]));
    if (!has[i]) continue;
    if (any && first[i] < latest) ++c->backwards;
    latest = any ? std::max(latest, last[i]) : last[i];
    any = true;
  }
  c->paths = std::move(paths);
  c->waiting = std::move(waiting);
  return true;
}

// Reads the binary chain's source whole into the spool; false with *failure.
bool SpoolChain(SourceChain* c, SessionSpool* spool, const ImportSettings& settings,
                ImportFailure* failure) {
  const SessionSpool none;
  c->first = spool->count;
  ImportSession session;
  unsigned char bytes[kSpooledSession];
  ImportRead read;
  while ((read = NextChainSession(c, none, settings, &session, failure)) == ImportRead::kSession) {
    if (static_cast<uint64_t>(spool->count + 1) * kSpooledSession > ScratchLimit()) {
      failure->status = Status::Of(StatusCode::kTooLarge, "write");
      // Under --update the text sources' sessions are the new entries, held before the lock.
      failure->message = ScratchTooLargeMessage(
          IsTextImportFormat(c->format) ? "the new entries" : "the sessions of the binary sources");
      return false;
    }
    EncodeSpooled(session, bytes);
    failure->status = WriteStream(spool->file.get(), bytes, sizeof(bytes));
    if (!failure->status.ok()) {
      failure->message = CannotWriteMessage("a temporary file", failure->status);
      return false;
    }
    ++spool->count;
  }
  if (read == ImportRead::kFailed) return false;
  c->count = spool->count - c->first;
  c->spooled = true;
  return true;
}

// ---- the output ----

// Where the finished history goes: standard output, or the project's output file (written
// beside its target and renamed over it).
struct Sink {
  std::FILE* stream = nullptr;
  OutputFile file;
  Status status;                       // the first write that failed
  std::vector<unsigned char> pending;  // entries gathered into one write
};

void Emit(Sink* sink, const void* bytes, std::size_t count) {
  if (!sink->status.ok() || count == 0) return;
  if (sink->stream != nullptr) {
    sink->status = WriteStream(sink->stream, bytes, count);
  } else {
    sink->status = WriteOutput(&sink->file, bytes, count);
  }
}

// The one line of --verbose; before it, without --verbose too, the lines left out because
// the year they were given has no 29 February: a wrong year is a fault the user must see.
void Summarize(const ImportArguments& a, const Counts& counts, int64_t not_understood,
               int64_t missing_days, int64_t backwards, int64_t dropped, const Nodelists& nodelists,
               std::FILE* err) {
  if (missing_days > 0) {
    std::fprintf(err,
                 "klov-hist: import: %" PRId64
                 " lines of 29 February left out: the year found for them is not a leap year "
                 "(give the year with --year)\n",
                 missing_days);
  }
  if (!a.verbose) return;
  std::fprintf(err,
               "klov-hist: import: %" PRId64 " sessions written, %" PRId64
               " of them failed, %" PRId64 " skipped, %" PRId64 " lines not understood",
               counts.written, counts.failed, counts.skipped, not_understood);
  if (backwards > 0) {
    std::fprintf(err,
                 ", %" PRId64
                 " sources start before a source read ahead of them ends (read all "
                 "the same)",
                 backwards);
  }
  if (dropped > 0) {
    std::fprintf(err, ", %" PRId64 " open sessions dropped (more than %zu open at once)", dropped,
                 kMostOpenSessions);
  }
  if (!a.nodelists.empty()) {
    std::fprintf(err, ", %" PRId64 " texts from the nodelist, %" PRId64 " nodelist lines skipped",
                 counts.filled, nodelists.malformed());
  }
  std::fputc('\n', err);
}

std::array<uint16_t, 6> StartOf(const unsigned char* r) {
  std::array<uint16_t, 6> start;
  for (int f = 0; f < 6; ++f) start[f] = static_cast<uint16_t>(r[2 * f] | (r[2 * f + 1] << 8));
  return start;
}

// Whether the entry started before the time in the first 12 bytes of record 0; years and
// months may take the whole 16 bits, so fields are compared one by one.
bool EarlierStart(const unsigned char* entry, const unsigned char* header) {
  return StartOf(entry) < StartOf(header);
}

// The new entries, held in a scratch file until OUT is written: all of them, or under --keep
// only the newest that can stay, in a ring of that many slots (entry i in slot i % slots), so
// that the file holds no more than the output needs, and never more than ScratchLimit().
struct Spool {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file{nullptr, std::fclose};
  uint64_t slots = UINT64_MAX;
  int64_t count = 0;       // the entries spooled
  bool too_large = false;  // the next entry would take the file past ScratchLimit()
};

// Appends the entry; false when the write fails (*failed) or the file would grow past the
// limit (too_large).
bool SpoolEntry(Spool* spool, const unsigned char* record, Status* failed) {
  const uint64_t index = static_cast<uint64_t>(spool->count);
  if (spool->slots > 0) {
    const uint64_t slot = index % spool->slots;
    if (index < spool->slots && (slot + 1) * kHistoryRecordSize > ScratchLimit()) {
      spool->too_large = true;
      return false;
    }
    if (slot == 0 && index > 0) *failed = SeekStream(spool->file.get(), 0);
    if (failed->ok()) *failed = WriteStream(spool->file.get(), record, kHistoryRecordSize);
    if (!failed->ok()) return false;
  }
  ++spool->count;
  return true;
}

// Reads the entries first to first + n - 1, which are among the newest `slots` spooled.
Status ReadSpooled(Spool* spool, int64_t first, int64_t n, unsigned char* records) {
  while (n > 0) {
    const uint64_t slot = static_cast<uint64_t>(first) % spool->slots;
    const int64_t run =
        static_cast<int64_t>(std::min<uint64_t>(static_cast<uint64_t>(n), spool->slots - slot));
    const std::size_t bytes = static_cast<std::size_t>(run) * kHistoryRecordSize;
    Status status = SeekStream(spool->file.get(), static_cast<int64_t>(slot * kHistoryRecordSize));
    std::size_t got = 0;
    if (status.ok()) status = ReadStream(spool->file.get(), records, bytes, &got);
    if (status.ok() && got != bytes) status = Status::Of(StatusCode::kEndedEarly, "read");
    if (!status.ok()) return status;
    records += bytes;
    first += run;
    n -= run;
  }
  return Status();
}

// Record 0 of a new file: the earliest start among the spooled entries from first on; 102
// zero bytes when there is none.
Status EarliestStart(Spool* spool, int64_t first, unsigned char* header) {
  std::memset(header, 0, kHistoryRecordSize);
  if (first >= spool->count) return Status();
  std::vector<unsigned char> block(kCopyRecords * kHistoryRecordSize);
  std::array<uint16_t, 6> best{};
  for (int64_t at = first; at < spool->count;) {
    const int64_t n = std::min<int64_t>(kCopyRecords, spool->count - at);
    const Status status = ReadSpooled(spool, at, n, block.data());
    if (!status.ok()) return status;
    for (int64_t i = 0; i < n; ++i) {
      const std::array<uint16_t, 6> start = StartOf(block.data() + i * kHistoryRecordSize);
      if (at + i == first || start < best) best = start;
    }
    at += n;
  }
  for (int f = 0; f < 6; ++f) {
    header[2 * f] = static_cast<unsigned char>(best[f] & 0xFF);
    header[2 * f + 1] = static_cast<unsigned char>(best[f] >> 8);
  }
  return Status();
}

}  // namespace

bool ParseImportArguments(const std::vector<std::string>& args, ImportArguments* parsed,
                          std::string* error) {
  *parsed = ImportArguments();
  std::vector<std::string> seen;
  std::vector<std::string> operands;
  bool options_done = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (!ParseImportOption(args, &i, &seen, parsed, error)) return false;
    } else {
      operands.push_back(arg);
    }
  }
  if (parsed->help) return true;
  if (operands.size() < 2) {
    *error = "import takes SOURCE... and OUT";
    return false;
  }
  parsed->out = operands.back();
  operands.pop_back();
  parsed->sources = operands;
  if (parsed->prefer_nodelist && parsed->nodelists.empty()) {
    *error = "--names nodelist needs --nodelist";
    return false;
  }
  if (parsed->update && parsed->out == "-") {
    *error = "--update needs OUT to be a file, not standard output";
    return false;
  }
  return true;
}

int RunImport(const std::vector<std::string>& args, std::FILE* out, std::FILE* err) {
  ImportArguments a;
  std::string error;
  if (!ParseImportArguments(args, &a, &error)) {
    HistSay(err, error);
    std::fputs("Try 'klov-hist import --help'.\n", err);
    return kHistBadInput;
  }
  if (a.help) {
    std::fputs(ImportUsage().c_str(), out);
    return std::fflush(out) == 0 ? kHistOk : kHistFileError;
  }

  // An OUT that is one of the sources (also through a link) is refused before anything is
  // made, as make and filter refuse theirs: the result would replace a file being read.
  for (const std::string& path : a.sources) {
    if (a.out != "-" && SameExistingFile(a.out, path)) {
      HistSay(err, a.out + " is the input " + path +
                       "; the output must be another file (nothing written)");
      return kHistBadInput;
    }
  }

  Nodelists nodelists;
  for (const std::string& path : a.nodelists) {
    NodelistFailure failed;
    if (!nodelists.Add(path, a.settings.charsets, &failed)) {
      HistSay(err, failed.message);
      return failed.status.ok() ? kHistBadInput : kHistFileError;
    }
  }

  // The sources of one format are one stream, in the order given. Without --format each
  // source's format is found first; a pipe or FIFO, which can be read only once, stays open
  // from then on, any other source is opened again when its turn comes.
  std::vector<SourceChain> chains;
  ImportFailure failure;
  const auto close_all = [&chains] {
    for (SourceChain& c : chains) {
      CloseImportSource(&c.current);
      for (ImportSource& s : c.waiting) CloseImportSource(&s);
    }
  };
  const auto failed_source = [&](const ImportFailure& f) {
    HistSay(err, f.message);
    close_all();
    return f.status.ok() ? kHistBadInput : kHistFileError;
  };
  for (const std::string& path : a.sources) {
    ImportSource detected;
    ImportFormat format = a.format;
    if (format == ImportFormat::kDetect) {
      if (!DetectImportFormat(path, &detected, &failure)) return failed_source(failure);
      format = detected.format;
      if (!detected.bytes.stream) CloseImportSource(&detected);
    }
    auto chain = std::find_if(chains.begin(), chains.end(), [format](const SourceChain& c) {
      return c.format == format && IsTextImportFormat(format);
    });
    if (chain == chains.end()) {
      chains.emplace_back();
      chain = chains.end() - 1;
      chain->format = format;
    }
    chain->paths.push_back(path);
    chain->waiting.push_back(std::move(detected));
  }
  for (SourceChain& c : chains) {
    if (!OrderChain(&c, a.settings, &failure)) return failed_source(failure);
  }
  const std::size_t n = chains.size();
  // More than one binary source: each is read now, in its turn, into the session spool.
  // Under --update every source is, before the lock is taken.
  SessionSpool session_spool;
  const auto spooled_first = [&a](const SourceChain& c) {
    return a.update || !IsTextImportFormat(c.format);
  };
  if (a.update || std::count_if(chains.begin(), chains.end(), [](const SourceChain& c) {
                    return !IsTextImportFormat(c.format);
                  }) > 1) {
    std::FILE* scratch = nullptr;
    const Status created = CreateScratchFile(&scratch);
    session_spool.file.reset(scratch);
    if (!created.ok()) {
      HistSay(err, CannotWriteMessage("a temporary file", created));
      close_all();
      return kHistFileError;
    }
    for (SourceChain& c : chains) {
      if (spooled_first(c) && !SpoolChain(&c, &session_spool, a.settings, &failure)) {
        session_spool.file.reset();  // the scratch file goes before the message
        return failed_source(failure);
      }
    }
    const Status flushed = FlushStream(session_spool.file.get());
    if (!flushed.ok()) {
      HistSay(err, CannotWriteMessage("a temporary file", flushed));
      close_all();
      return kHistFileError;
    }
  }
  int lock = -1;
  ExistingEntries existing;
  const auto release = [&] {
    CloseFile(existing.fd);
    CloseFile(lock);  // after the rename: the next run reads what this one wrote
  };
  if (a.update) {
    // A FIFO or a device has no entries to keep: refused before a lock file is made beside
    // it (LoadExisting looks again, at the file it reads).
    int probe = -1;
    const Status probed = OpenOutputForReading(a.out, &probe);
    CloseFile(probe);
    if (probed.code() == StatusCode::kNotRegular) {
      HistSay(err, a.out + ": --update needs a regular file");
      close_all();
      return kHistBadInput;
    }
    // From the read of OUT to its rename no other run may do the same.
    const Status locked = LockOutput(a.out, kLockWaitSeconds, &lock);
    if (!locked.ok()) {
      HistSay(err, locked.code() == StatusCode::kLocked ? a.out + " is locked by another run"
                                                        : CannotMessage("lock", a.out, locked));
      close_all();
      return kHistFileError;
    }
    int status = LoadExisting(a.out, a, &existing, err);
    if (status != kHistOk) {
      close_all();
      release();
      return status;
    }
  }
  // A new file is written while the sessions are merged, and its record 0 filled in at the
  // end. Otherwise the new entries are spooled first, in a scratch file: --keep and --update
  // need all of them, and nothing may reach standard output before every source is read.
  Sink sink;
  bool sink_open = false;
  bool writing_behind = false;  // the sink's blocks go to StartBlockWriter's thread
  const auto fail = [&](int code) {
    if (writing_behind) (void)StopBlockWriter();  // the file is the writer's until then
    if (sink_open) AbandonOutput(&sink.file);     // nothing once it is finished
    close_all();
    release();
    return code;
  };
  if (a.out != "-" && !a.update && !a.has_keep) {
    const Status created = CreateOutput(a.out, &sink.file);
    if (!created.ok()) {
      HistSay(err, CannotWriteMessage(a.out, created));
      return fail(kHistFileError);
    }
    sink_open = true;
  }
  const bool streaming = sink_open && sink.file.kind != OutputKind::kDirect;
  Spool spool;
  if (a.has_keep) spool.slots = a.keep;
  if (!streaming) {
    std::FILE* scratch = nullptr;
    const Status created = CreateScratchFile(&scratch);
    spool.file.reset(scratch);
    if (!created.ok()) {
      HistSay(err, CannotWriteMessage("a temporary file", created));
      return fail(kHistFileError);
    }
  }
  unsigned char header[kHistoryRecordSize] = {};
  if (streaming) {
    Emit(&sink, header, sizeof(header));  // record 0 comes last
    if (!sink.status.ok()) {
      HistSay(err, CannotWriteMessage(a.out, sink.status));
      return fail(kHistFileError);
    }
    StartBlockWriter(&sink.file);
    writing_behind = true;
  }
  Counts counts;
  std::vector<ImportSession> heads(n);
  std::vector<bool> live(n, true);
  int status = kHistOk;
  // The source's next session that passes the filters.
  const auto fetch = [&](std::size_t i) {
    for (;;) {
      ImportRead read =
          NextChainSession(&chains[i], session_spool, a.settings, &heads[i], &failure);
      if (read == ImportRead::kEnd) {
        live[i] = false;
        return true;
      }
      if (read != ImportRead::kSession) {
        error = failure.message;
        status = failure.status.ok() ? kHistBadInput : kHistFileError;
        return false;
      }
      // A failed session carries its mark in FieldT (byte 89), which totals counts.
      if (heads[i].failed) heads[i].record[89] = kFailedSessionMark;
      const unsigned char* r = heads[i].record;
      const bool no_address = std::all_of(r + 12, r + 20, [](unsigned char b) { return b == 0; });
      const uint64_t date = DateKey(r[0] | (r[1] << 8), r[2] | (r[3] << 8), r[4] | (r[5] << 8));
      Status read_failed;
      const bool skip = no_address || (heads[i].directions & a.directions) == 0 ||
                        (a.ok_only && heads[i].failed) ||
                        (a.has_since && date < DateKey(a.since.year, a.since.month, a.since.day)) ||
                        (existing.has_oldest_kept && heads[i].end <= existing.oldest_kept_end) ||
                        HoldsSession(existing, r, &read_failed);
      if (!read_failed.ok()) {
        error = CannotReadMessage(a.out, read_failed);
        status = kHistFileError;
        return false;
      }
      if (!skip) return true;
      ++counts.skipped;
    }
  };
  bool ok = true;
  std::unordered_set<EntryKey, EntryKeyHash> written_keys;  // with more than one source
  for (std::size_t i = 0; i < n && ok; ++i) ok = fetch(i);
  while (ok) {
    // The session that ended first; a tie goes to the source named first.
    std::size_t pick = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (live[i] && (pick == n || heads[i].end < heads[pick].end)) pick = i;
    }
    if (pick == n) break;
    // The same session in two sources (binkd.log.1 and binkd.log.1.gz, overlapping copies)
    // is written once.
    if (a.sources.size() > 1 && !written_keys.insert(KeyOf(heads[pick].record)).second) {
      ++counts.skipped;
      ok = fetch(pick);
      continue;
    }
    counts.filled += nodelists.Fill(a.prefer_nodelist, heads[pick].record);
    const unsigned char* record = heads[pick].record;
    if (streaming) {
      sink.pending.insert(sink.pending.end(), record, record + kHistoryRecordSize);
      if (sink.pending.size() >= kCopyRecords * kHistoryRecordSize) {
        sink.status = HandOverBlock(&sink.pending);
        if (!sink.status.ok()) {
          HistSay(err, CannotWriteMessage(a.out, sink.status));
          return fail(kHistFileError);
        }
      }
      if (counts.written == 0 || EarlierStart(record, header)) std::memcpy(header, record, 12);
    } else {
      Status spooled;
      if (!SpoolEntry(&spool, record, &spooled)) {
        spool.file.reset();  // the scratch file goes before the message
        HistSay(err, spool.too_large ? ScratchTooLargeMessage("the new entries")
                                     : CannotWriteMessage("a temporary file", spooled));
        return fail(kHistFileError);
      }
    }
    ++counts.written;
    if (heads[pick].failed) ++counts.failed;
    ok = fetch(pick);
  }
  int64_t not_understood = 0;
  int64_t missing_days = 0;
  int64_t backwards = 0;
  int64_t dropped = 0;
  for (const SourceChain& c : chains) {
    not_understood += c.not_understood;
    missing_days += c.missing_days;
    backwards += c.backwards;
    dropped += c.open.dropped;
  }
  if (!ok) {
    HistSay(err, error);
    return fail(status);
  }
  if (streaming) {
    sink.status = HandOverBlock(&sink.pending);  // the last block, then the writes' result
    const Status written = StopBlockWriter();
    writing_behind = false;
    if (sink.status.ok()) sink.status = written;
    if (sink.status.ok()) sink.status = WriteOutputAt(&sink.file, header, sizeof(header), 0);
    if (sink.status.ok()) {
      sink_open = false;  // finished, or abandoned by the failure
      sink.status = FinishOutput(&sink.file);
    }
    if (!sink.status.ok()) {
      HistSay(err, CannotWriteMessage(a.out, sink.status));
      return fail(kHistFileError);
    }
    Summarize(a, counts, not_understood, missing_days, backwards, dropped, nodelists, err);
    return fail(kHistOk);
  }
  const Status spooled = FlushStream(spool.file.get());
  if (!spooled.ok()) {
    HistSay(err, CannotWriteMessage("a temporary file", spooled));
    return fail(kHistFileError);
  }

  // What stays: record 0, then the last --keep entries of the old and the new.
  const int64_t old_entries = existing.records > 0 ? existing.records - 1 : 0;
  const int64_t total = old_entries + counts.written;
  const int64_t drop = a.has_keep && a.keep < static_cast<uint64_t>(total)
                           ? total - static_cast<int64_t>(a.keep)
                           : 0;
  const int64_t drop_old = std::min(drop, old_entries);
  const int64_t drop_new = drop - drop_old;
  if (existing.records > 0) {
    std::memcpy(header, existing.header, sizeof(header));
  } else {
    const Status read = EarliestStart(&spool, drop_new, header);
    if (!read.ok()) {
      HistSay(err, CannotReadMessage("a temporary file", read));
      return fail(kHistFileError);
    }
  }

  if (a.out == "-") {
    sink.stream = out;
  } else if (!sink_open) {
    const Status created = CreateOutput(a.out, &sink.file);
    if (!created.ok()) {
      HistSay(err, CannotWriteMessage(a.out, created));
      return fail(kHistFileError);
    }
    if (a.update) {
      // Replaced only while this run's lock is the lock file, and only the file it read.
      sink.file.guard_lock = lock;
      sink.file.guard_read = existing.fd;
      sink.file.guard_target = true;
    }
  }
  sink_open = sink.stream == nullptr;
  Emit(&sink, header, sizeof(header));
  std::vector<unsigned char> block(kCopyRecords * kHistoryRecordSize);
  Status read;
  std::string read_name = a.out;
  for (int64_t at = 1 + drop_old; at <= old_entries && sink.status.ok() && read.ok();) {
    const int64_t count = std::min<int64_t>(kCopyRecords, old_entries + 1 - at);
    const std::size_t bytes = static_cast<std::size_t>(count) * kHistoryRecordSize;
    read = ReadExactly(existing.fd, block.data(), bytes, at * 102);
    if (read.ok()) Emit(&sink, block.data(), bytes);
    at += count;
  }
  if (read.ok()) read_name = "a temporary file";
  for (int64_t at = drop_new; at < counts.written && sink.status.ok() && read.ok();) {
    const int64_t count = std::min<int64_t>(kCopyRecords, counts.written - at);
    read = ReadSpooled(&spool, at, count, block.data());
    if (read.ok()) Emit(&sink, block.data(), static_cast<std::size_t>(count) * kHistoryRecordSize);
    at += count;
  }
  if (sink.stream != nullptr) {
    if (sink.status.ok()) sink.status = FlushStream(sink.stream);
  } else if (!read.ok() || !sink.status.ok()) {
    AbandonOutput(&sink.file);
  } else {
    sink.status = FinishOutput(&sink.file);
  }
  sink_open = false;
  if (!read.ok()) {
    HistSay(err, CannotReadMessage(read_name, read));
    return fail(kHistFileError);
  }
  if (sink.status.code() == StatusCode::kLockLost) {
    HistSay(err, a.out + ".lock was removed or replaced while this run held it: " + a.out +
                     " is left as it was (the sessions come with the next run)");
    return fail(kHistFileError);
  }
  if (!sink.status.ok()) {
    HistSay(err, CannotWriteMessage(a.out == "-" ? "standard output" : a.out, sink.status));
    return fail(kHistFileError);
  }
  Summarize(a, counts, not_understood, missing_days, backwards, dropped, nodelists, err);
  return fail(kHistOk);
}

}  // namespace klov
