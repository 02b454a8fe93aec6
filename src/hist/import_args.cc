// klov-hist import's arguments and its usage text, the formats' lines from the format table.
#include "hist/import.h"

#include <algorithm>
#include <iterator>

#include "hist/hist_io.h"
#include "hist/hist_options.h"
#include "import/text.h"

namespace klov {

// The fill is greedy: each word goes on the current line if it fits, else on a new one indented by
// the lead's length. A word is never broken, so one too long for the width overruns it on a line
// of its own. An empty text gives just the lead and a newline.
std::string UsageLines(const std::string& lead, const std::string& text) {
  constexpr std::size_t kWidth = 84;
  std::string lines = lead;
  // Counts bytes, not characters: the columns line up only for ASCII text.
  std::size_t column = lead.size();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    // A line may fill exactly 84 columns: at column 80 a word of 3 still fits (80 + 1 + 3), a word
    // of 4 wraps. The first test keeps the first word of a line from wrapping, which would leave
    // an empty line.
    if (column > lead.size() && column + 1 + word.size() > kWidth) {
      lines += "\n" + std::string(lead.size(), ' ');
      column = lead.size();
    } else if (column > lead.size()) {
      lines += ' ';
      ++column;
    }
    lines += word;
    column += word.size();
    at = end + 1;
  }
  return lines + "\n";
}

namespace {

constexpr char kImportUsageHead[] =
    "Usage: klov-hist import [OPTIONS] SOURCE... OUT\n"
    "\n"
    "Writes the sessions of mailer logs and histories to the history file OUT (\"-\" for\n"
    "standard output), one entry per session, in the order the sessions ended.\n"
    "\n"
    "  --format F       the format of every SOURCE (default: found from each file):\n";
// The formats' lines come between the two parts, and --year's, from the format table.
constexpr char kImportUsageDirection[] = "  --direction D    in, out or all (default all)\n";
// Fixed text, wrapped by hand: an option added to ParseImportOption shows in --help only once it
// is written here too.
constexpr char kImportUsageTail[] =
    "  --since DATE     sessions that started on or after DATE (YYYY-MM-DD)\n"
    "  --update         keeps OUT's entries and adds the sessions it does not hold yet,\n"
    "                   holding a lock on OUT.lock\n"
    "  --keep N         only the newest N entries stay\n"
    "  --ok-only        leaves out failed sessions\n"
    "  --charset C      the bulletin's code page: cp437 (the default) or cp866, into\n"
    "                   which UTF-8 texts turn; keep leaves every text's bytes\n"
    "  --legacy-charset C  the charset of a remote's or a nodelist's text that is\n"
    "                   not UTF-8: cp866, koi8-r, cp1251, cp437 or latin1, turned\n"
    "                   into the code page (default: its bytes kept)\n"
    "  --nodelist FILE  a nodelist (plain or ZIP), one per network: an entry without a\n"
    "                   name or location takes its node's; repeatable\n"
    "  --names nodelist the nodelist's name and location over the remote's own\n"
    "  --verbose        one summary line on standard error\n"
    "\n"
    "Exit status: 0 ok, 1 bad usage or bad input, 2 a file could not be read or written,\n"
    "255 interrupted (SIGINT, SIGTERM or SIGHUP) before OUT was replaced: OUT as it was,\n"
    "no temporary file left; a break after OUT was replaced gives the normal status.\n";

// Handles one option: the name is checked first, then repetition, then the value. On false, error
// holds the message and a may be partly filled, so the caller must not use it.
bool ParseImportOption(const std::vector<std::string>& args, std::size_t* i,
                       std::vector<std::string>* seen, ImportArguments* a, std::string* error) {
  // Bound before SplitOption gets i by pointer, so that the message names this argument wherever i
  // stands afterwards.
  const std::string& arg = args[*i];
  const HistOption option = SplitOption(args, i);
  const std::string& name = option.name;
  static const char* const kFlags[] = {"--update", "--verbose", "--ok-only", "--help"};
  static const char* const kValued[] = {"--format",   "--direction", "--year",
                                        "--since",    "--keep",      "--charset",
                                        "--nodelist", "--names",     "--legacy-charset"};
  const bool flag = std::find(std::begin(kFlags), std::end(kFlags), name) != std::end(kFlags);
  const bool valued = std::find(std::begin(kValued), std::end(kValued), name) != std::end(kValued);
  if (!flag && !valued) {
    *error = "unknown option " + arg;
    return false;
  }
  // Only --nodelist may be repeated, as its values add up in a list; a second value of another
  // option would silently replace the first.
  if (name != "--nodelist" && std::find(seen->begin(), seen->end(), name) != seen->end()) {
    *error = name + " is given twice";
    return false;
  }
  seen->push_back(name);
  if (flag) {
    // The conditional picks the field to set, and its last arm takes whatever is left: a new name
    // in kFlags without an arm of its own would turn on help.
    if (!NoValue(option, error)) return false;
    (name == "--update"    ? a->update
     : name == "--verbose" ? a->verbose
     : name == "--ok-only" ? a->ok_only
                           : a->help) = true;
    return true;
  }
  std::string v;
  if (!TakeValue(option, &v, error)) return false;
  bool ok = true;
  if (name == "--format") {
    a->format = FindImportFormat(a->settings.formats, v);
    ok = a->format != nullptr;
    if (!ok) {
      *error = "unknown format '" + v + "' (" + ImportFormatList(a->settings.formats) + ")";
    }
  } else if (name == "--direction") {
    ok = v == "in" || v == "out" || v == "all";
    // A bad value also ends up as both directions here; only the false return keeps it from being
    // used.
    a->directions = v == "in" ? kInbound : v == "out" ? kOutbound : kInbound | kOutbound;
    if (!ok) *error = "bad direction '" + v + "' (in, out or all)";
  } else if (name == "--year") {
    uint32_t year = 0;
    // The lower bound refuses four digits with a leading zero, such as 0999.
    ok = v.size() == 4 && ParseHistUnsigned(v, 9999, &year) && year >= 1000;
    a->settings.has_year = true;
    a->settings.year = year;
    if (!ok) *error = "bad year '" + v + "' for --year (YYYY)";
  } else if (name == "--since") {
    // The form is checked before the calendar, so IsRealDate sees only fields that were parsed;
    // 2023-02-29 has the right form but is refused.
    ok = ParseHistDate(v, &a->since) && IsRealDate(a->since.year, a->since.month, a->since.day);
    a->has_since = true;
    if (!ok) *error = "bad date '" + v + "' for --since (YYYY-MM-DD, a real date)";
  } else if (name == "--keep") {
    ok = ParseSaturating(v, &a->keep);
    // The flag is needed beside the number, since keep is 0 without the option too, and RunImport
    // then keeps every entry.
    a->has_keep = true;
    if (!ok) *error = "bad number '" + v + "' for --keep";
  } else if (name == "--nodelist") {
    a->nodelists.push_back(v);
  } else if (name == "--names") {
    ok = ParseNamesValue(v, &a->prefer_nodelist, error);
  } else if (name == "--legacy-charset") {
    ok = ParseLegacyValue(v, &a->settings.charsets, error);
  } else {
    // What remains is --charset: a new name in kValued needs its own branch above, or its value is
    // read as a code page.
    ok = ParseCodePageValue(v, true, &a->settings.charsets, error);
  }
  return ok;
}

}  // namespace

