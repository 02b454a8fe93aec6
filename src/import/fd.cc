// A FrontDoor history file itself (doc/history-format.md): record 0 is the header, and each
// entry is copied as it stands, its texts under the import's text rules, so that import also
// merges histories.
#include <cstring>
#include <utility>

#include "import/readers.h"
#include "import/text.h"

namespace klov {

namespace {

// Record 0 holds a real date and time of 1980 to 2107.
bool FitsFd(const ImportHead& head, ImportSource*, bool* fits) {
  *fits = false;
  if (head.length % kHistoryRecordSize != 0) return true;
  const auto* r = reinterpret_cast<const unsigned char*>(head.bytes.data());
  const LocalFields t = EntryStartFields(DecodeHistoryRecord(r));
  *fits = t.year >= 1980 && t.year <= 2107 && IsRealDateTime(t);
  return true;
}

ImportRead FdRecord(ImportSource* source, const ImportSettings&, const unsigned char* r,
                    int64_t offset, ImportSession* session, ImportFailure* failure) {
  const HistoryRecord entry = DecodeHistoryRecord(r);
  const LocalFields start = EntryStartFields(entry);
  if (!IsRealDateTime(start)) {
    BadRecord(*source, offset, "an entry with an impossible date or time", failure);
    return ImportRead::kFailed;
  }
  std::memcpy(session->record, r, kHistoryRecordSize);  // as it stands, byte 89 too
  // But for the remote's texts: a DOS mailer wrote its peers' names as they came, codes
  // included. Each text within its room, the bytes behind its length left as they are.
  for (const auto& [at, room] : {std::pair<std::size_t, std::size_t>{20, 30}, {51, 37}}) {
    const std::size_t length = session->record[at] < room ? session->record[at] : room;
    ApplyImportTextRules(reinterpret_cast<char*>(session->record + at + 1), length);
  }
  session->end = WallSeconds(start) + entry.FieldL;
  session->directions = kInbound | kOutbound;
  session->failed = false;
  return ImportRead::kSession;
}

}  // namespace

const ImportFormatRow kFdFormat = {
    "fd",                                               // --format
    "a FrontDoor history (INBOUND.HIS, OUTBOUND.HIS)",  // its line in the usage text
    FitsFd,                                             // detection
    kHistoryRecordSize,                                 // the record size (0: lines)
    true,                                               // record 0 is a header
    FdRecord,                                           // a record into a session
    nullptr,                                            // run before the first line
    nullptr,                                            // the next session of the lines
};

}  // namespace klov
