/*
 * Reads options that several commands share and checks their values. SplitOption cuts one argument
 * into name and inline value, TakeValue or TakeValueOnce fetches the value, and the parsers store
 * it in the filter or the charsets. A failure leaves its text in *error and returns false;
 * SayBadUsage prints such a text with a pointer to the help. A HistOption only points at the
 * argument list and the index, so both must outlive it.
 */
#include "hist/hist_options.h"

#include "hist/hist_format.h"
#include "import/text.h"

namespace klov {

int SayBadUsage(const std::string& error, const char* try_help, std::FILE* err) {
  HistSay(err, error);
  std::fprintf(err, "Try '%s'.\n", try_help);
  return kHistBadInput;
}

HistOption SplitOption(const std::vector<std::string>& args, std::size_t* i) {
  HistOption option;
  option.args = &args;
  option.i = i;
  const std::string& arg = args[*i];
  // Only the first '=' splits: "--names=a=b" has the value "a=b". "--names=" has an inline value
  // that is empty, which TakeValue accepts instead of looking at the next argument.
  const std::size_t equals = arg.find('=');
  option.name = arg.substr(0, equals);
  option.has_inline = equals != std::string::npos;
  if (option.has_inline) option.inline_value = arg.substr(equals + 1);
  return option;
}

// The next argument is taken whatever it looks like, so "--from --to" gives --from the value
// "--to". Moving *i makes the loop of ReadArguments skip the value.
bool TakeValue(const HistOption& option, std::string* value, std::string* error) {
  if (option.has_inline) {
    *value = option.inline_value;
  } else if (*option.i + 1 < option.args->size()) {
    *value = (*option.args)[++*option.i];
  } else {
    *error = option.name + " needs a value";
    return false;
  }
  return true;
}

bool TakeValueOnce(const HistOption& option, std::string* seen, std::string* value,
                   std::string* error) {
  if (!TakeValue(option, value, error)) return false;
  // The trailing space ends each name in *seen, so that "--name " is not found inside "--names ".
  if (seen->find(option.name + " ") != std::string::npos) {
    *error = option.name + " is given twice";
    return false;
  }
  *seen += option.name + " ";
  return true;
}

bool NoValue(const HistOption& option, std::string* error) {
  if (!option.has_inline) return true;
  *error = option.name + " takes no value";
  return false;
}

bool ParseDateOption(const HistOption& option, HistFilter* filter, std::string* error) {
  std::string value;
  if (!TakeValue(option, &value, error)) return false;
  const bool from = option.name == "--from";
  if (from ? filter->has_from : filter->has_to) {
    *error = option.name + " is given twice";
    return false;
  }
  if (!ParseHistDate(value, from ? &filter->from : &filter->to)) {
    *error = "bad date '" + value + "' for " + option.name + " (YYYY-MM-DD, a day of the calendar)";
    return false;
  }
  (from ? filter->has_from : filter->has_to) = true;
  return true;
}

bool CheckDateRange(const HistFilter& f, std::string* error) {
  // Equal dates pass, and with only one date there is nothing to compare. The year weighs most in
  // the key, so 2024-12-31 comes before 2025-01-01.
  if (f.has_from && f.has_to &&
      DateKey(f.from.year, f.from.month, f.from.day) > DateKey(f.to.year, f.to.month, f.to.day)) {
    *error = "the --from date is after the --to date";
    return false;
  }
  return true;
}

bool ParseNamesValue(const std::string& value, bool* prefer_nodelist, std::string* error) {
  if (value != "nodelist" && value != "remote") {
    *error = "bad value '" + value + "' for --names (nodelist or remote)";
    return false;
  }
  *prefer_nodelist = value == "nodelist";
  return true;
}

bool ParseCodePageValue(const std::string& value, bool keep_allowed, TextCharsets* charsets,
                        std::string* error) {
  // The parse must come first, because keep_bytes is read from what it has stored in *charsets.
  if (ParseBulletinCharset(value, charsets) && (keep_allowed || !charsets->keep_bytes)) {
    return true;
  }
  *error = "bad value '" + value + "' for --charset (" +
           (keep_allowed ? "cp437, cp866 or keep" : "cp437 or cp866") + ")";
  return false;
}

bool ParseLegacyValue(const std::string& value, TextCharsets* charsets, std::string* error) {
  if (ParseLegacyCharset(value, charsets)) return true;
  *error =
      "bad value '" + value + "' for --legacy-charset (cp866, koi8-r, cp1251, cp437 or latin1)";
  return false;
}

bool ParseCharsetOption(const HistOption& option, bool keep_allowed, HistArguments* parsed,
                        std::string* error) {
  std::string value;
  if (!TakeValueOnce(option, &parsed->seen_options, &value, error)) return false;
  // Any name but --legacy-charset is read as --charset, and both store into the same charsets.
  if (option.name == "--legacy-charset") return ParseLegacyValue(value, &parsed->charsets, error);
  return ParseCodePageValue(value, keep_allowed, &parsed->charsets, error);
}

}  // namespace klov