std::string ImportUsage(const ImportFormatTable& formats) {
  std::string usage = kImportUsageHead;
  for (const ImportFormatRow& row : formats) {
    std::string line = std::string("                     ") + row.name;
    // Pads to column 35, but always by at least one space: a line of 26 characters grows to 35,
    // one of 36 to 37.
    line.resize(std::max<std::size_t>(line.size() + 1, 35), ' ');
    usage += line + row.usage + "\n";
  }
  usage += kImportUsageDirection;
  // Wrapped at run time, because the list of formats, and so the length of the text, depends on
  // the table.
  usage += UsageLines("  --year YYYY      ",
                      "the year of the last line of a " + YearFormatList(formats) +
                          " log (default: from the file's modification time)");
  return usage + kImportUsageTail;
}

bool ParseImportArguments(const std::vector<std::string>& args, ImportArguments* parsed,
                          std::string* error, const ImportFormatTable& formats) {
  *parsed = ImportArguments();
  // Must come before the options are read: --format looks its value up in this table.
  parsed->settings.formats = formats;
  // Lives across all calls of read_option, which is how a repeated option is noticed.
  std::vector<std::string> seen;
  std::vector<std::string> operands;
  const auto read_option = [&](std::size_t* i) {
    return ParseImportOption(args, i, &seen, parsed, error);
  };
  if (!ReadArguments(args, 0, read_option, &operands)) return false;
  // Comes before the operand checks, so that --help works without SOURCE and OUT.
  if (parsed->help) return true;
  if (operands.size() < 2) {
    *error = "import takes SOURCE... and OUT";
    return false;
  }
  // The last operand is OUT and the rest are sources in their order: a b c reads a and b and
  // writes c.
  parsed->out = operands.back();
  operands.pop_back();
  parsed->sources = operands;
  // Checked only after all arguments are read, so that --names may stand before --nodelist.
  if (parsed->prefer_nodelist && parsed->nodelists.empty()) {
    *error = "--names nodelist needs --nodelist";
    return false;
  }
  // RunImport locks OUT and loads its entries under --update, which needs a file by that name.
  if (parsed->update && parsed->out == "-") {
    *error = "--update needs OUT to be a file, not standard output";
    return false;
  }
  return true;
}

}  // namespace klov
