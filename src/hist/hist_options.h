// The options of klov-hist's commands: one option as its name and inline value, and the
// small parsers for the options that more than one command takes (the dates of filter and
// totals, the charsets and the nodelist's names of filter and import).
#ifndef KLOV_HIST_HIST_OPTIONS_H_
#define KLOV_HIST_HIST_OPTIONS_H_

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "hist/hist.h"
#include "import/charset.h"

namespace klov {

// Walks args from first: each option (an argument of "-" and more, before "--") to
// on_option(&i), which may move i past the option's value, every other argument (and "--"
// from the second on) to operands. False as soon as on_option is.
template <typename OnOption>
bool ReadArguments(const std::vector<std::string>& args, std::size_t first, OnOption on_option,
                   std::vector<std::string>* operands) {
  bool options_done = false;
  for (std::size_t i = first; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (!options_done && arg == "--") {
      options_done = true;
    } else if (!options_done && arg.size() > 1 && arg[0] == '-') {
      if (!on_option(&i)) return false;
    } else {
      operands->push_back(arg);
    }
  }
  return true;
}

// Bad usage: the message and the line that points to the help (try, such as "klov-hist
// --help") on err; returns kHistBadInput.
int SayBadUsage(const std::string& error, const char* try_help, std::FILE* err);

// An option among the arguments: "--name" or "--name=value".
struct HistOption {
  const std::vector<std::string>* args = nullptr;
  std::size_t* i = nullptr;  // the option's index, moved past a value taken from the next
  std::string name;
  bool has_inline = false;
  std::string inline_value;
};

// The option at args[*i].
HistOption SplitOption(const std::vector<std::string>& args, std::size_t* i);
// The option's value: the one after "=", else the next argument (moving *i past it); false
// with a message when there is none.
bool TakeValue(const HistOption& option, std::string* value, std::string* error);
// The value of an option that may be given once, recorded in *seen; false with a message
// when it is given twice or has no value.
bool TakeValueOnce(const HistOption& option, std::string* seen, std::string* value,
                   std::string* error);
// A flag: false with a message when it was given a value.
bool NoValue(const HistOption& option, std::string* error);

// How a command took one of the options it takes: taken, or false with the message.
enum class OptionRead { kTaken, kBad };
inline OptionRead ReadAs(bool ok) { return ok ? OptionRead::kTaken : OptionRead::kBad; }

// --from DATE, --to DATE: each once.
bool ParseDateOption(const HistOption& option, HistFilter* filter, std::string* error);
// The --from date is not after the --to date.
bool CheckDateRange(const HistFilter& filter, std::string* error);
// --names nodelist|remote.
bool ParseNamesValue(const std::string& value, bool* prefer_nodelist, std::string* error);
// --charset: cp437 or cp866, and keep where the texts are a nodelist's or a remote's.
bool ParseCodePageValue(const std::string& value, bool keep_allowed, TextCharsets* charsets,
                        std::string* error);
// --legacy-charset.
bool ParseLegacyValue(const std::string& value, TextCharsets* charsets, std::string* error);
// --charset and --legacy-charset of dump, make and filter, each once, into parsed->charsets.
bool ParseCharsetOption(const HistOption& option, bool keep_allowed, HistArguments* parsed,
                        std::string* error);

}  // namespace klov

#endif  // KLOV_HIST_HIST_OPTIONS_H_
