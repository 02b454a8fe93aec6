// The commands of klov-hist, one file each, on arguments that ParseHistArguments has checked;
// each returns the exit code. "-" reads standard_input or writes standard_output.
#ifndef KLOV_HIST_COMMANDS_H_
#define KLOV_HIST_COMMANDS_H_

#include <cstdio>
#include <string>

#include "console/code_page.h"
#include "hist/hist.h"

namespace klov {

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
