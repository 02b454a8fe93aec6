// klov-hist dump: every record of a history in the plain, CSV or JSON form.
#include "hist/commands.h"

#include <cinttypes>
#include <cstdio>

#include "hist/hist_format.h"
#include "hist/hist_io.h"

namespace klov {

namespace {

OptionRead ReadDumpOption(const HistOption& option, HistArguments* parsed, std::string* error) {
  if (option.name == "--charset") {
    return ReadAs(ParseCharsetOption(option, false, parsed, error));
  }
  const DumpFormat format = option.name == "--csv" ? DumpFormat::kCsv : DumpFormat::kJson;
  if (parsed->format != DumpFormat::kPlain && parsed->format != format) {
    *error = "--csv and --json exclude each other";
    return OptionRead::kBad;
  }
  parsed->format = format;
  return ReadAs(NoValue(option, error));
}

}  // namespace

const HistCommandArguments kDumpArguments = {"dump",
                                             HistAction::kDump,
                                             {"--csv", "--json", "--charset"},
                                             ReadDumpOption,
                                             1,
                                             " takes one FILE",
                                             nullptr};

int Dump(const std::string& path, DumpFormat format, Charset code_page, std::FILE* standard_input,
         std::FILE* out, std::FILE* err) {
  OpenedInput opened;
  Status error;
  if (!OpenInput(path, standard_input, &opened, &error)) return CannotRead(path, error, err);
  RecordReader in;
  in.in = opened.in;
  HeldOutput held;
  if (format == DumpFormat::kPlain) {
    Hold(&held, HistPlainHeader() + "\n");
  } else if (format == DumpFormat::kCsv) {
    Hold(&held, HistCsvHeaderRow() + "\r\n");
  } else {
    Hold(&held, "{\n  \"Records\": [");
  }
  unsigned char bytes[kHistoryRecordSize];
  int64_t index = 0;
  std::size_t got = 0;
  while (!held.failed && (got = NextRecordBytes(&in, bytes)) == sizeof(bytes)) {
    HistoryRecord record = DecodeHistoryRecord(bytes);
    if (format == DumpFormat::kPlain) {
      Hold(&held, HistPlainLine(index, record, code_page) + "\n");
    } else if (format == DumpFormat::kCsv) {
      Hold(&held, HistCsvRow(index, record, code_page) + "\r\n");
    } else {
      Hold(&held, (index > 0 ? ",\n    " : "\n    ") + HistJsonRecord(index, record, code_page));
    }
    ++index;
  }
  if (held.failed) return CannotHold(held, err);
  if (in.failed) return CannotRead(path, in.error, err);

  const int64_t offset = index * static_cast<int64_t>(kHistoryRecordSize);
  char trailing[96];
  std::snprintf(trailing, sizeof(trailing),
                "trailing partial record: %zu bytes at offset %" PRId64 ", not counted", got,
                offset);
  if (format == DumpFormat::kJson) {
    char end[64];
    std::snprintf(end, sizeof(end), "%s],\n  \"TrailingBytes\": %zu\n}\n", index > 0 ? "\n  " : "",
                  got);
    Hold(&held, end);
  } else if (got > 0 && format == DumpFormat::kPlain) {
    Hold(&held, std::string(trailing) + "\n");
  }
  int status = ReleaseHeld(&held, out, err);
  if (status == kHistOk && got > 0 && format != DumpFormat::kPlain) {
    HistSay(err, InputName(path) + ": " + trailing);
  }
  return status;
}

}  // namespace klov
