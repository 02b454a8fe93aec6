// MBSE's and FTNd's mailer.hist: fixed records of 157 bytes, little-endian and packed (their
// lib/mbselib.h, struct _history under #pragma pack(1)); record 0 is the file's header. A
// record is written at the end of a session that connected, so none is failed.
#include <algorithm>

#include "import/readers.h"
#include "import/text.h"

namespace klov {

namespace {

constexpr std::size_t kMbseSize = 157;

// The C strings of a record: offset and width; each holds its NUL.
constexpr struct {
  std::size_t at;
  std::size_t width;
} kMbseTexts[] = {{8, 13}, {21, 36}, {57, 36}, {93, 36}, {129, 7}};

bool LooksLikeMbse(const unsigned char* r) {
  for (const auto& t : kMbseTexts) {
    if (std::find(r + t.at, r + t.at + t.width, 0) == r + t.at + t.width) return false;
  }
  return LoadU32(r + 152) == 0 && r[156] <= 1;
}

int32_t LoadS32(const unsigned char* p) { return static_cast<int32_t>(LoadU32(p)); }

// The bytes a text keeps as they are: printable ASCII up to '}' but for '\\' and '`'.
struct PlainBytes {
  bool plain[256] = {};
  constexpr PlainBytes() {
    for (int c = 0x20; c <= 0x7D; ++c) plain[c] = c != '\\' && c != '`';
  }
};
constexpr PlainBytes kPlain;

// Every record of the head has NUL-terminated texts, a cost of 0 and an inbound flag of 0 or 1.
bool FitsMbse(const ImportHead& head, ImportSource*, bool* fits) {
  *fits = head.length % kMbseSize == 0;
  const auto* r = reinterpret_cast<const unsigned char*>(head.bytes.data());
  for (std::size_t at = 0; *fits && at + kMbseSize <= head.bytes.size(); at += kMbseSize) {
    *fits = LooksLikeMbse(r + at);
  }
  return true;
}

ImportRead MbseRecord(ImportSource* source, const ImportSettings& settings, const unsigned char* r,
                      int64_t offset, ImportSession* session, ImportFailure* failure) {
  const uint16_t address[4] = {LoadU16(r), LoadU16(r + 2), LoadU16(r + 4), LoadU16(r + 6)};
  const int64_t online = LoadS32(r + 136), offline = LoadS32(r + 140);
  LocalFields start;
  if (!SourceLocalTime(source, online, &start)) {
    BadRecord(*source, offset, "the start cannot be given in local time", failure);
    return ImportRead::kFailed;
  }
  // Most texts are plain printable ASCII within their room, which need no turning.
  std::string turned[2];
  int used = 0;
  const auto text = [&](std::size_t at, std::size_t width, std::size_t room) -> std::string_view {
    const char* p = reinterpret_cast<const char*>(r + at);
    std::size_t n = 0;
    while (n < width && kPlain.plain[r[at + n]]) ++n;
    if (n <= room && (n == width || p[n] == '\0')) return std::string_view(p, n);
    turned[used] = ImportText(std::string_view(p, width), settings.charsets, room);
    return turned[used++];
  };
  const int64_t seconds = std::max<int64_t>(offline - online, 0);
  MakeImportEntry(start, address, text(21, 36, 30), text(93, 36, 37), CappedSeconds(seconds),
                  CappedCounter(LoadU32(r + 148)), CappedCounter(LoadU32(r + 144)),
                  static_cast<uint16_t>(std::min<uint32_t>(LoadU32(r + 152), 0xFFFF)),
                  session->record);
  session->end = WallSeconds(start) + seconds;
  session->directions = (r[156] & 1) != 0 ? kInbound : kOutbound;
  session->failed = false;
  return ImportRead::kSession;
}

}  // namespace

const ImportFormatRow kMbseFormat = {
    "mbse",                           // --format
    "MBSE's and FTNd's mailer.hist",  // its line in the usage text
    FitsMbse,                         // detection
    157,                              // the record size (0: lines)
    true,                             // record 0 is a header
    MbseRecord,                       // a record into a session
    nullptr,                          // run before the first line
    nullptr,                          // the next session of the lines
};

}  // namespace klov
