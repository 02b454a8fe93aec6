#include "app/options.h"

#include <cerrno>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bulletin/run_settings.h"
#include "platform/process.h"
#include "support/end_capture.h"
#include "support/fake_files.h"
#include "support/screen_capture.h"

namespace klov {
namespace {

using testing_support::EndCodeOf;
using testing_support::FakeFiles;
using testing_support::RowText;
using testing_support::StartScreen;

// The files the cases name: a history, a template and a header, a history that may only be
// read, a FIFO and a text log, and a folder for the bulletin.
void PutFiles(FakeFiles* files) {
  files->Put("/bbs/fd/OUTBOUND.HIS", "");
  files->Put("/bbs/klov/GEN.TPL", "");
  files->Put("/bbs/klov/HEAD.MSG", "");
  files->Put("/bbs/ro/R.HIS", "", /*read_only=*/true);
  files->PutSpecial("/bbs/fd/PIPE.HIS");
  files->Put("/bbs/fd/binkd.log", "+ 14 Dec 01:43:52 [1234] call to 1:250/1@fidonet\n");
  files->AddFolder("/bbs/tg");
}

struct Case {
  std::vector<std::string> args;
  int code;                       // -1: ParseOptions returned
  std::vector<std::string> rows;  // the screen's first rows
  // Changes the default settings into the expected ones (when ParseOptions returned).
  void (*expect)(RunSettingsRecord* s);
};

void OnlyHistory(RunSettingsRecord* s) { s->HistoryPath = "\\bbs\\fd\\OUTBOUND.HIS"; }

const char kHistory[] = "-D\"\\bbs\\fd\\OUTBOUND.HIS\"";
const char kMalformed[] = "ERROR: Invalid argument format encountered";
const char kUsageD[] = "Proper usage example: KLOV.EXE -D\"C:\\FD\\\"";
const char kNoHistory[] = "+ Please specify a path to your FrontDoor main directory.";
const char kNotAvailable[] = "exist, or is not available.";

const Case kCases[] = {
    {{kHistory}, -1, {}, OnlyHistory},
    {{"/d\"\\bbs\\fd\\OUTBOUND.HIS\"", "-t\"/bbs/klov/GEN.TPL\"", "-h\"/bbs/klov/HEAD.MSG\"",
      "-o\"\\bbs\\tg\\CALLS.MSG\"", "/l\"12\"", "-a", "-Cx", "/p"},
     -1,
     {},
     [](RunSettingsRecord* s) {
       s->HistoryPath = "\\bbs\\fd\\OUTBOUND.HIS";
       s->TemplatePath = "/bbs/klov/GEN.TPL";
       s->HeaderPath = "/bbs/klov/HEAD.MSG";
       s->OutputPath = "\\bbs\\tg\\CALLS.MSG";
       s->EntryLimit = 12;
       s->IncludeIdle = true;
       s->ShowCredit = false;
       s->AppendPause = true;
     }},
    // A later option of the same letter wins; an empty -L value is 0.
    {{kHistory, "-L\"5\"", "-L\"\""},
     -1,
     {},
     [](RunSettingsRecord* s) {
       OnlyHistory(s);
       s->EntryLimit = 0;
     }},
    // Arguments without "-" or "/", a lone prefix and unknown letters are passed over.
    {{"x", "-", "/", "-Z\"q\"", kHistory}, -1, {}, OnlyHistory},
    {{}, 1, {kNoHistory}, nullptr},
    {{"-A"}, 1, {kNoHistory}, nullptr},
    {{"-D\"\""}, 1, {kNoHistory}, nullptr},
    {{"-D"}, 1, {kMalformed, kUsageD, "You input: -D"}, nullptr},
    {{"-D\"/bbs/fd/OUTBOUND.HIS"},
     1,
     {kMalformed, kUsageD, "You input: -D\"/bbs/fd/OUTBOUND.HIS"},
     nullptr},
    // A blank splits the argument: its first piece lacks the closing quote.
    {{"-D\"/bbs/my calls.his\""}, 1, {kMalformed, kUsageD, "You input: -D\"/bbs/my"}, nullptr},
    {{kHistory, "-O\"\\bbs\\tg\\\""},
     1,
     {"Proper usage example: WENTRIX.EXE -O\"C:\\BBS\\TEXT\\QM.MSG\"",
      "You input: -O\"\\bbs\\tg\\\""},
     nullptr},
    {{kHistory, "-T\"x"},
     1,
     {kMalformed, "Proper usage example: WENTRIX.EXE -T\"C:\\BBS\\PELLIMOR\\QM10.TPL\"",
      "You input: -T\"x"},
     nullptr},
    {{"-D\"\\bbs\\none\\OUTBOUND.HIS\""},
     2,
     {"The directory you specified (\\bbs\\none\\) does not", kNotAvailable},
     nullptr},
    {{"-D\"C:\\FD\\OUTBOUND.HIS\""},
     2,
     {"The directory you specified (C:\\FD\\) does not", kNotAvailable},
     nullptr},
    {{"-D\"\\bbs\\fd\\INBOUND.HIS\""},
     2,
     {"The FrontDoor history file specified (\\bbs\\fd\\INBOUND.HIS)",
      "does not exist, or is not available."},
     nullptr},
    // A file that may only be read is there: klov only reads it.
    {{"-D\"/bbs/ro/R.HIS\""},
     -1,
     {},
     [](RunSettingsRecord* s) { s->HistoryPath = "/bbs/ro/R.HIS"; }},
    // A FIFO is no history: it counts as missing and is never read.
    {{"-D\"/bbs/fd/PIPE.HIS\""},
     2,
     {"The FrontDoor history file specified (/bbs/fd/PIPE.HIS)",
      "does not exist, or is not available."},
     nullptr},
    // A file whose record 0 is no header record.
    {{"-D\"/bbs/fd/binkd.log\""},
     2,
     {"The FrontDoor history file specified (/bbs/fd/binkd.log)",
      "is not a FrontDoor history file."},
     nullptr},
    {{kHistory, "-T\"\\bbs\\klov\\VERYLONGNAME.TPL\""},
     2,
     {"The template file you specified (VERYLONG.TPL) does not", kNotAvailable},
     nullptr},
    {{kHistory, "-H\"/bbs/klov/NOHEAD.MSG\""},
     2,
     {"The template file you specified (NOHEAD.MSG) does not", kNotAvailable},
     nullptr},
    {{kHistory, "-L\"1x\""},
     2,
     {"The number of callers specified is not entirely numeric"},
     nullptr},
    {{kHistory, "-L\"-3\""},
     2,
     {"The number of callers specified is not entirely numeric"},
     nullptr},
    // -? shows the banner and the usage screen after the options before it took effect.
    {{kHistory, "-?"},
     1,
     {"",
      "KLOV.EXE 1.10 \xFA\xFFJune 7, 1996\xFF\xFA"
      "FD in/outbound bulletin generator."},
     nullptr},
    // The first error ends the walk: the later, malformed -D is never reached.
    {{"-L\"x\"", "-D"}, 2, {"The number of callers specified is not entirely numeric"}, nullptr},
};

void ExpectSettings(const RunSettingsRecord& got, const RunSettingsRecord& want) {
  EXPECT_EQ(got.HistoryPath.View(), want.HistoryPath.View());
  EXPECT_EQ(got.TemplatePath.View(), want.TemplatePath.View());
  EXPECT_EQ(got.OutputPath.View(), want.OutputPath.View());
  EXPECT_EQ(got.HeaderPath.View(), want.HeaderPath.View());
  EXPECT_EQ(got.EntryLimit, want.EntryLimit);
  EXPECT_EQ(got.ShowCredit, want.ShowCredit);
  EXPECT_EQ(got.AppendPause, want.AppendPause);
  EXPECT_EQ(got.IncludeIdle, want.IncludeIdle);
}

TEST(OptionsTest, ArgumentLists) {
  FakeFiles files;
  PutFiles(&files);
  for (const Case& c : kCases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    SCOPED_TRACE(label);
    std::vector<const char*> argv = {"klov"};
    for (const std::string& arg : c.args) argv.push_back(arg.c_str());
    SetCommandLine(static_cast<int>(argv.size()), argv.data());
    StartScreen();
    RunSettings = RunSettingsRecord();
    RunSettings.EntryLimit = 99;  // ParseOptions starts from the defaults

    EXPECT_EQ(EndCodeOf(ParseOptions), c.code);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(RowText(static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1;
    }
    if (c.code == -1) {
      EXPECT_EQ(TheScreen.row, 1);  // nothing is written on the way
      RunSettingsRecord want;
      c.expect(&want);
      ExpectSettings(RunSettings, want);
    } else if (c.args.empty() || c.args.back() != "-?") {
      EXPECT_EQ(TheScreen.row, static_cast<int>(c.rows.size()) + 1);  // and nothing more
    }
  }
  RunSettings = RunSettingsRecord();
  SetCommandLine(0, nullptr);
}

// A probe that fails for a reason of the host's (the mailer holds the file, access is
// refused) counts as a missing file, whichever file it is.
TEST(OptionsTest, FailedProbeCountsAsMissing) {
  const struct {
    int after;  // probes that succeed first
    int error;
    std::vector<std::string> rows;
  } cases[] = {
      {0,
       EBUSY,
       {"The FrontDoor history file specified (\\bbs\\fd\\OUTBOUND.HIS)",
        "does not exist, or is not available."}},
      {0,
       EACCES,
       {"The FrontDoor history file specified (\\bbs\\fd\\OUTBOUND.HIS)",
        "does not exist, or is not available."}},
  };
  const std::string history = kHistory;
  const std::string tpl = "-T\"/bbs/klov/GEN.TPL\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FakeFiles files;
    PutFiles(&files);
    files.FailNext(testing_support::FileCall::kOpen, c.after, c.error);
    const char* argv[] = {"klov", history.c_str(), tpl.c_str()};
    SetCommandLine(3, argv);
    StartScreen();
    RunSettings = RunSettingsRecord();
    EXPECT_EQ(EndCodeOf(ParseOptions), 2);
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      EXPECT_EQ(RowText(static_cast<int>(i) + 1), c.rows[i]) << "row " << i + 1;
    }
  }
  RunSettings = RunSettingsRecord();
  SetCommandLine(0, nullptr);
}

// A probe that fails for a lack of descriptors or memory, or an I/O error, is not a missing
// file: the run ends with that file's error box and exit code 1.
TEST(OptionsTest, ProbeWithoutResourcesIsAFileError) {
  const struct {
    int after;  // probes that succeed first
    int error;
    const char* path;  // as the box shows it
  } cases[] = {
      {0, EMFILE, "\\BBS\\FD\\OUTBOUND.HIS"}, {0, ENOMEM, "\\BBS\\FD\\OUTBOUND.HIS"},
      {1, EIO, "\\BBS\\FD\\OUTBOUND.HIS"},  // the read of its record 0
      {2, EIO, "/BBS/KLOV/GEN.TPL"},          {2, ENFILE, "/BBS/KLOV/GEN.TPL"},
  };
  const std::string history = kHistory;
  const std::string tpl = "-T\"/bbs/klov/GEN.TPL\"";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    FakeFiles files;
    PutFiles(&files);
    files.FailNext(testing_support::FileCall::kOpen, c.after, c.error);
    const char* argv[] = {"klov", history.c_str(), tpl.c_str()};
    SetCommandLine(3, argv);
    StartScreen();
    RunSettings = RunSettingsRecord();
    EXPECT_EQ(EndCodeOf(ParseOptions), 1);
    bool boxed = false;
    bool named = false;
    for (int row = 1; row <= 10; ++row) {
      boxed = boxed || RowText(row).find("File Access Error!") != std::string::npos;
      named = named || RowText(row).find(c.path) != std::string::npos;
    }
    EXPECT_TRUE(boxed);
    EXPECT_TRUE(named);
  }
  RunSettings = RunSettingsRecord();
  SetCommandLine(0, nullptr);
}

}  // namespace
}  // namespace klov
