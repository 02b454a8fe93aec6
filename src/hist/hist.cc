/*
 * Turns the command line into one HistArguments and hands it to the function that does the
 * command's work. RunHist sends import to its own parser; the other commands go through
 * ParseHistArguments, which finds the command's table and lets the table's read and check
 * functions judge the options, and then through RunCommand. The tables also supply the operand
 * counts and the messages about misplaced options, so a new command needs an entry in kCommands
 * and a case in RunCommand. The date and address parsers and PassesFilter keep no state between
 * calls.
 */
#include "hist/hist.h"

#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <iterator>
#include <new>

#include "base/utf8.h"
#include "platform/files.h"
#include "platform/streams.h"

#include "hist/commands.h"
#include "hist/hist_io.h"
#include "hist/import.h"
#include "import/nodelist.h"
#include "import/text.h"

namespace klov {

namespace {

constexpr char kVersion[] = "klov-hist 1.10\n";

// Apart from the import formats this text is written by hand, so an option added to a command's
// table has to be added here too.
constexpr char kUsageHead[] =
    "Usage: klov-hist dump [--csv | --json] [--charset C] FILE\n"
    "       klov-hist make [--charset C] CSV OUT\n"
    "       klov-hist filter [FILTERS] [--collapse MINUTES] [--nodelist FILE...] IN OUT\n"
    "       klov-hist totals [OPTIONS] IN OUT\n"
    "       klov-hist import [OPTIONS] SOURCE... OUT\n"
    "       klov-hist --help | --version\n"
    "\n"
    "Inspects and builds FrontDoor history files (102-byte records).\n"
    "\n"
    "  dump FILE        one line per record with every field\n"
    "    --csv          the CSV form instead (a header row, then one row per record)\n"
    "    --json         a JSON document instead\n"
    "    --charset C    the code page of the texts: cp437 (the default) or cp866\n"
    "  make CSV OUT     builds a history file from the CSV form of dump; --charset\n"
    "                   names the code page the texts are written in\n"
    "  filter IN OUT    keeps record 0 and the entries that pass every filter given:\n"
    "    --from DATE    on or after DATE (YYYY-MM-DD)\n"
    "    --to DATE      on or before DATE (YYYY-MM-DD)\n"
    "    --address PAT  zone:net/node.point, '*' for any part; repeatable: an entry\n"
    "                   matching any PAT passes; !PAT drops the entries it matches\n"
    "    --active       at least one counter above 0\n"
    "    --collapse MINUTES  one entry for each run of an address's entries that\n"
    "                   start within MINUTES of the run's first, summed\n"
    "    --nodelist FILE  a nodelist (plain or ZIP), one per network: an entry without\n"
    "                   a name or location takes its node's; repeatable\n"
    "    --names nodelist  the nodelist's name and location over the entry's own\n"
    "    --charset C    the code page the nodelist's UTF-8 texts turn into: cp437\n"
    "                   (the default), cp866, or keep (its bytes as they are)\n"
    "    --legacy-charset C  the charset of a nodelist text that is not UTF-8:\n"
    "                   cp866, koi8-r, cp1251, cp437 or latin1 (default: bytes kept)\n"
    "    --verbose      one summary line on standard error\n"
    "  totals IN OUT    one entry per group of IN's entries: sessions in FieldU,\n"
    "                   the failed ones in FieldT, time and bytes summed\n"
    "    --by link|day|month|hour  the groups (default link: one entry per address;\n"
    "                   hour: the 24 hours of the day, dated the period's first day)\n"
    "    --from DATE, --to DATE  only the entries of those days\n"
    "    --top N        only the N largest groups, largest first\n"
    "    --order bytes|sessions|time|last  what --top measures (default bytes)\n";
// The import line comes between the two parts, its formats from the format table.
constexpr char kUsageTail[] =
    "\n"
    "FILE, CSV and IN may be - for standard input, OUT - for standard output; an OUT\n"
    "that is one of the inputs is refused.\n"
    "\n"
    "Exit status: 0 ok, 1 bad usage or bad input, 2 a file could not be read or written,\n"
    "255 interrupted (SIGINT, SIGTERM or SIGHUP) before OUT was replaced: OUT as it was,\n"
    "no temporary file left; a break after OUT was replaced gives the normal status.\n";

std::string HistUsage() {
  return kUsageHead +
         UsageLines("  import SOURCE... OUT  ",
                    "a history file of the sessions in mailer logs and histories (" +
                        ImportFormatList() + "); see 'klov-hist import --help'") +
         kUsageTail;
}

// ---- arguments ----

const HistCommandArguments* const kCommands[] = {&kDumpArguments, &kMakeArguments,
                                                 &kFilterArguments, &kTotalsArguments};

bool Takes(const HistCommandArguments& command, const std::string& name) {
  for (const char* option : command.options) {
    // Null slots in the table are passed over, since comparing a std::string with a null pointer
    // is undefined.
    if (option != nullptr && name == option) return true;
  }
  return false;
}

// The message for an option that the command does not take: the commands that do, or that
// no command does.
std::string NotAnOption(const std::string& arg, const std::string& name) {
  std::vector<const char*> takers;
  for (const HistCommandArguments* command : kCommands) {
    if (Takes(*command, name)) takers.push_back(command->name);
  }
  // arg is the argument as typed, name the option split from it; the first suits a word that no
  // command knows, the second an option that has takers to list.
  if (takers.empty()) return "unknown option " + arg;
  std::string list;
  for (std::size_t i = 0; i < takers.size(); ++i) {
    // Nothing goes before the first name, " and " before the last and a comma before the others:
    // three takers read "a, b and c", two read "a and b".
    list += i == 0 ? "" : i + 1 == takers.size() ? " and " : ", ";
    list += takers[i];
  }
  return name + " is an option of " + list + " only";
}

}  // namespace

// Each part needs its full width, so 2024-1-05 is refused by the length test. On failure *date is
// left as it was.
bool ParseHistDate(std::string_view text, HistDate* date) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  uint32_t y, m, d;
  // The chain stops at the first failure, so IsRealDate is not reached with y, m or d unset. The
  // limits bound each part alone; 2023-02-30 gets past all three and is left to IsRealDate.
  if (!ParseHistUnsigned(text.substr(0, 4), 9999, &y) ||
      !ParseHistUnsigned(text.substr(5, 2), 12, &m) ||
      !ParseHistUnsigned(text.substr(8, 2), 31, &d) ||
      !IsRealDate(y, static_cast<int>(m), static_cast<int>(d))) {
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
  // Both date tests are strict, so entries of the first and the last day named pass.
  if (filter.has_from && key < DateKey(filter.from.year, filter.from.month, filter.from.day)) {
    return false;
  }
  if (filter.has_to && key > DateKey(filter.to.year, filter.to.month, filter.to.day)) {
    return false;
  }
  // The counters are signed and a negative one counts as nothing: -5 and 0 drop the entry, -5 and
  // 1 keep it.
  if (filter.active && record.CounterR <= 0 && record.CounterE <= 0) return false;
  // Widening the parts to int32_t keeps a stored 65535 distinct from the -1 that stands for any.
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
  // With no patterns, or with exclusions alone, any_include stays false and everything not
  // excluded passes.
  return !any_include || included;
}

// Works in stages: help and version anywhere on the line, the command's name, the options and
// operands, the operand count, and last the check across options. After false only *error is
// meaningful, as *parsed may hold part of the options.
bool ParseHistArguments(const std::vector<std::string>& args, HistArguments* parsed,
                        std::string* error) {
  *parsed = HistArguments();
  // --help and --version answer wherever they stand, ahead of any other complaint.
  for (const std::string& arg : args) {
    // Words behind "--" are operands, so a file may be called --help.
    if (arg == "--") break;
    // The action needs no setting here, because the reset above has already made it kHelp.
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
  const HistCommandArguments* command = nullptr;
  for (const HistCommandArguments* c : kCommands) {
    if (args[0] == c->name) command = c;
  }
  if (command == nullptr) {
    *error = "unknown command '" + args[0] + "' (dump, make, filter, totals or import)";
    return false;
  }
  parsed->action = command->action;
  const auto read_option = [&](std::size_t* i) {
    // The reference is taken before SplitOption gets the index by pointer, so the message quotes
    // the option itself even if the index has moved on.
    const std::string& arg = args[*i];
    const HistOption option = SplitOption(args, i);
    // This test has to come before read: ReadFilterOption, for one, treats a name it does not
    // recognise as --nodelist.
    if (!Takes(*command, option.name)) {
      *error = NotAnOption(arg, option.name);
      return false;
    }
    return command->read(option, parsed, error) == OptionRead::kTaken;
  };
  if (!ReadArguments(args, 1, read_option, &parsed->operands)) return false;
  // RunCommand indexes the operands without looking at their number and relies on this exact
  // match.
  if (parsed->operands.size() != command->operands) {
    *error = args[0] + command->operands_text;
    return false;
  }
  // A table may leave check null when its options do not depend on each other.
  if (command->check != nullptr && !command->check(*parsed, error)) return false;
  return true;
}

namespace {

// The file commands return their own status from inside the switch; only help and version reach
// the flush at the end.
int RunCommand(const HistArguments& parsed, std::FILE* in, std::FILE* out, std::FILE* err) {
  const std::vector<std::string>& files = parsed.operands;
  switch (parsed.action) {
    case HistAction::kHelp:
      std::fputs(HistUsage().c_str(), out);
      break;
    case HistAction::kVersion:
      std::fputs(kVersion, out);
      break;
    case HistAction::kDump:
      return Dump(files[0], parsed.format, parsed.charsets.code_page, in, out, err);
    case HistAction::kMake:
      return Make(files[0], files[1], parsed.charsets.code_page, in, out, err);
    case HistAction::kFilter:
      return Filter(files[0], files[1], parsed, in, out, err);
    case HistAction::kTotals:
      return Totals(files[0], files[1], parsed.filter, parsed.totals, in, out, err);
  }
  // The text may still sit in the stream's buffer after fputs, so a full disk can first show up
  // here. Without the flush such a failure would give status 0.
  const Status flushed = FlushStream(out);
  return flushed.ok() ? kHistOk : CannotWrite("-", flushed, err);
}

}  // namespace

int RunHist(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err) {
  try {
    // With argc 0 there is no program name to skip, and starting at argv + 1 would put the start
    // of the range behind its end.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    // This comes ahead of ParseHistArguments, which would otherwise answer "import --help" with
    // the general usage. Only the first word counts: "--help import" still gives the general
    // usage.
    if (!args.empty() && args[0] == "import") {
      return RunImport(std::vector<std::string>(args.begin() + 1, args.end()), out, err);
    }
    HistArguments parsed;
    std::string error;
    if (!ParseHistArguments(args, &parsed, &error)) {
      return SayBadUsage(error, "klov-hist --help", err);
    }
    return RunCommand(parsed, in, out, err);
  } catch (const std::bad_alloc&) {
    // The commands stream their input and hold little; only a tight memory limit gets here.
    // Whatever was being built has been removed on the way out.
    HistSay(err, "out of memory");
    return kHistFileError;
  }
}

int RunHist(int argc, char** argv, std::FILE* out, std::FILE* err) {
  return RunHist(argc, argv, stdin, out, err);
}

int HistMain(int argc, char** argv) { return RunHist(argc, argv, stdin, stdout, stderr); }

}  // namespace klov
