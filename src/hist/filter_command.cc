// klov-hist filter: record 0 and the entries that pass the filters, their texts filled in from
// nodelists, runs of one link's polls folded with --collapse.
#include "hist/commands.h"

#include "hist/hist_format.h"
#include "hist/hist_io.h"
#include "hist/hist_totals.h"
#include "import/nodelist.h"

namespace klov {

namespace {

// --collapse MINUTES, once.
bool ParseCollapseOption(const HistOption& option, HistArguments* parsed, std::string* error) {
  std::string value;
  if (!TakeValueOnce(option, &parsed->seen_options, &value, error)) return false;
  uint32_t minutes = 0;
  if (!ParseHistUnsigned(value, kMaxCollapseMinutes, &minutes)) {
    *error = "bad number '" + value + "' for --collapse (minutes, 0 to 525600)";
    return false;
  }
  // The flag is kept apart from the number because 0 is a valid window, so a zero could not mean
  // that folding is off.
  parsed->filter.collapse = true;
  parsed->filter.collapse_minutes = minutes;
  return true;
}

bool ParseAddressOption(const HistOption& option, HistFilter* filter, std::string* error) {
  std::string value;
  if (!TakeValue(option, &value, error)) return false;
  AddressPattern pattern;
  if (!ParseAddressPattern(value, &pattern)) {
    *error = "bad address pattern '" + value + "' (zone:net/node.point, '*' for any part)";
    return false;
  }
  filter->addresses.push_back(pattern);
  return true;
}

// ParseHistArguments calls this only for names listed in kFilterArguments, so there is no branch
// for an unknown name: what falls through to the end is --nodelist. A name added to the table
// without a branch here would have its value stored as a nodelist path.
OptionRead ReadFilterOption(const HistOption& option, HistArguments* parsed, std::string* error) {
  const std::string& name = option.name;
  if (name == "--from" || name == "--to") {
    return ReadAs(ParseDateOption(option, &parsed->filter, error));
  }
  if (name == "--address") return ReadAs(ParseAddressOption(option, &parsed->filter, error));
  if (name == "--collapse") return ReadAs(ParseCollapseOption(option, parsed, error));
  if (name == "--charset" || name == "--legacy-charset") {
    return ReadAs(ParseCharsetOption(option, true, parsed, error));
  }
  if (name == "--active" || name == "--verbose") {
    (name == "--active" ? parsed->filter.active : parsed->verbose) = true;
    return ReadAs(NoValue(option, error));
  }
  std::string value;
  if (!TakeValue(option, &value, error)) return OptionRead::kBad;
  if (name == "--names") return ReadAs(ParseNamesValue(value, &parsed->prefer_nodelist, error));
  parsed->nodelists.push_back(value);  // --nodelist
  return OptionRead::kTaken;
}

// Runs once all arguments are read, so --names may stand before --nodelist on the command line.
bool CheckFilterArguments(const HistArguments& parsed, std::string* error) {
  if (parsed.prefer_nodelist && parsed.nodelists.empty()) {
    *error = "--names nodelist needs --nodelist";
    return false;
  }
  return CheckDateRange(parsed.filter, error);
}

}  // namespace

const HistCommandArguments kFilterArguments = {
    "filter",
    HistAction::kFilter,
    {"--from", "--to", "--address", "--active", "--collapse", "--nodelist", "--names", "--charset",
     "--legacy-charset", "--verbose"},
    ReadFilterOption,
    2,
    " takes IN and OUT",
    CheckFilterArguments};

int Filter(const std::string& in_path, const std::string& out_path, const HistArguments& parsed,
           std::FILE* standard_input, std::FILE* standard_output, std::FILE* err) {
  const HistFilter& filter = parsed.filter;
  Nodelists nodelists;
  // The nodelists are read before OpenInputAndRecords is called, so a bad one ends the command
  // while OUT is still untouched.
  for (const std::string& path : parsed.nodelists) {
    ImportFailure failed;
    if (!nodelists.Add(path, parsed.charsets, &failed)) {
      HistSay(err, failed.message);
      return failed.NotOfForm() ? kHistBadInput : kHistFileError;
    }
  }
  int64_t kept = 0, filled = 0;
  OpenedInput opened;
  RecordWriter out;
  int status = OpenInputAndRecords(in_path, out_path, standard_input, &opened, &out, err);
  if (status != kHistOk) return status;
  RecordReader in;
  in.in = opened.in;
  unsigned char bytes[kHistoryRecordSize];
  int64_t index = 0;
  std::size_t got = 0;
  EntryCollapser collapser(filter.collapse_minutes);
  unsigned char folded[kHistoryRecordSize];
  HistoryRecord record;
  // Writing is tested first, so no more input is read once the output has failed. Anything short
  // of a whole record ends the loop; the code below tells a read error from a partial tail.
  while (!out.failed && (got = NextRecordBytes(&in, bytes)) == sizeof(bytes)) {
    // Kept records are copied as they stand, bytes behind the texts included; only an entry
    // folded from several is encoded anew.
    if (index++ == 0) {
      // Record 0 passes by the filters, the nodelists and the collapser, and kept does not count
      // it.
      PutRecord(&out, bytes);
      continue;
    }
    DecodeHistoryRecord(bytes, &record);
    if (!PassesFilter(filter, record)) continue;
    const int changed = nodelists.Fill(parsed.prefer_nodelist, bytes);
    // Fill changes the raw bytes, so the decoded copy is out of date; the collapser takes both and
    // would otherwise see the old texts.
    if (changed > 0) DecodeHistoryRecord(bytes, &record);
    filled += changed;
    ++kept;
    if (!filter.collapse) {
      PutRecord(&out, bytes);
    } else if (collapser.Add(bytes, record, folded)) {
      PutRecord(&out, folded);
    }
  }
  // The last run is still open when the input ends; without Finish its entry would be missing from
  // OUT. After a read error it is left out, as the command fails below.
  if (filter.collapse && !in.failed && collapser.Finish(folded)) PutRecord(&out, folded);
  if (out.failed) return CannotWriteRecords(out, err);
  if (in.failed) return CannotRead(in_path, in.error, err);
  // A partial tail does not change the status. With 102-byte records, 250 bytes give two whole
  // ones and a message about 46 bytes.
  if (got > 0) {
    HistSay(err, InputName(in_path) + ": trailing partial record of " + std::to_string(got) +
                     " bytes dropped");
  }
  status = FinishRecords(&out, standard_output, err);
  // kept counts entries before folding, so with --collapse it can be larger than the number of
  // entries written.
  if (status == kHistOk && parsed.verbose) {
    std::string line = "filter: " + std::to_string(kept) + " entries passed";
    if (!parsed.nodelists.empty()) {
      line += ", " + std::to_string(filled) + " texts from the nodelist, " +
              std::to_string(nodelists.malformed()) + " nodelist lines skipped";
    }
    HistSay(err, line);
  }
  return status;
}

}  // namespace klov
