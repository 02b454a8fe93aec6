// Test support for klov-hist import's readers: a run of the command on files of a scratch
// folder, an entry described as one line, and a zone set for a test and put back after it.
#ifndef KLOV_TESTS_SUPPORT_IMPORT_RUN_H_
#define KLOV_TESTS_SUPPORT_IMPORT_RUN_H_

#include <stdlib.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/history.h"
#include "hist/hist.h"
#include "support/temp_dir.h"

namespace klov {
namespace testing_support {

// An entry as one line: start, address, [FieldA] [FieldC] FieldT FieldL CounterR CounterE
// FieldU; text bytes outside printable ASCII as \xNN.
inline std::string DescribeEntry(const unsigned char* bytes) {
  const HistoryRecord r = DecodeHistoryRecord(bytes);
  const auto text = [](std::string_view t) {
    std::string s;
    for (char c : t) {
      const unsigned char u = static_cast<unsigned char>(c);
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", u);
      s += u >= 0x20 && u < 0x7F ? std::string(1, c) : std::string(hex);
    }
    return s;
  };
  char line[256];
  std::snprintf(line, sizeof(line),
                "%04u-%02u-%02u %02u:%02u:%02u %u:%u/%u.%u [%s] [%s] %u %u %d %d %u", r.Year,
                r.Month, r.Day, r.Hour, r.Minute, r.Second, r.Zone, r.Net, r.Node, r.Point,
                text(r.FieldA).c_str(), text(r.FieldC).c_str(), r.FieldT, r.FieldL, r.CounterR,
                r.CounterE, r.FieldU);
  return line;
}

// Every entry of a history file's bytes, described (record 0 left out).
inline std::vector<std::string> DescribeEntries(const std::string& bytes) {
  std::vector<std::string> entries;
  for (std::size_t at = kHistoryRecordSize; at + kHistoryRecordSize <= bytes.size();
       at += kHistoryRecordSize) {
    entries.push_back(DescribeEntry(reinterpret_cast<const unsigned char*>(bytes.data() + at)));
  }
  return entries;
}

struct HistRun {
  int code = 0;
  std::string out;
  std::string err;
};

// klov-hist with the arguments after its name.
inline HistRun RunHistCommand(std::vector<std::string> args) {
  args.insert(args.begin(), "klov-hist");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  HistRun run;
  run.code = RunHist(static_cast<int>(args.size()), argv.data(), out, err);
  run.out = ReadWholeStream(out);
  run.err = ReadWholeStream(err);
  std::fclose(out);
  std::fclose(err);
  return run;
}

// TZ for the life of the object.
class ZoneForTest {
 public:
  explicit ZoneForTest(const char* zone) {
    const char* tz = ::getenv("TZ");
    had_ = tz != nullptr;
    if (had_) saved_ = tz;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ZoneForTest() {
    if (had_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
  ZoneForTest(const ZoneForTest&) = delete;
  ZoneForTest& operator=(const ZoneForTest&) = delete;

 private:
  bool had_ = false;
  std::string saved_;
};

}  // namespace testing_support
}  // namespace klov

#endif  // KLOV_TESTS_SUPPORT_IMPORT_RUN_H_
