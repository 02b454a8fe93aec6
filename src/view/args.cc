// klov-view's command line: the arguments into a settings record, and the usage text.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/utf8.h"
#include "view/view.h"

namespace klov {

namespace {

constexpr char kUsage[] =
    "Usage: klov-view [--codes DIALECT] [--charset CP] [--color[=WHEN]] [--ice] FILE\n"
    "       klov-view [--codes DIALECT] [--ice] --html FILE\n"
    "       klov-view [--codes DIALECT] [--ice] --ans [--no-sauce]\n"
    "                 [--keep-pause[=DIALECT]] FILE\n"
    "       klov-view [--codes DIALECT] --utf8 FILE\n"
    "       klov-view [--codes DIALECT] --to DIALECT FILE\n"
    "       klov-view --help | --version\n"
    "\n"
    "Shows a bulletin (code page 437 or 866 text with a BBS's colour codes) as a\n"
    "caller sees it. On a terminal the colours are shown and each pause code waits\n"
    "for a key (when standard input is a terminal too); otherwise the text is plain\n"
    "UTF-8 and a pause shows as \"[more]\".\n"
    "\n"
    "  --codes DIALECT  the bulletin's colour codes: telegard (`4C, the default),\n"
    "                   pipe (|04), synchronet (Ctrl-A R), pcboard (@X4C),\n"
    "                   wildcat (@4C@), wwiv (Ctrl-C 2) or mystic (|04 |CL)\n"
    "  --charset CP     the bulletin's code page: cp437 (the default) or cp866; --ans\n"
    "                   names its font in the SAUCE record, --to keeps the bytes\n"
    "  --color[=WHEN]   colours on standard output: auto (on a terminal only, the\n"
    "                   default), always (also for less -R) or never\n"
    "  --ice            the attribute's blink bit is a bright background instead\n"
    "  --html           writes one self-contained HTML page of the bulletin\n"
    "  --ans            writes an ANSI art file: the code page's bytes, CR LF, ANSI\n"
    "                   colour sequences and a SAUCE record\n"
    "  --utf8           writes UTF-8 text with ANSI colour sequences and CR LF\n"
    "  --to DIALECT     writes the bulletin in the codes of another dialect\n"
    "  --no-sauce       leaves the SAUCE record out of the ANSI file\n"
    "  --keep-pause[=DIALECT]\n"
    "                   keeps each pause in the ANSI file as the pause code of the\n"
    "                   dialect (that of --codes unless named)\n"
    "  --help           shows this text\n"
    "  --version        shows the version\n"
    "\n"
    "Exit status: 0 ok, 1 bad usage, 2 the file could not be read (or has a line\n"
    "longer than 65536 bytes) or the output not written, 255 Ctrl-C at a pause or\n"
    "a break (SIGINT, SIGTERM or SIGHUP).\n";

// The value of an option given as "NAME=VALUE"; false for any other argument.
bool ValueOf(const std::string& arg, std::string_view name, std::string* value) {
  if (arg.compare(0, name.size(), name) != 0 || arg.size() <= name.size() ||
      arg[name.size()] != '=') {
    return false;
  }
  *value = arg.substr(name.size() + 1);
  return true;
}

// The value of an option that takes one, as "NAME=VALUE" or as "NAME VALUE" (the next
// argument, which is taken): kNotThis for another argument, kMissing when NAME ends them.
enum class OptionValue { kNotThis, kGiven, kMissing };
OptionValue ValueOf(const std::vector<std::string>& args, std::size_t* i, std::string_view name,
                    std::string* value) {
  const std::string& arg = args[*i];
  if (arg != name) return ValueOf(arg, name, value) ? OptionValue::kGiven : OptionValue::kNotThis;
  if (*i + 1 == args.size()) return OptionValue::kMissing;
  *value = args[++*i];
  return OptionValue::kGiven;
}

bool DialectOf(const std::string& name, CodeDialect* dialect, std::string* error) {
  if (ParseCodeDialect(name, dialect)) return true;
  *error = "unknown code dialect '" + EscapedText(name) + "' (" + DialectNameList() + ")";
  return false;
}

// An option without a value; false for any other argument.
bool ParseFlag(const std::string& arg, ViewArguments* parsed) {
  if (arg == "--help" || arg == "-h") {
    if (parsed->action == ViewAction::kShow) parsed->action = ViewAction::kHelp;
  } else if (arg == "--version") {
    if (parsed->action == ViewAction::kShow) parsed->action = ViewAction::kVersion;
  } else if (arg == "--html") {
    parsed->html = true;
  } else if (arg == "--ans") {
    parsed->ans = true;
  } else if (arg == "--utf8") {
    parsed->utf8 = true;
  } else if (arg == "--no-sauce") {
    parsed->sauce = false;
  } else if (arg == "--ice") {
    parsed->ice = true;
  } else if (arg == "--keep-pause") {
    parsed->keep_pause = true;
  } else if (arg == "--color" || arg == "--colour") {
    parsed->colour = ColourChoice::kAlways;
  } else {
    return false;
  }
  return true;
}

bool ColourOf(const std::string& value, ColourChoice* colour, std::string* error) {
  if (value == "always") {
    *colour = ColourChoice::kAlways;
  } else if (value == "never") {
    *colour = ColourChoice::kNever;
  } else if (value == "auto") {
    *colour = ColourChoice::kAuto;
  } else {
    *error = "--color takes always, never or auto, not '" + EscapedText(value) + "'";
    return false;
  }
  return true;
}

// The option at args[*i] (its value taken too, where it is the next argument); false with
// the error when it is unknown or its value is not one it takes.
bool ParseOption(const std::vector<std::string>& args, std::size_t* i, ViewArguments* parsed,
                 bool* pause_codes_named, std::string* error) {
  const std::string& arg = args[*i];
  if (ParseFlag(arg, parsed)) return true;
  std::string value;
  if (const OptionValue to = ValueOf(args, i, "--to", &value); to != OptionValue::kNotThis) {
    if (to == OptionValue::kMissing) {
      *error = "--to needs a dialect (" + DialectNameList() + ")";
      return false;
    }
    if (!DialectOf(value, &parsed->to, error)) return false;
    parsed->to_named = true;
    return true;
  }
  if (ValueOf(arg, "--keep-pause", &value)) {
    parsed->keep_pause = true;
    *pause_codes_named = true;
    return DialectOf(value, &parsed->pause_codes, error);
  }
  if (const OptionValue codes = ValueOf(args, i, "--codes", &value);
      codes != OptionValue::kNotThis) {
    if (codes == OptionValue::kMissing) {
      *error = "--codes needs a dialect (" + DialectNameList() + ")";
      return false;
    }
    return DialectOf(value, &parsed->codes, error);
  }
  if (const OptionValue charset = ValueOf(args, i, "--charset", &value);
      charset != OptionValue::kNotThis) {
    if (charset == OptionValue::kMissing) {
      *error = "--charset needs a code page (cp437 or cp866)";
      return false;
    }
    if (!ParseCharset(value, &parsed->code_page) || !IsBulletinCodePage(parsed->code_page)) {
      *error = "unknown code page '" + EscapedText(value) + "' (cp437 or cp866)";
      return false;
    }
    return true;
  }
  if (ValueOf(arg, "--color", &value) || ValueOf(arg, "--colour", &value)) {
    return ColourOf(value, &parsed->colour, error);
  }
  *error = "unknown option '" + EscapedText(arg) + "'";
  return false;
}

// One output at most; the message names the first two given, in this order.
bool CheckOneOutput(const ViewArguments& parsed, std::string* error) {
  const std::pair<bool, const char*> outputs[] = {{parsed.html, "--html"},
                                                  {parsed.ans, "--ans"},
                                                  {parsed.utf8, "--utf8"},
                                                  {parsed.to_named, "--to"}};
  const char* first = nullptr;
  for (const auto& [given, name] : outputs) {
    if (!given) continue;
    if (first != nullptr) {
      *error = std::string(first) + " and " + name + " exclude each other";
      return false;
    }
    first = name;
  }
  return true;
}

}  // namespace

std::string_view ViewUsage() { return kUsage; }

bool ParseViewArguments(const std::vector<std::string>& args, ViewArguments* parsed,
                        std::string* error) {
  *parsed = ViewArguments();
  std::vector<std::string> operands;
  bool options_done = false;
  bool pause_codes_named = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.push_back(arg);
    } else if (arg == "--") {
      options_done = true;
    } else if (!ParseOption(args, &i, parsed, &pause_codes_named, error)) {
      return false;
    }
  }
  if (parsed->action != ViewAction::kShow) return true;
  if (!CheckOneOutput(*parsed, error)) return false;
  if (!pause_codes_named) parsed->pause_codes = parsed->codes;
  if (operands.size() != 1) {
    *error = operands.empty() ? "no bulletin file given" : "more than one file given";
    return false;
  }
  parsed->path = operands[0];
  return true;
}

}  // namespace klov
