// The command-line options: each argument in order fills RunSettings, and each path is
// tested as soon as its option is met. The first error prints its message and ends the run.
#ifndef KLOV_APP_OPTIONS_H_
#define KLOV_APP_OPTIONS_H_

#include <string_view>

#include "base/bounded_text.h"
#include "platform/status.h"

namespace klov {

// Returned by ExtractQuoted for a value not in the quoted form; no value can equal it.
constexpr std::string_view BadArgumentMarker = "zZz ARG NO GOOD zZz";

void ParseOptions();

// The value of a value option: the rest of the argument after its letter when character 3
// is not a double quote (the form a shell leaves once it has removed the quotes), else the
// text between the quotes of characters 3 and last; BadArgumentMarker after the error line
// for an option with nothing after its letter, or a value that opens a quote it does not
// close.
ArgumentText ExtractQuoted(const ArgumentText& argument);

// Everything up to and including the last "\", "/" or ":"; empty when there is none.
PathText DirectoryOf(std::string_view path);

// True when "--quiet" stands anywhere on the command line: the screen is then held back,
// and written only when the run does not end with exit code 0.
bool QuietRequested();

// True when the directory can be entered (one trailing "\" or "/" is removed first; the
// empty text is the current directory). The current directory is never changed.
bool DirectoryExists(std::string_view dir);
// The same test with its outcome, for the reason of a folder that cannot be entered.
Status ProbeDirectoryText(std::string_view dir);

}  // namespace klov

#endif  // KLOV_APP_OPTIONS_H_
