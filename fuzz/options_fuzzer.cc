// Fuzz target: a command line. The input's NUL bytes separate the elements of argv, which
// are split further as klov splits them; the options are then parsed, in memory, against a
// current folder that holds a history file, templates, a header file and folders. Parsing
// must return or end with exit code 1 or 2, may open files only to read them (the tests of
// the history's first record and of the template's and header's presence) and must neither
// create nor change any file.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "bulletin/run_settings.h"
#include "fuzz_support.h"
#include "platform/process.h"

namespace {

// The files of the current folder with their bytes, and its folders.
const std::map<std::string, std::string>& Files() {
  static const std::map<std::string, std::string> files = {
      {"FD/OUTBOUND.HIS", std::string(204, '\x01')},
      {"FD/INBOUND.HIS", std::string()},
      {"KLOV.TPL", "01 @HX\r\n02 @HA\r\n"},
      {"TPL/LONGNAME.TPL", "06 @HK\r\n"},
      {"KLOVHEAD.MSG", "Header\r\n"},
      {"TEXT/A B.MSG", "x"},
  };
  return files;
}

const char* const kFolders[] = {"FD", "TPL", "TEXT", "EMPTY", "TEXT/SUB"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> elements = {"klov"};
  std::size_t start = 0;
  for (std::size_t i = 0; i <= input.size(); ++i) {
    if (i == input.size() || input[i] == '\0') {
      elements.emplace_back(input.substr(start, i - start));
      start = i + 1;
    }
  }
  std::vector<const char*> argv;
  for (const std::string& element : elements) argv.push_back(element.c_str());
  argv.push_back(nullptr);

  klov::fuzzing::ResetRunState();
  klov::fuzzing::FakeFiles files;
  for (const auto& [name, bytes] : Files()) files.Put(name, bytes);
  for (const char* folder : kFolders) files.AddFolder(folder);
  klov::SetCommandLine(static_cast<int>(elements.size()), argv.data());
  const int code = klov::fuzzing::EndCodeOf(klov::ParseOptions);

  KLOV_FUZZ_CHECK(code == -1 || code == klov::kExitFailure || code == klov::kExitMissing);
  if (code == -1) {
    KLOV_FUZZ_CHECK(!klov::RunSettings.HistoryPath.Empty());
    KLOV_FUZZ_CHECK(klov::RunSettings.EntryLimit >= -1);
  }
  for (const std::string& step : files.Log()) KLOV_FUZZ_CHECK(step.rfind("open ", 0) == 0);
  KLOV_FUZZ_CHECK(files.Paths().size() == Files().size());
  for (const auto& [name, bytes] : Files()) KLOV_FUZZ_CHECK(files.Contents(name) == bytes);
  return 0;
}
