// klov-hist make: a history built from the CSV form.
#include "hist/commands.h"

#include <algorithm>
#include <iterator>
#include <vector>

#include "hist/hist_format.h"
#include "hist/hist_io.h"

namespace klov {

namespace {

OptionRead ReadMakeOption(const HistOption& option, HistArguments* parsed, std::string* error) {
  return ReadAs(ParseCharsetOption(option, false, parsed, error));
}

}  // namespace

const HistCommandArguments kMakeArguments = {
    "make", HistAction::kMake, {"--charset"}, ReadMakeOption, 2, " takes CSV and OUT", nullptr};

int Make(const std::string& csv_path, const std::string& out_path, Charset code_page,
         std::FILE* standard_input, std::FILE* standard_output, std::FILE* err) {
  OpenedInput opened;
  RecordWriter out;
  int status = OpenInputAndRecords(csv_path, out_path, standard_input, &opened, &out, err);
  if (status != kHistOk) return status;

  HistCsvReader reader;
  reader.in = opened.in;
  std::vector<std::string> fields;
  int64_t line = 1;
  std::string message;
  SkipHistCsvByteOrderMark(&reader);
  HistCsvRead read = ReadHistCsvRow(&reader, &fields, &line, &message);
  // Both ranges are given with their ends, so a row with a column too few or too many fails like
  // one with a wrong name; the names must match exactly and in order.
  if (read == HistCsvRead::kRow &&
      !std::equal(fields.begin(), fields.end(), std::begin(kHistColumns), std::end(kHistColumns))) {
    message = "expected the header row " + HistCsvHeaderRow();
    read = HistCsvRead::kError;
  } else if (read == HistCsvRead::kEnd && !reader.failed) {
    // An end brought on by a failed read is not called a missing header; it is left for the
    // reader.failed test below.
    message = "no header row";
    read = HistCsvRead::kError;
  }
  // A bad or missing header has already moved read off kRow, so no row is read; a failed write
  // stops the loop before the next row.
  while (read == HistCsvRead::kRow && !out.failed) {
    read = ReadHistCsvRow(&reader, &fields, &line, &message);
    if (read != HistCsvRead::kRow) break;
    HistoryRecord record;
    if (!ParseHistCsvFields(fields, &record, &message, code_page)) {
      read = HistCsvRead::kError;
      break;
    }
    unsigned char bytes[kHistoryRecordSize];
    EncodeHistoryRecord(record, bytes);
    PutRecord(&out, bytes);
  }
  // A failed write can leave the loop with read still kRow, so out.failed has its own test. A
  // failed read is told before a row error.
  if (out.failed) return CannotWriteRecords(out, err);
  if (reader.failed) return CannotRead(csv_path, reader.read_error, err);
  if (read == HistCsvRead::kError) {
    HistSay(err, InputName(csv_path) + ":" + std::to_string(line) + ": " + message);
    return kHistBadInput;
  }
  return FinishRecords(&out, standard_output, err);
}

}  // namespace klov
