#include "app/options.h"

#include <string>

#include "app/banner.h"
#include "base/text.h"
#include "base/utf8.h"
#include "bulletin/code_dialects.h"
#include "bulletin/history.h"
#include "bulletin/run_settings.h"
#include "console/console.h"
#include "console/dos_path.h"
#include "console/error_box.h"
#include "console/file_failures.h"
#include "platform/files.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace klov {

namespace {

// The usage block: the option's example line and the argument as given; exit code 1.
[[noreturn]] void UsageBlock(char letter, const ArgumentText& argument) {
  switch (letter) {
    case 'D':
      WriteLnCoded("`03Proper usage example: KLOV.EXE -D\"C:\\FD\\\"");
      break;
    case 'H':
      WriteLnCoded("`03Proper usage example: WENTRIX.EXE -H\"C:\\BBS\\TEXT\\QM.MSG\"");
      break;
    case 'O':
      WriteLnCoded("`03Proper usage example: WENTRIX.EXE -O\"C:\\BBS\\TEXT\\QM.MSG\"");
      break;
    case 'T':
      WriteLnCoded("`03Proper usage example: WENTRIX.EXE -T\"C:\\BBS\\PELLIMOR\\QM10.TPL\"");
      break;
    default:
      WriteLnCoded("`03Proper usage example: KLOV.EXE -L\"12\"");
      break;
  }
  WriteLnCoded(JoinMessage("`03You input: ", argument));
  EndProcess(kExitFailure);
}

// The folder that the last test found (empty: none yet), so that options naming the same
// folder test it once.
PathText g_tested_directory;

void TestDirectory(const PathText& path) {
  PathText dir = DirectoryOf(path);
  if (!dir.Empty() && dir == g_tested_directory) return;
  const Status probe = ProbeDirectoryText(dir);
  if (probe.ok()) {
    g_tested_directory = dir;
    return;
  }
  NoteFileFailure(dir, probe);
  WriteLnCoded(JoinMessage("`03The directory you specified (", dir, ") does not"));
  WriteLnCoded("`03exist, or is not available.");
  EndProcess(kExitMissing);
}

// A probe that fails for a lack of descriptors or memory, or an I/O error, is not a missing
// file: the run ends with the file's error box.
void FailUnlessUnavailable(const Status& probe, const PathText& path) {
  NoteFileFailure(path, probe);
  if (!probe.Unavailable() && FileAccessError(2, path)) EndProcess(kExitFailure);
}

void TestTemplateFile(const PathText& path) {
  const Status probe = ProbeFile(path);
  if (probe.ok()) return;
  FailUnlessUnavailable(probe, path);
  WriteLnCoded(JoinMessage("`03The template file you specified (", FileNameOf(path), ") does not"));
  WriteLnCoded("`03exist, or is not available.");
  EndProcess(kExitMissing);
}

// -H, -O and -T: a quoted path with a file name, in a folder that can be entered.
void TakeNamedPath(char letter, const ArgumentText& argument, PathText* field) {
  *field = ExtractQuoted(argument);
  if (*field == BadArgumentMarker || FileNameOf(*field).Empty()) UsageBlock(letter, argument);
  TestDirectory(*field);
}

// A file whose record 0 cannot be the mailer's header record (a text log, a password file,
// a program) is not listed: the run ends before the bulletin is made, the old one kept.
void TestHistoryHeader(const PathText& path) {
  if (path.Empty()) return;  // no path given yet: a later -D may give one
  bool is_history = true;
  const Status checked = CheckHistoryHeader(path, &is_history);
  if (!checked.ok()) {
    FailUnlessUnavailable(checked, path);
    return;  // gone since its test: the listing counts it as a file of no records
  }
  if (is_history) return;
  NoteFileFailure(path, "not a FrontDoor history file");
  WriteLnCoded(JoinMessage("`03The FrontDoor history file specified (", path, ")"));
  WriteLnCoded("`03is not a FrontDoor history file.");
  EndProcess(kExitMissing);
}

void TakeHistoryPath(const ArgumentText& argument) {
  PathText& path = RunSettings.HistoryPath;
  path = ExtractQuoted(argument);
  if (path == BadArgumentMarker) UsageBlock('D', argument);
  TestDirectory(path);
  const Status probe = ProbeFile(path);
  if (probe.ok()) return TestHistoryHeader(path);
  FailUnlessUnavailable(probe, path);
  WriteLnCoded(JoinMessage("`03The FrontDoor history file specified (", path, ")"));
  WriteLnCoded("`03does not exist, or is not available.");
  EndProcess(kExitMissing);
}

// An argument that the option rules pass over is named on standard error, as given (its
// control bytes escaped, as in the lines of file failures), so that a mistyped option (-0
// for -O, --bogus) does not go by without a word.
void NoteIgnored(std::string_view argument) {
  std::string line = "klov: " + EscapedPath(argument) + ": ignored, not an option of klov\n";
  WriteStandardError(line.data(), line.size());
}

void TakeEntryLimit(const ArgumentText& argument) {
  ArgumentText value = ExtractQuoted(argument);
  if (value == BadArgumentMarker) UsageBlock('L', argument);
  for (char c : value.View()) {
    if (c < '0' || c > '9') {
      WriteLnCoded("`03The number of callers specified is not entirely numeric");
      EndProcess(kExitMissing);
    }
  }
  RunSettings.EntryLimit = TextToInt(value);
}

// "--codes DIALECT" or "--codes=DIALECT": the dialect of the board that shows the bulletin,
// whose codes the history's texts must not form. index is that of the argument, and moves
// past the dialect's name when that is the next argument.
void TakeCodes(int* index) {
  const ArgumentText argument = ArgumentAt(*index);
  const std::string_view text = argument.View();
  constexpr std::string_view kCodes = "--codes";
  std::string_view name;
  ArgumentText next;
  if (text == kCodes) {
    if (*index >= ArgumentCount()) {
      WriteLnCoded(Join("`0CERROR: `0B--codes needs a dialect: ", DialectNameList()));
      EndProcess(kExitFailure);
    }
    next = ArgumentAt(++*index);
    name = next.View();
  } else {
    name = text.substr(kCodes.size() + 1);  // after "--codes="
  }
  if (!ParseCodeDialect(name, &RunSettings.Codes)) {
    WriteLnCoded(Join("`0CERROR: `0BUnknown code dialect '", name, "' (", DialectNameList(), ")"));
    EndProcess(kExitFailure);
  }
}

// The long forms that klov knows. A row's take, when it has one, acts on the argument at
// *index and may step *index over a value that follows it; such a form also takes its value
// after "=" ("--codes=pipe").
struct LongOption {
  std::string_view name;
  void (*take)(int* index);
};

const LongOption kLongOptions[] = {
    {"--quiet", nullptr},  // taken before the banner (QuietRequested)
    {"--codes", TakeCodes},
};

// Acts on a known long form; false for any other.
bool TakeLongOption(std::string_view argument, int* index) {
  for (const LongOption& option : kLongOptions) {
    const bool with_value = option.take != nullptr && argument.size() > option.name.size() &&
                            argument.substr(0, option.name.size()) == option.name &&
                            argument[option.name.size()] == '=';
    if (argument != option.name && !with_value) continue;
    if (option.take != nullptr) option.take(index);
    return true;
  }
  return false;
}

}  // namespace

