// A source of a one-line format read in ranges on workers gives what reading its lines in
// order gives: the same sessions, counts, line numbers and failures, wherever the ranges
// cut it (lines across them, CR LF, empty lines, a last line without LF, lines longer than
// the buffer, a line that stops the run).
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "import/failure.h"
#include "import/formats.h"
#include "import/line_ranges.h"
#include "platform/worker.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

struct Outcome {
  std::vector<std::string> sessions;  // each as its bytes and fields
  int64_t lines = 0;
  int64_t lines_of_form = 0;
  int64_t not_understood = 0;
  ImportRead last = ImportRead::kEnd;
  std::string message;
  bool ranged = false;
};

Outcome Read(const std::string& path, int64_t line_range) {
  ImportSettings settings;
  settings.line_range = line_range;
  const ImportFormatRow* bforce = FindImportFormat(settings.formats, "bforce");
  ImportSource source;
  ImportFailure failure;
  Outcome o;
  if (!OpenImportSource(path, bforce, settings, &source, &failure)) {
    o.last = ImportRead::kFailed;
    o.message = failure.message;
    return o;
  }
  o.ranged = source.ranges != nullptr;
  ImportSession s;
  while ((o.last = NextImportSession(&source, settings, &s, &failure)) == ImportRead::kSession) {
    o.sessions.push_back(std::string(reinterpret_cast<const char*>(s.record), sizeof(s.record)) +
                         std::to_string(s.end) + "/" + std::to_string(s.directions) +
                         (s.failed ? "F" : "ok"));
  }
  o.lines = source.lines;
  o.lines_of_form = source.lines_of_form;
  o.not_understood = source.not_understood;
  o.message = failure.message;
  CloseImportSource(&source);
  return o;
}

void ExpectSame(const Outcome& in_order, const Outcome& ranged) {
  EXPECT_EQ(ranged.sessions, in_order.sessions);
  EXPECT_EQ(ranged.lines, in_order.lines);
  EXPECT_EQ(ranged.lines_of_form, in_order.lines_of_form);
  EXPECT_EQ(ranged.not_understood, in_order.not_understood);
  EXPECT_EQ(ranged.last, in_order.last);
  EXPECT_EQ(ranged.message, in_order.message);
}

std::string Session(int i) {
  return "tcpip,2:5020/" + std::to_string(i) + "," + std::to_string(1774744200 + 30 * i) + ",60," +
         (i % 2 == 0 ? "LPI" : "O") + "," + (i % 3 == 0 ? "22" : "0") + ",100,200,300,1,2," +
         std::to_string(i);
}

class LineRangesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (ProcessorCount() < 2) GTEST_SKIP() << "ranges are read only with two processors or more";
  }
  testing_support::TempDir dir_;
};

TEST_F(LineRangesTest, ShortSourcesCutEverywhere) {
  const std::string ok = Session(1) + "\n" + Session(2) + "\r\n\n\r\n" + "not a session\n" +
                         Session(3) + "\n" + Session(4) + "\n";
  const std::string texts[] = {
      ok,
      ok + Session(5),         // a last line without LF
      ok + Session(5) + "\r",  // ... and with a CR
      "\n\n" + ok + "\n",      // empty lines first and last
      ok + "t,1:1/1,4294967296,1,I,0,0,0,0,0,0,0\n" + Session(6) + "\n",  // stops the run
      ok + "t,1:1/65536,1,1,I,0,0,0,0,0,0,0\r\n",
      "no\nsession\nat all\n",
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const std::string path = dir_.Write("history", text);
    const Outcome in_order = Read(path, 0);
    EXPECT_FALSE(in_order.ranged);
    for (int64_t range : {1, 2, 3, 5, 8, 13, 64}) {
      SCOPED_TRACE(range);
      const Outcome ranged = Read(path, range);
      EXPECT_EQ(ranged.ranged, static_cast<int64_t>(text.size()) >= 2 * range);
      ExpectSame(in_order, ranged);
    }
  }
}

TEST_F(LineRangesTest, LinesLongerThanTheBufferAndAcrossRanges) {
  const std::size_t most = kSourceBuffer;
  std::string text;
  for (int i = 0; i < 2000; ++i) text += Session(i) + (i % 7 == 0 ? "\r\n" : "\n");
  text += std::string(most + 1000, 'x') + "\n";  // cut, the rest passed over
  text += Session(2001) + "\n";
  text += std::string(most, 'y') + "\n" + Session(2002) + "\n";  // exactly the buffer
  text += std::string(most - 1, 'z') + "\r\n";                   // its CR fills the buffer
  // A session whose line is just shorter than the buffer: its tty runs past the bytes read
  // with a range.
  text += std::string(most - 100, 't') + Session(2003).substr(5) + "\n";
  for (int i = 2004; i < 4000; ++i) text += Session(i) + "\n";
  const std::string path = dir_.Write("history", text);
  const std::string unended = dir_.Write("unended", text + std::string(most + 5, 'w'));
  for (const std::string& p : {path, unended}) {
    SCOPED_TRACE(p);
    const Outcome in_order = Read(p, 0);
    EXPECT_EQ(in_order.sessions.size(), 3999u);
    for (int64_t range : {4096, 65536, 100000, 1 << 19}) {
      SCOPED_TRACE(range);
      const Outcome ranged = Read(p, range);
      EXPECT_TRUE(ranged.ranged);
      ExpectSame(in_order, ranged);
    }
  }
}

}  // namespace
}  // namespace klov
