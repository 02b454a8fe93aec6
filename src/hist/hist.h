// klov-hist: inspects and builds FrontDoor history files. "dump" prints every record (plain,
// CSV or JSON), "make" builds a file from the CSV form, "filter" keeps record 0 and the
// entries that pass the given filters (runs of one link's polls folded into one with
// --collapse), "totals" sums the entries per link, day, month or hour of the day into a
// history of its own.
// Records go through the bulletin reader's own decoder and encoder (bulletin/history.h); texts are
// shown as UTF-8 of their code page 437 glyphs.
#ifndef KLOV_HIST_HIST_H_
#define KLOV_HIST_HIST_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/history.h"
#include "hist/hist_format.h"
#include "hist/hist_totals.h"
#include "import/charset.h"

namespace klov {

enum HistExitCode : int {
  kHistOk = 0,
  kHistBadInput = 1,   // bad usage, a bad CSV row
  kHistFileError = 2,  // a file that cannot be read or written
  // 255: a break (SIGINT, SIGTERM, SIGHUP) ends the process at once, in its handler.
};

// The tool with standard input, standard output and standard error.
int HistMain(int argc, char** argv);
// The tool reading "-" from in, writing its report and "-" to out and its messages to err;
// returns the exit code. Nothing reaches out before the command's whole input has been read
// without error.
int RunHist(int argc, char** argv, std::FILE* in, std::FILE* out, std::FILE* err);
int RunHist(int argc, char** argv, std::FILE* out, std::FILE* err);

// The operand that names standard input or standard output.
constexpr char kHistStandardStream[] = "-";

// A date as the records store it; compared as (Year, Month, Day).
struct HistDate {
  uint16_t year = 0;
  uint16_t month = 0;
  uint16_t day = 0;
};

// zone:net/node.point, each part a number or any (-1); "!" in front makes it an exclusion.
struct AddressPattern {
  int32_t part[4] = {-1, -1, -1, -1};
  bool exclude = false;
};

// An entry passes when it is within the dates given, matches any of the include patterns
// (when there are some) and none of the exclusions, and, with active, has a counter above 0.
struct HistFilter {
  bool has_from = false;
  HistDate from;
  bool has_to = false;
  HistDate to;
  std::vector<AddressPattern> addresses;
  bool active = false;
  bool collapse = false;  // --collapse: runs of one address within collapse_minutes
  uint32_t collapse_minutes = 0;
};

// The longest --collapse window: a year of minutes.
constexpr uint32_t kMaxCollapseMinutes = 525600;

enum class HistAction { kHelp, kVersion, kDump, kMake, kFilter, kTotals };
enum class DumpFormat { kPlain, kCsv, kJson };

struct HistArguments {
  HistAction action = HistAction::kHelp;
  DumpFormat format = DumpFormat::kPlain;
  std::vector<std::string> operands;  // dump: FILE; make: CSV OUT; filter, totals: IN OUT
  HistFilter filter;                  // totals: the dates only
  TotalsOptions totals;
  std::vector<std::string> nodelists;  // filter: --nodelist, in the order given
  bool prefer_nodelist = false;        // filter: --names nodelist
  bool verbose = false;                // filter: --verbose
  TextCharsets charsets;     // dump, make: --charset (the code page); filter: the nodelists'
  std::string seen_options;  // the options of totals and --collapse given so far, for twice
};

// Parses the arguments after the program name; false with a message for bad usage.
bool ParseHistArguments(const std::vector<std::string>& args, HistArguments* parsed,
                        std::string* error);
// YYYY-MM-DD, a day of the calendar.
bool ParseHistDate(std::string_view text, HistDate* date);
// [!]zone:net/node.point, each part 0 to 65535 or "*".
bool ParseAddressPattern(std::string_view text, AddressPattern* pattern);
bool PassesFilter(const HistFilter& filter, const HistoryRecord& record);

}  // namespace klov

#endif  // KLOV_HIST_HIST_H_
