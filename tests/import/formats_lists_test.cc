// Every list of import formats that a user reads names the formats of the format table, and
// --year's scope the formats whose rows take a year: klov-hist's --help and import --help,
// the man page klov-hist(1) and doc/import-formats.md (its table of formats and its sections). A
// format added to the table, or a reader that starts to take --year, shows in each, or this test
// names the text that lags.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "hist/hist.h"
#include "import/formats.h"
#include "support/temp_dir.h"

namespace klov {
namespace {

std::string HistOutput(std::vector<std::string> args) {
  args.insert(args.begin(), "klov-hist");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  EXPECT_EQ(RunHist(static_cast<int>(args.size()), argv.data(), out, err), 0);
  const std::string text = testing_support::ReadWholeStream(out);
  std::fclose(out);
  std::fclose(err);
  return text;
}

std::string SourceFile(const std::string& name) {
  std::ifstream in(std::string(KLOV_SOURCE_DIR) + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// The text with every run of blanks and line ends as one blank: a wrapped list reads whole.
std::string Unwrapped(const std::string& text) {
  std::string one;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\t';
    if (blank && !one.empty() && one.back() == ' ') continue;
    one += blank ? ' ' : c;
  }
  return one;
}

TEST(ImportFormatListsTest, HelpTextsNameEveryFormatOfTheTable) {
  const std::string hist = Unwrapped(HistOutput({"--help"}));
  EXPECT_NE(hist.find("(" + ImportFormatList() + ")"), std::string::npos) << hist;
  const std::string import = HistOutput({"import", "--help"});
  for (const ImportFormatRow& row : ImportFormatRows()) {
    std::string line = std::string("                     ") + row.name;
    line.resize(std::max<std::size_t>(line.size() + 1, 35), ' ');
    EXPECT_NE(import.find(line + row.usage + "\n"), std::string::npos) << row.name;
  }
  EXPECT_NE(Unwrapped(import).find("--year YYYY the year of the last line of a " +
                                   YearFormatList() + " log"),
            std::string::npos)
      << import;
}

TEST(ImportFormatListsTest, ManPageAndFormatDocumentFollowTheTable) {
  const std::string page = SourceFile("doc/klov-hist.1");
  // The --format list: every row, in the table's order, and no other.
  const std::string head = "The format of every source, one of:\n.RS\n.TP 14\n";
  const std::size_t start = page.find(head);
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = page.find(".RE\n", start);
  std::string expected;
  for (const ImportFormatRow& row : ImportFormatRows()) {
    expected +=
        (expected.empty() ? "" : ".TQ\n") + std::string(".B ") + row.name + "\n" + row.usage + "\n";
  }
  EXPECT_EQ(page.substr(start + head.size(), end - start - head.size()), expected);
  const std::string text = Unwrapped(page);
  EXPECT_NE(text.find("The year of the last line of every " + YearFormatList() + " log"),
            std::string::npos);
  EXPECT_NE(text.find("The text logs of one format (" + StreamFormatList() + ") are one source"),
            std::string::npos);
  EXPECT_EQ(YearFormatList(), "binkd-log or ifcico");  // the readers that walk a log's years

  const std::string document = SourceFile("doc/import-formats.md");
  const std::string formats = Unwrapped(document);
  std::string stream = "(";
  for (const ImportFormatRow& row : ImportFormatRows()) {
    if (row.record_size != 0) continue;
    stream += (stream.size() > 1 ? ", `" : "`") + std::string(row.name) + "`";
  }
  EXPECT_NE(formats.find("The text logs of one format in one run " + stream + ") are one"),
            std::string::npos)
      << stream;
  // The table of formats: a row for each, in the table's order, and no other; a text log's
  // record is a line, a binary one's its size.
  std::vector<std::string> rows;
  std::istringstream table(document.substr(document.find("| `--format` |")));
  std::string table_line;
  std::getline(table, table_line);
  std::getline(table, table_line);  // the header and its rule
  while (std::getline(table, table_line) && !table_line.empty()) rows.push_back(table_line);
  ASSERT_EQ(rows.size(), ImportFormatRows().size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const ImportFormatRow& row = ImportFormatRows()[i];
    EXPECT_EQ(rows[i].rfind("| `" + std::string(row.name) + "` | ", 0), 0u) << rows[i];
    const std::string record =
        row.record_size == 0 ? " line | " : " | " + std::to_string(row.record_size) + " bytes | ";
    EXPECT_NE(rows[i].find(record), std::string::npos) << rows[i];
  }
  // A section for each format: a heading that names it.
  for (const ImportFormatRow& row : ImportFormatRows()) {
    bool named = false;
    std::istringstream lines(document);
    for (std::string line; std::getline(lines, line);) {
      named = named || (line.rfind("## ", 0) == 0 &&
                        line.find("`" + std::string(row.name) + "`") != std::string::npos);
    }
    EXPECT_TRUE(named) << "doc/import-formats.md has no section of " << row.name;
  }
}

}  // namespace
}  // namespace klov
