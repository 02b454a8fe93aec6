// The 28-byte session logs of binkd (binlog, local time as seconds) and Argus (binary_log,
// UTC): one layout, told apart by what their status words may hold.
#include <algorithm>
#include <vector>

#include "import/readers.h"
#include "import/text.h"

namespace klov {

namespace {

constexpr std::size_t kBinlogSize = 28;

// Whether every record's status passes; the whole source is read.
bool EveryStatus(const ImportHead& head, ImportSource* source, bool (*passes)(unsigned status),
                 bool* fits) {
  *fits = false;
  if (head.length % kBinlogSize != 0) return true;
  std::vector<unsigned char> block(kBinlogSize * 4096);
  for (int64_t at = 0; at < head.length;) {
    const std::size_t n =
        static_cast<std::size_t>(std::min<int64_t>(block.size(), head.length - at));
    source->status = ReadSourceExactly(source->bytes, block.data(), n, at);
    if (!source->status.ok()) return false;
    for (std::size_t r = 0; r < n; r += kBinlogSize) {
      if (!passes(LoadU16(block.data() + r + 26))) return true;
    }
    at += static_cast<int64_t>(n);
  }
  *fits = true;
  return true;
}

ImportRead BinlogEntry(const unsigned char* r, const LocalFields& start, ImportSession* session) {
  const uint16_t address[4] = {LoadU16(r), LoadU16(r + 2), LoadU16(r + 4), LoadU16(r + 6)};
  const uint32_t duration = LoadU32(r + 12);
  MakeImportEntry(start, address, "", "", CappedSeconds(duration), CappedCounter(LoadU32(r + 16)),
                  CappedCounter(LoadU32(r + 20)), 0, session->record);
  session->end = WallSeconds(start) + duration;
  return ImportRead::kSession;
}

bool FitsBinkdBinlog(const ImportHead& head, ImportSource* source, bool* fits) {
  return EveryStatus(
      head, source, [](unsigned status) { return status <= 3; }, fits);
}

bool FitsArgusBinlog(const ImportHead& head, ImportSource* source, bool* fits) {
  return EveryStatus(
      head, source,
      [](unsigned status) { return status <= 31 && ((status & 1) != 0) != ((status & 2) != 0); },
      fits);
}

// binkd: 1 outbound, 2 inbound, 0 no address; a failure ors in 3, which loses the direction.
ImportRead BinkdBinlogRecord(ImportSource*, const ImportSettings&, const unsigned char* r, int64_t,
                             ImportSession* session, ImportFailure*) {
  const unsigned status = LoadU16(r + 26);
  session->directions = kInbound | kOutbound;
  if ((status & 3) == 1) session->directions = kOutbound;
  if ((status & 3) == 2) session->directions = kInbound;
  session->failed = (status & 3) == 3;
  return BinlogEntry(r, WallFields(LoadU32(r + 8)), session);
}

// Argus: bits 1 inbound, 2 outbound, 4 success; the start in UTC.
ImportRead ArgusBinlogRecord(ImportSource* source, const ImportSettings&, const unsigned char* r,
                             int64_t offset, ImportSession* session, ImportFailure* failure) {
  const unsigned status = LoadU16(r + 26);
  LocalFields start;
  if (!SourceLocalTime(source, LoadU32(r + 8), &start)) {
    BadRecord(*source, offset, "the start cannot be given in local time", failure);
    return ImportRead::kFailed;
  }
  session->directions = kInbound | kOutbound;
  if ((status & 3) == 1) session->directions = kInbound;
  if ((status & 3) == 2) session->directions = kOutbound;
  session->failed = (status & 4) == 0;
  return BinlogEntry(r, start, session);
}

}  // namespace

const ImportFormatRow kBinkdBinlogFormat = {
    "binkd-binlog",     // --format
    "binkd's binlog",   // its line in the usage text
    FitsBinkdBinlog,    // detection
    28,                 // the record size (0: lines)
    false,              // record 0 is a header
    BinkdBinlogRecord,  // a record into a session
    nullptr,            // run before the first line
    nullptr,            // the next session of the lines
};
const ImportFormatRow kArgusBinlogFormat = {
    "argus-binlog",        // --format
    "Argus's binary_log",  // its line in the usage text
    FitsArgusBinlog,       // detection
    28,                    // the record size (0: lines)
    false,                 // record 0 is a header
    ArgusBinlogRecord,     // a record into a session
    nullptr,               // run before the first line
    nullptr,               // the next session of the lines
};

}  // namespace klov
