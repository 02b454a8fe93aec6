// klov-hist totals: a history's entries summed per link, day, month or hour of the day.
#include "hist/commands.h"

#include <utility>
#include <vector>

#include "hist/hist_format.h"
#include "hist/hist_io.h"
#include "hist/hist_totals.h"

namespace klov {

namespace {

// The value that the name stands for in table; false when it is none of them.
template <typename T, std::size_t N>
bool Lookup(const std::pair<const char*, T> (&table)[N], const std::string& name, T* value) {
  // The match is exact, case included; on a miss *value is left alone.
  for (const auto& [text, meaning] : table) {
    if (name == text) {
      *value = meaning;
      return true;
    }
  }
  return false;
}

// --by, --order and --top, each once.
bool ParseSummaryOption(const HistOption& option, HistArguments* parsed, std::string* error) {
  std::string value;
  if (!TakeValueOnce(option, &parsed->seen_options, &value, error)) return false;
  TotalsOptions& t = parsed->totals;
  if (option.name == "--by") {
    static const std::pair<const char*, TotalsGroup> kGroups[] = {{"link", TotalsGroup::kLink},
                                                                  {"day", TotalsGroup::kDay},
                                                                  {"month", TotalsGroup::kMonth},
                                                                  {"hour", TotalsGroup::kHour}};
    if (Lookup(kGroups, value, &t.by)) return true;
    *error = "bad value '" + value + "' for --by (link, day, month or hour)";
  } else if (option.name == "--order") {
    static const std::pair<const char*, TotalsOrder> kOrders[] = {
        {"bytes", TotalsOrder::kBytes},
        {"sessions", TotalsOrder::kSessions},
        {"time", TotalsOrder::kTime},
        {"last", TotalsOrder::kLast}};
    if (Lookup(kOrders, value, &t.order)) return true;
    *error = "bad value '" + value + "' for --order (bytes, sessions, time or last)";
  } else {
    // has_top is kept apart from the number because 0 is allowed: --top 0 is not the same as no
    // --top.
    uint32_t number = 0;
    if (ParseHistUnsigned(value, UINT32_MAX, &number)) {
      t.has_top = true;
      t.top = number;
      return true;
    }
    *error = "bad number '" + value + "' for --top (0 to 4294967295)";
  }
  return false;
}

// Dates go to the filter, the rest to ParseSummaryOption, whose last branch takes any name but
// --by and --order as --top; a new option needs its own branch there or here.
OptionRead ReadTotalsOption(const HistOption& option, HistArguments* parsed, std::string* error) {
  if (option.name == "--from" || option.name == "--to") {
    return ReadAs(ParseDateOption(option, &parsed->filter, error));
  }
  return ReadAs(ParseSummaryOption(option, parsed, error));
}

bool CheckTotalsArguments(const HistArguments& parsed, std::string* error) {
  return CheckDateRange(parsed.filter, error);
}

}  // namespace

const HistCommandArguments kTotalsArguments = {"totals",
                                               HistAction::kTotals,
                                               {"--by", "--top", "--order", "--from", "--to"},
                                               ReadTotalsOption,
                                               2,
                                               " takes IN and OUT",
                                               CheckTotalsArguments};

// Record 0 of a totals history holds the period's first moment: the --from day at 00:00:00,
// else the date and time of IN's own record 0, where IN's period starts.
int Totals(const std::string& in_path, const std::string& out_path, const HistFilter& dates,
           const TotalsOptions& options, std::FILE* standard_input, std::FILE* standard_output,
           std::FILE* err) {
  OpenedInput opened;
  RecordWriter out;
  int status = OpenInputAndRecords(in_path, out_path, standard_input, &opened, &out, err);
  if (status != kHistOk) return status;
  RecordReader in;
  in.in = opened.in;
  TotalsTable table(options.by);
  HistoryRecord batch[TotalsTable::kBatch];
  std::size_t batched = 0;
  unsigned char bytes[kHistoryRecordSize];
  HistoryRecord record;
  HistoryRecord header;
  int64_t index = 0;
  std::size_t got = 0;
  // Only whole records enter the loop. The short count that ends it stays in got, where the test
  // for a trailing partial record reads it.
  while ((got = NextRecordBytes(&in, bytes)) == sizeof(bytes)) {
    DecodeHistoryRecord(bytes, &record);
    // Record 0 gives its date and time alone: it is neither filtered nor summed. When IN has no
    // whole record, header stays as constructed.
    if (index++ == 0) {
      header.Year = record.Year;
      header.Month = record.Month;
      header.Day = record.Day;
      header.Hour = record.Hour;
      header.Minute = record.Minute;
      header.Second = record.Second;
    } else if (PassesFilter(dates, record)) {
      batch[batched++] = record;
      // The comma keeps both steps under the if: the full batch is handed over, then filling
      // starts again at 0.
      if (batched == TotalsTable::kBatch) table.Add(batch, batched), batched = 0;
    }
  }
  // The rest, from 0 to kBatch - 1 records; without this call they would be missing from the
  // totals.
  table.Add(batch, batched);
  // Tested before the first PutRecord, and before got is taken for a partial record.
  if (in.failed) return CannotRead(in_path, in.error, err);
  // A cut record is only told on err; the totals of the whole records are still written.
  if (got > 0) {
    HistSay(err, InputName(in_path) + ": trailing partial record of " + std::to_string(got) +
                     " bytes not counted");
  }
  if (dates.has_from) {
    // A fresh record also drops the time taken from IN's record 0: with IN starting at 14:30:05
    // and --from given, record 0 says 00:00:00.
    header = HistoryRecord();
    header.Year = dates.from.year;
    header.Month = dates.from.month;
    header.Day = dates.from.day;
  }
  EncodeHistoryRecord(header, bytes);
  PutRecord(&out, bytes);
  const std::vector<uint32_t> order = table.Order(options);
  for (std::size_t i = 0; i < order.size(); ++i) {
    // The sum on the left avoids the unsigned wrap that order.size() - kBatch would have with
    // fewer entries than kBatch. With kBatch + 5 entries the first 5 turns prefetch and the rest
    // do not.
    if (i + TotalsTable::kBatch < order.size()) table.Prefetch(order[i + TotalsTable::kBatch]);
    // A local copy, so the date set below for an hour does not change the table.
    HistoryRecord entry = table.Entry(order[i]);
    if (options.by == TotalsGroup::kHour) {
      // Each hour of the day is dated the period's first day, as record 0 is.
      entry.Year = header.Year;
      entry.Month = header.Month;
      entry.Day = header.Day;
    }
    EncodeHistoryRecord(entry, bytes);
    PutRecord(&out, bytes);
  }
  return FinishRecords(&out, standard_output, err);
}

}  // namespace klov
