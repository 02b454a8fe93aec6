#include "hist/import_sources.h"

#include <algorithm>
#include <cstring>

#include "hist/hist_io.h"
#include "hist/import_index.h"
#include "import/stream.h"
#include "platform/streams.h"

namespace klov {

namespace {

// A source that could not be read, or is not of its form: the message, and the exit code.
int SayFailure(const ImportFailure& failure, std::FILE* err) {
  HistSay(err, failure.message);
  return failure.NotOfForm() ? kHistBadInput : kHistFileError;
}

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
bool SpanOf(const std::string& path, const ImportFormatRow* format, ImportSource* waiting,
            const ImportSettings& settings, bool* has, int64_t* first, int64_t* last,
            ImportFailure* failure) {
  *has = false;
  ImportSource peek;
  const bool borrowed = waiting->bytes.fd >= 0 || waiting->bytes.scratch != nullptr;
  if (borrowed) {
    peek.bytes = waiting->bytes;
    peek.length = waiting->length;
  }
  // Only the first session is looked at: no workers read ahead for it.
  ImportSettings in_order = settings;
  in_order.line_range = 0;
  if (!OpenImportSource(path, format, in_order, &peek, failure)) {
    if (borrowed) waiting->bytes = SourceBytes();  // closed with the failure
    return false;
  }
  bool ok = true;
  if (format->prepare != nullptr) {
    *has = peek.has_span;
    *first = peek.first_time;
    *last = peek.last_time;
  } else {
    ImportSession session;
    const ImportRead read = NextImportSession(&peek, in_order, &session, failure);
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
      failure->message = CannotMessage("write", "a temporary file", failure->status);
      return false;
    }
    ++spool->count;
  }
  if (read == ImportRead::kFailed) return false;
  c->count = spool->count - c->first;
  c->spooled = true;
  return true;
}

}  // namespace

ImportSources::~ImportSources() {
  for (SourceChain& c : chains_) {
    CloseImportSource(&c.current);
    for (ImportSource& s : c.waiting) CloseImportSource(&s);
  }
}

// The sources of one format are one stream, in the order given. Without --format each
// source's format is found first; a pipe or FIFO, which can be read only once, stays open
// from then on, any other source is opened again when its turn comes.
int ImportSources::Gather(const ImportArguments& a, std::FILE* err) {
  ImportFailure failure;
  for (const std::string& path : a.sources) {
    ImportSource detected;
    const ImportFormatRow* format = a.format;
    if (format == nullptr) {
      if (!DetectImportFormat(path, a.settings, &detected, &failure)) {
        return SayFailure(failure, err);
      }
      format = detected.format;
      if (!detected.bytes.stream) CloseImportSource(&detected);
    }
    auto chain = std::find_if(chains_.begin(), chains_.end(), [format](const SourceChain& c) {
      return c.format == format && IsTextImportFormat(format);
    });
    if (chain == chains_.end()) {
      chains_.emplace_back();
      chain = chains_.end() - 1;
      chain->format = format;
    }
    chain->paths.push_back(path);
    chain->waiting.push_back(std::move(detected));
  }
  for (SourceChain& c : chains_) {
    if (!OrderChain(&c, a.settings, &failure)) return SayFailure(failure, err);
  }
  return kHistOk;
}

int ImportSources::SpoolAhead(const ImportArguments& a, std::FILE* err) {
  const auto spooled_first = [&a](const SourceChain& c) {
    return a.update || !IsTextImportFormat(c.format);
  };
  if (!a.update && std::count_if(chains_.begin(), chains_.end(), [](const SourceChain& c) {
                     return !IsTextImportFormat(c.format);
                   }) <= 1) {
    return kHistOk;
  }
  std::FILE* scratch = nullptr;
  const Status created = CreateScratchFile(&scratch);
  spool_.file.reset(scratch);
  if (!created.ok()) {
    return CannotDo("write", "a temporary file", created, err);
  }
  ImportFailure failure;
  for (SourceChain& c : chains_) {
    if (spooled_first(c) && !SpoolChain(&c, &spool_, a.settings, &failure)) {
      spool_.file.reset();  // the scratch file goes before the message
      return SayFailure(failure, err);
    }
  }
  const Status flushed = FlushStream(spool_.file.get());
  if (!flushed.ok()) {
    return CannotDo("write", "a temporary file", flushed, err);
  }
  return kHistOk;
}

ImportRead ImportSources::Next(std::size_t i, const ImportSettings& settings,
                               ImportSession* session, ImportFailure* failure) {
  return NextChainSession(&chains_[i], spool_, settings, session, failure);
}

SourceTallies ImportSources::Tallies() const {
  SourceTallies t;
  for (const SourceChain& c : chains_) {
    t.not_understood += c.not_understood;
    t.missing_days += c.missing_days;
    t.backwards += c.backwards;
    t.dropped += c.open.dropped;
  }
  return t;
}

}  // namespace klov
