// Fuzz target: a command line. The input's NUL bytes separate the elements of argv, which
// are split further as klov splits them; the options are then parsed in a scratch folder
// that holds a history file, templates, a header file and folders. Parsing must return or
// end with exit code 1 or 2, must leave the current directory where it was, and must
// neither create nor change any file, inside the scratch folder or beside it.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "bulletin/run_settings.h"
#include "fuzz_support.h"
#include "platform/process.h"

namespace {

using klov::fuzzing::EntriesOf;
using klov::fuzzing::ReadBytes;
using klov::fuzzing::WriteBytes;

// The files of the scratch folder, relative to it, with their bytes.
const std::map<std::string, std::string>& ScratchFiles() {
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

const std::vector<std::string>& ScratchFolders() {
  static const std::vector<std::string> folders = {"FD", "TPL", "TEXT", "EMPTY", "TEXT/SUB"};
  return folders;
}

std::string CurrentDir() {
  char buffer[4096];
  return ::getcwd(buffer, sizeof(buffer)) != nullptr ? std::string(buffer) : std::string();
}

std::string WorkDir() { return klov::fuzzing::ScratchDir() + "/work"; }

// Makes the scratch folder once and enters it; returns the folder it left.
std::string EnterWorkDir() {
  static const bool made = [] {
    KLOV_FUZZ_CHECK(::mkdir(WorkDir().c_str(), 0755) == 0);
    for (const std::string& folder : ScratchFolders()) {
      KLOV_FUZZ_CHECK(::mkdir((WorkDir() + "/" + folder).c_str(), 0755) == 0);
    }
    for (const auto& [name, bytes] : ScratchFiles()) WriteBytes(WorkDir() + "/" + name, bytes);
    return true;
  }();
  (void)made;
  std::string left = CurrentDir();
  KLOV_FUZZ_CHECK(::chdir(WorkDir().c_str()) == 0);
  return left;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Opening a device for reading and writing can have effects of its own (a watchdog):
  // command lines that could name one are not tried.
  if (input.find("dev") != std::string_view::npos) return 0;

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
  // The fuzzer's own folders are relative to the folder it started in.
  const std::string fuzzer_dir = EnterWorkDir();
  const std::string before = CurrentDir();
  klov::SetCommandLine(static_cast<int>(elements.size()), argv.data());
  const int code = klov::fuzzing::EndCodeOf(klov::ParseOptions);

  KLOV_FUZZ_CHECK(code == -1 || code == klov::kExitFailure || code == klov::kExitMissing);
  if (code == -1) {
    KLOV_FUZZ_CHECK(!klov::RunSettings.HistoryPath.Empty());
    KLOV_FUZZ_CHECK(klov::RunSettings.EntryLimit >= -1);
  }
  KLOV_FUZZ_CHECK(CurrentDir() == before);
  KLOV_FUZZ_CHECK(::chdir(fuzzer_dir.c_str()) == 0);
  KLOV_FUZZ_CHECK(EntriesOf(klov::fuzzing::ScratchDir()) == std::set<std::string>{"work"});
  for (const std::string& folder : ScratchFolders()) {
    std::set<std::string> expected;
    for (const std::string& other : ScratchFolders()) {
      if (other.rfind(folder + "/", 0) == 0) expected.insert(other.substr(folder.size() + 1));
    }
    for (const auto& file : ScratchFiles()) {
      if (file.first.rfind(folder + "/", 0) == 0) {
        expected.insert(file.first.substr(folder.size() + 1));
      }
    }
    KLOV_FUZZ_CHECK(EntriesOf(WorkDir() + "/" + folder) == expected);
  }
  std::set<std::string> top;
  for (const std::string& folder : ScratchFolders()) {
    if (folder.find('/') == std::string::npos) top.insert(folder);
  }
  for (const auto& file : ScratchFiles()) {
    if (file.first.find('/') == std::string::npos) top.insert(file.first);
  }
  KLOV_FUZZ_CHECK(EntriesOf(WorkDir()) == top);
  for (const auto& [name, bytes] : ScratchFiles()) {
    KLOV_FUZZ_CHECK(ReadBytes(WorkDir() + "/" + name) == bytes);
  }
  return 0;
}
