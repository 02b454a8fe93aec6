/*
 * Merges the source chains into one stream by holding one waiting session, a head, for each chain.
 * Fetch refills a head with the chain's next session that passes the filters; Next hands out the
 * head that ended first and refills it only on the following call, so the pointer stays valid
 * until then. Sessions within a chain are not reordered, so the result is in order of end only as
 * far as each chain is.
 */
#include "hist/import_merge.h"

#include <algorithm>

#include "hist/hist_io.h"
#include "import/text.h"

namespace klov {

SessionMerge::SessionMerge(const ImportArguments& a, ImportSources* sources,
                           const ExistingEntries& existing, const Nodelists& nodelists,
                           ImportCounts* counts)
    : a_(a),
      sources_(sources),
      existing_(existing),
      nodelists_(nodelists),
      counts_(counts),
      heads_(sources->size()),
      live_(sources->size(), true),
      pick_(sources->size()) {}

bool SessionMerge::Fetch(std::size_t i) {
  ImportSession& head = heads_[i];
  for (;;) {
    ImportRead read = sources_->Next(i, a_.settings, &head, &failure_);
    if (read == ImportRead::kEnd) {
      live_[i] = false;
      return true;
    }
    if (read != ImportRead::kSession) {
      error_ = failure_.message;
      status_ = failure_.NotOfForm() ? kHistBadInput : kHistFileError;
      return false;
    }
    // A failed session carries its mark in FieldT (byte 89), which totals counts.
    if (head.failed) head.record[89] = kFailedSessionMark;
    const unsigned char* r = head.record;
    const bool no_address = std::all_of(r + 12, r + 20, [](unsigned char b) { return b == 0; });
    const uint64_t date = DateKey(r[0] | (r[1] << 8), r[2] | (r[3] << 8), r[4] | (r[5] << 8));
    Status read_failed;
    // Holds comes last because it may read OUT; a session that an earlier test leaves out costs no
    // read. With an oldest kept end of 1000, an end of 1000 is skipped and 1001 passes that test.
    const bool skip =
        no_address || (head.directions & a_.directions) == 0 || (a_.ok_only && head.failed) ||
        (a_.has_since && date < DateKey(a_.since.year, a_.since.month, a_.since.day)) ||
        (existing_.has_oldest_kept() && head.end <= existing_.oldest_kept_end()) ||
        existing_.Holds(r, &read_failed);
    // Checked before skip, since Holds also returns false when its read fails.
    if (!read_failed.ok()) {
      error_ = CannotReadMessage(a_.out, read_failed);
      status_ = kHistFileError;
      return false;
    }
    if (!skip) return true;
    ++counts_->skipped;
  }
}

ImportRead SessionMerge::Next(const ImportSession** session) {
  const std::size_t n = heads_.size();
  if (!started_) {
    started_ = true;
    for (std::size_t i = 0; i < n; ++i) {
      if (!Fetch(i)) return ImportRead::kFailed;
    }
  } else if (pick_ < n && !Fetch(pick_)) {
    return ImportRead::kFailed;
  }
  for (;;) {
    // The session that ended first; a tie goes to the source named first.
    pick_ = n;
    for (std::size_t i = 0; i < n; ++i) {
      if (live_[i] && (pick_ == n || heads_[i].end < heads_[pick_].end)) pick_ = i;
    }
    if (pick_ == n) return ImportRead::kEnd;
    // The same session in two sources (binkd.log.1 and binkd.log.1.gz, overlapping copies)
    // is written once.
    if (a_.sources.size() > 1 && !written_keys_.insert(KeyOf(heads_[pick_].record)).second) {
      ++counts_->skipped;
      // The dropped head must be replaced before the choice is made again, or it would be picked
      // once more.
      if (!Fetch(pick_)) return ImportRead::kFailed;
      continue;
    }
    // Done after repeats are dropped, so that filled counts only sessions handed out.
    counts_->filled += nodelists_.Fill(a_.prefer_nodelist, heads_[pick_].record);
    *session = &heads_[pick_];
    return ImportRead::kSession;
  }
}

}  // namespace klov