ArgumentText ExtractQuoted(const ArgumentText& argument) {
  std::string_view text = argument.View();
  // A value without quotes, as a POSIX shell leaves -D"PATH" once it has taken the quotes
  // away: the rest of the argument. One that starts with a quote must end with one.
  if (text.size() >= 3 && text[2] != '"') return ArgumentText(text.substr(2));
  if (text.size() >= 3 && text[2] == '"' && text.back() == '"') {
    return text.size() <= 4 ? ArgumentText() : ArgumentText(text.substr(3, text.size() - 4));
  }
  WriteLnCoded("`0CERROR: `0BInvalid argument format encountered");
  return BadArgumentMarker;
}

PathText DirectoryOf(std::string_view path) {
  for (std::size_t i = path.size(); i > 0; --i) {
    if (IsDirectorySeparator(path[i - 1])) return path.substr(0, i);
  }
  return PathText();
}

bool QuietRequested() {
  for (int index = 1; index <= ArgumentCount(); ++index) {
    if (ArgumentAt(index) == "--quiet") return true;
  }
  return false;
}

bool DirectoryExists(std::string_view dir) { return ProbeDirectoryText(dir).ok(); }

Status ProbeDirectoryText(std::string_view dir) {
  if (!dir.empty() && (dir.back() == '\\' || dir.back() == '/')) dir.remove_suffix(1);
  if (dir.empty()) return Status();
  // No drive letters here: a text such as "C:" names a drive that does not exist.
  if (dir.size() >= 2 && dir[1] == ':') return Status::Of(StatusCode::kNotFound, "stat");
  return ProbeDirectory(HostPathOf(dir));
}

void ParseOptions() {
  RunSettings = RunSettingsRecord();
  g_tested_directory = Text();
  for (int index = 1; index <= ArgumentCount(); ++index) {
    ArgumentText argument = ArgumentAt(index);
    if (argument.Length() < 2 || (argument[0] != '-' && argument[0] != '/')) {
      NoteIgnored(argument);
      continue;
    }
    if (argument[0] == '-' && argument[1] == '-') {
      if (!TakeLongOption(argument, &index)) NoteIgnored(argument);
      continue;
    }
    char letter = UpperText(std::string_view(argument.Data() + 1, 1))[0];
    switch (letter) {
      case 'A':
        RunSettings.IncludeIdle = true;
        break;
      case 'C':
        RunSettings.ShowCredit = false;
        break;
      case 'P':
        RunSettings.AppendPause = true;
        break;
      case '?':
        ShowBanner(false);
        break;
      case 'D':
        TakeHistoryPath(argument);
        break;
      case 'H':
        TakeNamedPath('H', argument, &RunSettings.HeaderPath);
        TestTemplateFile(RunSettings.HeaderPath);
        break;
      case 'O':
        TakeNamedPath('O', argument, &RunSettings.OutputPath);
        break;
      case 'T':
        TakeNamedPath('T', argument, &RunSettings.TemplatePath);
        TestTemplateFile(RunSettings.TemplatePath);
        break;
      case 'L':
        TakeEntryLimit(argument);
        break;
      default:
        NoteIgnored(argument);
        break;
    }
  }
  if (RunSettings.HistoryPath.Empty()) {
    WriteLnCoded("`0C+ Please specify a path to your FrontDoor main directory.");
    EndProcess(kExitFailure);
  }
}

}  // namespace klov
