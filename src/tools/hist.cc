#include "tools/hist.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <iterator>

#include "platform/files.h"

namespace klov {

namespace {

constexpr char kVersion[] = "klov-hist 1.10\n";

constexpr char kUsage[] =
    "Usage: klov-hist dump [--csv | --json] FILE\n"
    "       klov-hist make CSV OUT\n"
    "       klov-hist filter [FILTERS] IN OUT\n"
    "       klov-hist --help | --version\n"
    "\n"
    "Inspects and builds FrontDoor history files (102-byte records).\n"
    "\n"
    "  dump FILE        one line per record with every field\n"
    "    --csv          the CSV form instead (a header row, then one row per record)\n"
    "    --json         a JSON document instead\n"
    "  make CSV OUT     builds a history file from the CSV form of dump\n"
    "  filter IN OUT    keeps record 0 and the entries that pass every filter given:\n"
    "    --from DATE    on or after DATE (YYYY-MM-DD)\n"
    "    --to DATE      on or before DATE (YYYY-MM-DD)\n"
    "    --address PAT  zone:net/node.point, '*' for any part; repeatable: an entry\n"
    "                   matching any PAT passes; !PAT drops the entries it matches\n"
    "    --active       at least one counter above 0\n"
    "\n"
    "Exit status: 0 ok, 1 bad usage or bad input, 2 a file could not be read or written.\n";

// ---- files ----

// History records read in large blocks through the file seam.
struct RecordReader {
  int handle = -1;
  bool failed = false;  // a read failed; the records end there
  std::size_t pos = 0;
  std::size_t end = 0;
  unsigned char buffer[640 * kHistoryRecordSize];
};

bool OpenRecords(const std::string& path, RecordReader* in) {
  in->handle = OpenForReading(path);
  return in->handle >= 0;
}

// Copies up to one record's bytes; fewer only at the end of the file or on a read error.
std::size_t NextRecordBytes(RecordReader* in, unsigned char* bytes) {
  std::size_t got = 0;
  while (got < kHistoryRecordSize) {
    if (in->pos == in->end) {
      if (in->failed) break;
      long n = ReadFile(in->handle, in->buffer, sizeof(in->buffer));
      if (n <= 0) {
        in->failed = n < 0;
        break;
      }
      in->pos = 0;
      in->end = static_cast<std::size_t>(n);
    }
    std::size_t take = std::min(kHistoryRecordSize - got, in->end - in->pos);
    std::memcpy(bytes + got, in->buffer + in->pos, take);
    in->pos += take;
    got += take;
  }
  return got;
}

// The output, written by the one output writer in large blocks: it is put in place only
// when complete, so that a failed run leaves the target as it was.
struct RecordWriter {
  OutputFile file;
  bool failed = false;  // a write failed; the output will not be finished
  std::size_t used = 0;
  unsigned char buffer[640 * kHistoryRecordSize];
};

void PutRecord(RecordWriter* out, const unsigned char* bytes) {
  if (out->used + kHistoryRecordSize > sizeof(out->buffer)) {
    out->failed = out->failed || !WriteOutput(&out->file, out->buffer, out->used);
    out->used = 0;
  }
  std::memcpy(out->buffer + out->used, bytes, kHistoryRecordSize);
  out->used += kHistoryRecordSize;
}

bool FinishRecords(RecordWriter* out) {
  if (!out->failed && out->used > 0) out->failed = !WriteOutput(&out->file, out->buffer, out->used);
  if (out->failed) {
    AbandonOutput(&out->file);
    return false;
  }
  return FinishOutput(&out->file);
}

// ---- the commands ----

int CannotRead(const std::string& path, std::FILE* err) {
  std::fprintf(err, "klov-hist: cannot read %s\n", path.c_str());
  return kHistFileError;
}

int CannotWrite(const std::string& path, std::FILE* err) {
  std::fprintf(err, "klov-hist: cannot write %s\n", path.c_str());
  return kHistFileError;
}

int Dump(const std::string& path, DumpFormat format, std::FILE* out, std::FILE* err) {
  RecordReader in;
  if (!OpenRecords(path, &in)) return CannotRead(path, err);
  if (format == DumpFormat::kPlain) {
    std::fprintf(out, "%s\n", HistPlainHeader().c_str());
  } else if (format == DumpFormat::kCsv) {
    std::fprintf(out, "%s\r\n", HistCsvHeaderRow().c_str());
  } else {
    std::fputs("{\n  \"Records\": [", out);
  }
  unsigned char bytes[kHistoryRecordSize];
  int64_t index = 0;
  std::size_t got;
  while ((got = NextRecordBytes(&in, bytes)) == sizeof(bytes)) {
    HistoryRecord record = DecodeHistoryRecord(bytes);
    if (format == DumpFormat::kPlain) {
      std::fprintf(out, "%s\n", HistPlainLine(index, record).c_str());
    } else if (format == DumpFormat::kCsv) {
      std::fprintf(out, "%s\r\n", HistCsvRow(index, record).c_str());
    } else {
      std::fprintf(out, "%s\n    %s", index > 0 ? "," : "", HistJsonRecord(index, record).c_str());
    }
    ++index;
  }
  CloseFile(in.handle);
  if (in.failed) return CannotRead(path, err);

  const int64_t offset = index * static_cast<int64_t>(kHistoryRecordSize);
  if (format == DumpFormat::kJson) {
    std::fprintf(out, "%s],\n  \"TrailingBytes\": %zu\n}\n", index > 0 ? "\n  " : "", got);
  }
  if (got > 0 && format == DumpFormat::kPlain) {
    std::fprintf(out, "trailing partial record: %zu bytes at offset %" PRId64 ", not counted\n",
                 got, offset);
  } else if (got > 0) {
    std::fprintf(err,
                 "klov-hist: %s: trailing partial record: %zu bytes at offset %" PRId64
                 ", not counted\n",
                 path.c_str(), got, offset);
  }
  if (std::fflush(out) != 0 || std::ferror(out)) {
    std::fputs("klov-hist: cannot write the output\n", err);
    return kHistFileError;
  }
  return kHistOk;
}

int Make(const std::string& csv_path, const std::string& out_path, std::FILE* err) {
  HistCsvReader reader;
  reader.in = OpenForReading(csv_path);
  if (reader.in < 0) return CannotRead(csv_path, err);
  RecordWriter out;
  if (!CreateOutput(out_path, &out.file)) {
    CloseFile(reader.in);
    return CannotWrite(out_path, err);
  }

  int status = kHistOk;
  std::vector<std::string> fields;
  int64_t line = 1;
  std::string error;
  SkipHistCsvByteOrderMark(&reader);
  HistCsvRead read = ReadHistCsvRow(&reader, &fields, &line, &error);
  if (read == HistCsvRead::kRow &&
      !std::equal(fields.begin(), fields.end(), std::begin(kHistColumns), std::end(kHistColumns))) {
    error = "expected the header row " + HistCsvHeaderRow();
    read = HistCsvRead::kError;
  } else if (read == HistCsvRead::kEnd) {
    error = "no header row";
    read = HistCsvRead::kError;
  }
  while (read == HistCsvRead::kRow) {
    read = ReadHistCsvRow(&reader, &fields, &line, &error);
    if (read != HistCsvRead::kRow) break;
    HistoryRecord record;
    if (!ParseHistCsvFields(fields, &record, &error)) {
      read = HistCsvRead::kError;
      break;
    }
    unsigned char bytes[kHistoryRecordSize];
    EncodeHistoryRecord(record, bytes);
    PutRecord(&out, bytes);
    if (out.failed) {
      status = CannotWrite(out_path, err);
      break;
    }
  }
  if (reader.failed) {
    status = CannotRead(csv_path, err);
  } else if (read == HistCsvRead::kError) {
    std::fprintf(err, "klov-hist: %s:%" PRId64 ": %s\n", csv_path.c_str(), line, error.c_str());
    status = kHistBadInput;
  }
  CloseFile(reader.in);
  if (status != kHistOk) {
    AbandonOutput(&out.file);
    return status;
  }
  return FinishRecords(&out) ? kHistOk : CannotWrite(out_path, err);
}

int Filter(const std::string& in_path, const std::string& out_path, const HistFilter& filter,
           std::FILE* err) {
  RecordReader in;
  if (!OpenRecords(in_path, &in)) return CannotRead(in_path, err);
  RecordWriter out;
  if (!CreateOutput(out_path, &out.file)) {
    CloseFile(in.handle);
    return CannotWrite(out_path, err);
  }
  int status = kHistOk;
  unsigned char bytes[kHistoryRecordSize];
  int64_t index = 0;
  std::size_t got;
  while ((got = NextRecordBytes(&in, bytes)) == sizeof(bytes)) {
    // Kept records are copied as they stand, bytes behind the texts included.
    if (index == 0 || PassesFilter(filter, DecodeHistoryRecord(bytes))) {
      PutRecord(&out, bytes);
      if (out.failed) {
        status = CannotWrite(out_path, err);
        break;
      }
    }
    ++index;
  }
  if (status == kHistOk && in.failed) status = CannotRead(in_path, err);
  CloseFile(in.handle);
  if (status != kHistOk) {
    AbandonOutput(&out.file);
    return status;
  }
  if (got > 0) {
    std::fprintf(err, "klov-hist: %s: trailing partial record of %zu bytes dropped\n",
                 in_path.c_str(), got);
  }
  return FinishRecords(&out) ? kHistOk : CannotWrite(out_path, err);
}

// ---- arguments ----

bool TakeValue(const std::vector<std::string>& args, std::size_t* i, const std::string& name,
               bool has_inline, const std::string& inline_value, std::string* value,
               std::string* error) {
  if (has_inline) {
    *value = inline_value;
  } else if (*i + 1 < args.size()) {
    *value = args[++*i];
  } else {
    *error = name + " needs a value";
    return false;
  }
  return true;
}

bool ParseOption(const std::vector<std::string>& args, std::size_t* i, HistArguments* parsed,
                 std::string* error) {
  const std::string& arg = args[*i];
  std::size_t equals = arg.find('=');
  std::string name = arg.substr(0, equals);
  bool has_inline = equals != std::string::npos;
  std::string inline_value = has_inline ? arg.substr(equals + 1) : "";
  const HistAction action = parsed->action;

  if (name == "--csv" || name == "--json") {
    if (action != HistAction::kDump) {
      *error = name + " is an option of dump only";
      return false;
    }
    DumpFormat format = name == "--csv" ? DumpFormat::kCsv : DumpFormat::kJson;
    if (parsed->format != DumpFormat::kPlain && parsed->format != format) {
      *error = "--csv and --json exclude each other";
      return false;
    }
    parsed->format = format;
  } else if (name == "--active") {
    if (action != HistAction::kFilter) {
      *error = "--active is an option of filter only";
      return false;
    }
    parsed->filter.active = true;
  } else if (name == "--from" || name == "--to" || name == "--address") {
    if (action != HistAction::kFilter) {
      *error = name + " is an option of filter only";
      return false;
    }
    std::string value;
    if (!TakeValue(args, i, name, has_inline, inline_value, &value, error)) return false;
    HistFilter& filter = parsed->filter;
    if (name == "--address") {
      AddressPattern pattern;
      if (!ParseAddressPattern(value, &pattern)) {
        *error = "bad address pattern '" + value + "' (zone:net/node.point, '*' for any part)";
        return false;
      }
      filter.addresses.push_back(pattern);
      return true;
    }
    bool from = name == "--from";
    if (from ? filter.has_from : filter.has_to) {
      *error = name + " is given twice";
      return false;
    }
    if (!ParseHistDate(value, from ? &filter.from : &filter.to)) {
      *error = "bad date '" + value + "' for " + name + " (YYYY-MM-DD)";
      return false;
    }
    (from ? filter.has_from : filter.has_to) = true;
    return true;
  } else {
    *error = "unknown option " + arg;
    return false;
  }
  if (has_inline) {
    *error = name + " takes no value";
    return false;
  }
  return true;
}

uint64_t DateKey(uint16_t year, uint16_t month, uint16_t day) {
  return (static_cast<uint64_t>(year) << 32) | (static_cast<uint64_t>(month) << 16) | day;
}

}  // namespace

bool ParseHistDate(std::string_view text, HistDate* date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  uint32_t y, m, d;
  if (!ParseHistUnsigned(text.substr(0, 4), 9999, &y) ||
      !ParseHistUnsigned(text.substr(5, 2), 12, &m) ||
      !ParseHistUnsigned(text.substr(8, 2), 31, &d) || m < 1 || d < 1) {
    return false;
  }
  *date = {static_cast<uint16_t>(y), static_cast<uint16_t>(m), static_cast<uint16_t>(d)};
  return true;
}

bool ParseAddressPattern(std::string_view text, AddressPattern* pattern) {
  AddressPattern p;
  p.exclude = !text.empty() && text[0] == '!';
  if (p.exclude) text.remove_prefix(1);
  if (!ParseHistJoined(text, ":/.", true, p.part)) return false;
  *pattern = p;
  return true;
}

bool PassesFilter(const HistFilter& filter, const HistoryRecord& record) {
  uint64_t key = DateKey(record.Year, record.Month, record.Day);
  if (filter.has_from && key < DateKey(filter.from.year, filter.from.month, filter.from.day)) {
    return false;
  }
  if (filter.has_to && key > DateKey(filter.to.year, filter.to.month, filter.to.day)) {
    return false;
  }
  if (filter.active && record.CounterR <= 0 && record.CounterE <= 0) return false;
  const int32_t address[4] = {record.Zone, record.Net, record.Node, record.Point};
  bool any_include = false;
  bool included = false;
  for (const AddressPattern& p : filter.addresses) {
    bool match = true;
    for (int i = 0; i < 4; ++i) match = match && (p.part[i] < 0 || p.part[i] == address[i]);
    if (p.exclude && match) return false;
    if (!p.exclude) {
      any_include = true;
      included = included || match;
    }
  }
  return !any_include || included;
}

bool ParseHistArguments(const std::vector<std::string>& args, HistArguments* parsed,
                        std::string* error) {
  *parsed = HistArguments();
  // --help and --version answer wherever they stand, ahead of any other complaint.
  for (const std::string& arg : args) {
    if (arg == "--") break;
    if (arg == "--help" || arg == "-h") return true;
    if (arg == "--version") {
      parsed->action = HistAction::kVersion;
      return true;
    }
  }
  if (args.empty()) {
    *error = "no command given";
    return false;
  }
  const std::string& command = args[0];
  if (command == "dump") {
    parsed->action = HistAction::kDump;
  } else if (command == "make") {
    parsed->action = HistAction::kMake;
  } else if (command == "filter") {
    parsed->action = HistAction::kFilter;
  } else {
    *error = "unknown command '" + command + "' (dump, make or filter)";
    return false;
  }
  bool options_done = false;
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (!ParseOption(args, &i, parsed, error)) return false;
    } else {
      parsed->operands.push_back(arg);
    }
  }
  const std::size_t wanted = parsed->action == HistAction::kDump ? 1 : 2;
  if (parsed->operands.size() != wanted) {
    *error = command + (parsed->action == HistAction::kDump   ? " takes one FILE"
                        : parsed->action == HistAction::kMake ? " takes CSV and OUT"
                                                              : " takes IN and OUT");
    return false;
  }
  const HistFilter& f = parsed->filter;
  if (f.has_from && f.has_to &&
      DateKey(f.from.year, f.from.month, f.from.day) > DateKey(f.to.year, f.to.month, f.to.day)) {
    *error = "the --from date is after the --to date";
    return false;
  }
  return true;
}

int RunHist(int argc, char** argv, std::FILE* out, std::FILE* err) {
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  HistArguments parsed;
  std::string error;
  if (!ParseHistArguments(args, &parsed, &error)) {
    std::fprintf(err, "klov-hist: %s\nTry 'klov-hist --help'.\n", error.c_str());
    return kHistBadInput;
  }
  switch (parsed.action) {
    case HistAction::kHelp:
      std::fputs(kUsage, out);
      break;
    case HistAction::kVersion:
      std::fputs(kVersion, out);
      break;
    case HistAction::kDump:
      return Dump(parsed.operands[0], parsed.format, out, err);
    case HistAction::kMake:
      return Make(parsed.operands[0], parsed.operands[1], err);
    case HistAction::kFilter:
      return Filter(parsed.operands[0], parsed.operands[1], parsed.filter, err);
  }
  return std::fflush(out) == 0 ? kHistOk : kHistFileError;
}

int HistMain(int argc, char** argv) { return RunHist(argc, argv, stdout, stderr); }

}  // namespace klov
