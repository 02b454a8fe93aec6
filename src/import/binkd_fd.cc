// binkd's FrontDoor-style histories, fdinhist and fdouthist: 116-byte records without a
// header, in local time as seconds; the direction is the file's role, from its name.
#include <algorithm>

#include "import/readers.h"
#include "import/text.h"

namespace klov {

namespace {

constexpr std::size_t kFdHistSize = 116;

// A printable, NUL-padded domain, a start not after the end and a cost of 0.
bool LooksLikeFdHist(const unsigned char* record) {
  std::size_t i = 8;
  while (i < 24 && record[i] >= 0x20 && record[i] <= 0x7E) ++i;
  while (i < 24 && record[i] == 0) ++i;
  return i == 24 && LoadU32(record + 24) <= LoadU32(record + 28) && LoadU32(record + 112) == 0;
}

bool FitsBinkdFd(const ImportHead& head, ImportSource*, bool* fits) {
  *fits = head.length % kFdHistSize == 0 &&
          LooksLikeFdHist(reinterpret_cast<const unsigned char*>(head.bytes.data()));
  return true;
}

ImportRead BinkdFdRecord(ImportSource* source, const ImportSettings& settings,
                         const unsigned char* r, int64_t offset, ImportSession* session,
                         ImportFailure* failure) {
  const uint16_t address[4] = {LoadU16(r), LoadU16(r + 2), LoadU16(r + 4), LoadU16(r + 6)};
  const uint32_t start = LoadU32(r + 24), end = LoadU32(r + 28);
  if (start > end) {
    BadRecord(*source, offset, "the start is after the end", failure);
    return ImportRead::kFailed;
  }
  const auto text = [&](std::size_t at, std::size_t width, std::size_t room) {
    return ImportText(std::string_view(reinterpret_cast<const char*>(r + at), width),
                      settings.charsets, room);
  };
  const uint32_t cost = LoadU32(r + 112);
  MakeImportEntry(WallFields(start), address, text(32, 32, 30), text(64, 40, 37),
                  CappedSeconds(static_cast<int64_t>(end) - start), CappedCounter(LoadU32(r + 104)),
                  CappedCounter(LoadU32(r + 108)),
                  static_cast<uint16_t>(std::min<uint32_t>(cost, 0xFFFF)), session->record);
  session->end = end;
  session->failed = false;
  session->directions = source->file_directions;
  return ImportRead::kSession;
}

}  // namespace

const ImportFormatRow kBinkdFdFormat = {
    "binkd-fd",                        // --format
    "binkd's fdinhist and fdouthist",  // its line in the usage text
    FitsBinkdFd,                       // detection
    116,                               // the record size (0: lines)
    false,                             // record 0 is a header
    BinkdFdRecord,                     // a record into a session
    nullptr,                           // run before the first line
    nullptr,                           // the next session of the lines
};

}  // namespace klov
