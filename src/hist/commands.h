// The commands of klov-hist, one file each with the reading of its arguments: ParseHistArguments
// reads them through the command's row. Each command returns the exit code; "-" reads
// standard_input or writes standard_output.
#ifndef KLOV_HIST_COMMANDS_H_
#define KLOV_HIST_COMMANDS_H_

#include <cstdio>
#include <string>

#include "console/code_page.h"
#include "hist/hist.h"
#include "hist/hist_options.h"

namespace klov {

// How ParseHistArguments reads a command's arguments: the options it takes (the rest
// nullptr), how it reads one of them, how many operands it takes (operands_text: the message
// when the count is another) and a check of the whole (nullptr: none).
struct HistCommandArguments {
  const char* name;
  HistAction action;
  const char* options[12];
  OptionRead (*read)(const HistOption& option, HistArguments* parsed, std::string* error);
  std::size_t operands;
  const char* operands_text;
  bool (*check)(const HistArguments& parsed, std::string* error);
};

extern const HistCommandArguments kDumpArguments;
extern const HistCommandArguments kMakeArguments;
extern const HistCommandArguments kFilterArguments;
extern const HistCommandArguments kTotalsArguments;

// dump: prints every record of the history at path (plain, CSV or JSON) on out.
int Dump(const std::string& path, DumpFormat format, Charset code_page, std::FILE* standard_input,
         std::FILE* out, std::FILE* err);
// make: builds the history out_path from the CSV form at csv_path.
int Make(const std::string& csv_path, const std::string& out_path, Charset code_page,
         std::FILE* standard_input, std::FILE* standard_output, std::FILE* err);
// filter: record 0 and the entries of in_path that pass parsed.filter into out_path.
int Filter(const std::string& in_path, const std::string& out_path, const HistArguments& parsed,
           std::FILE* standard_input, std::FILE* standard_output, std::FILE* err);
// totals: the entries of in_path within dates summed into out_path by options.
int Totals(const std::string& in_path, const std::string& out_path, const HistFilter& dates,
           const TotalsOptions& options, std::FILE* standard_input, std::FILE* standard_output,
           std::FILE* err);

}  // namespace klov

#endif  // KLOV_HIST_COMMANDS_H_
