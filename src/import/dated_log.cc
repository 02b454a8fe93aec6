// The year walk of the dated logs and their open sessions.
#include "import/dated_log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "import/formats.h"
#include "import/text.h"
#include "platform/clock.h"
#include "platform/thread_annotations.h"
#include "platform/worker.h"

namespace klov {

namespace {

constexpr int64_t kPartedWalk = int64_t{64} << 20;
constexpr int kWalkParts = 8;
constexpr std::size_t kWalkBuffer = 1 << 19;

// The years that the lines of a log that start in [begin, end) run through.
struct YearWalk {
  int64_t begin = 0;
  int64_t end = 0;
  int64_t first = -1;  // where in its year the first line with a date and time lies; -1: none
  int64_t last = -1;   // and the last one
  DatedLine first_line;
  DatedLine last_line;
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
    DatedLine parsed;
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

// A part of the walk, handed to a worker: the job's from the hand-over until it is done.
struct WalkPart {
  const ImportSource* log = nullptr;
  const DatedLogForm* form = nullptr;
  ThreadRole walking;
  YearWalk walk GUARDED_BY(walking);
};

void WalkPartJob(void* context) {
  WalkPart* part = static_cast<WalkPart*>(context);
  RoleScope role(&part->walking);
  WalkYears(*part->log, *part->form, &part->walk);
}

}  // namespace

bool PrepareDatedLog(ImportSource* source, const ImportSettings& settings, const DatedLogForm& form,
                     ImportFailure* failure) {
  // Walked forwards, the years the lines run through; a long log is walked in parts side by
  // side.
  const int parts = source->length >= kPartedWalk ? kWalkParts : 1;
  std::vector<WalkPart> walks(static_cast<std::size_t>(parts));
  Worker walkers[kWalkParts - 1];  // the parts after the first; each ends its thread
  for (int i = 0; i < parts; ++i) {
    WalkPart& part = walks[static_cast<std::size_t>(i)];
    part.log = source;
    part.form = &form;
    {
      RoleScope role(&part.walking);
      part.walk.begin = source->length * i / parts;
      part.walk.end = source->length * (i + 1) / parts;
    }
  }
  // The parts after the first go to workers; the first, and one that no thread can be had
  // for, is walked here.
  for (int i = 1; i < parts; ++i) {
    Worker* walker = &walkers[i - 1];
    WalkPart* part = &walks[static_cast<std::size_t>(i)];
    if (!StartWorkerWith(walker, WalkPartJob, part)) WalkPartJob(part);
  }
  WalkPartJob(&walks[0]);
  // Each walk reads a file (a stream was spooled into one), so it ends: it is waited for
  // also through a break, as it reads the source's bytes and writes its part.
  for (Worker& walker : walkers) FinishWorkerJobs(&walker);
  int64_t years = 0;
  int64_t last = -1;
  DatedLine first_line;
  DatedLine last_line;
  for (WalkPart& part : walks) {
    RoleScope role(&part.walking);  // its job is done
    const YearWalk walk = part.walk;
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
      const int64_t bound = WallSeconds(local) + 86400;
      for (last_year = local.year + 1; last_year > local.year - 1; --last_year) {
        if (WallSeconds(TimeOf(last_line, last_year)) <= bound) break;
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
    source->first_time = WallSeconds(TimeOf(first_line, source->year));
    source->last_time = WallSeconds(TimeOf(last_line, last_year));
  }
  return true;
}

DatedSession* StartLogSession(ImportSource* source, const LocalFields& time, uint32_t pid,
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
  DatedSession* open = OpenSession(&source->open, pid);
  open->start = time;
  open->start_seconds = start;
  open->direction = direction;
  return open;
}

void EndLogSession(ImportSource* source, OpenSessions::Map::iterator open, const LocalFields& time,
                   const uint16_t address[4], uint64_t received, uint64_t sent, bool failed,
                   ImportSession* session) {
  const DatedSession& ended = open->second;
  const int64_t end = WallSeconds(time);
  MakeImportEntry(ended.start, address, ended.name, ended.location,
                  CappedSeconds(end - ended.start_seconds), CappedCounter(received),
                  CappedCounter(sent), 0, session->record);
  session->end = end;
  session->directions = ended.direction;
  session->failed = failed;
  source->open.by_pid.erase(open);
}

DatedSession* OpenSession(OpenSessions* open, uint32_t pid) {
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
  DatedSession& session = open->by_pid[pid];
  session = DatedSession();
  session.serial = open->next_serial++;
  open->order.emplace_back(pid, session.serial);
  return &session;
}

}  // namespace klov
