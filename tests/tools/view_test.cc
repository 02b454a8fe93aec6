#include "tools/view.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace klov {
namespace {

// Colour codes as a bulletin carries them, and the SGR sequences they become.
constexpr char kRed[] = "`04";
constexpr char kLightRed[] = "`0C";
constexpr char kCyan[] = "`03";
constexpr char kDefault[] = "`07";
constexpr char kYellowOnBlue[] = "`1E";
constexpr char kBlinkLightRedOnBlue[] = "`9C";
constexpr char kSgrRed[] = "\x1b[0;31;49m";
constexpr char kSgrLightRed[] = "\x1b[0;91;49m";
constexpr char kSgrCyan[] = "\x1b[0;36;49m";
constexpr char kSgrYellowOnBlue[] = "\x1b[0;93;44m";
constexpr char kSgrBlinkLightRedOnBlue[] = "\x1b[0;5;91;44m";
constexpr char kSgrReset[] = "\x1b[0m";
constexpr char kErase[] = "\b\b\b\b\b\b\x1b[K";

// Code page 437 bytes and their glyphs.
constexpr char kSmile[] = "\x01";
constexpr char kFullBlock[] = "\xdb";
constexpr char kEAcute[] = "\x82";
constexpr char kNoBreakSpace[] = "\xff";
constexpr char kCtrlZ[] = "\x1a";

std::string Plain(const std::string& bulletin) {
  std::string out;
  RenderPlain(bulletin, &out);
  return out;
}

std::string Ansi(const std::string& bulletin) {
  std::string out;
  EXPECT_TRUE(RenderAnsi(bulletin, nullptr, &out));
  return out;
}

// The rows of the page: what stands between the block's tags.
std::string HtmlRows(const std::string& bulletin) {
  std::string page;
  RenderHtml(bulletin, "b.bul", &page);
  const std::string open = "<pre class=\"klov\">";
  std::size_t begin = page.find(open);
  std::size_t end = page.find("</pre>");
  if (begin == std::string::npos || end == std::string::npos) return "no block: " + page;
  begin += open.size();
  return page.substr(begin, end - begin);
}

TEST(ViewPlainTest, LinesCodesAndGlyphs) {
  struct Case {
    std::string bulletin;
    std::string shown;
  };
  const Case cases[] = {
      {"", ""},
      {"a\r\nb\r\n", "a\nb\n"},
      {"a\rb\nc", "a\nb\nc\n"},  // lone CR and LF end lines; so does the end of the text
      {"\r\n\r\n", "\n\n"},
      {"a\r\nb" + std::string(kCtrlZ) + "c\r\nd\r\n", "a\nb\n"},  // Ctrl-Z ends the text
      {std::string(kRed) + "red" + kDefault, "red\n"},
      {std::string(kRed) + "\r\n", "\n"},  // a line of a code alone is an empty row
      // Not codes: shown as klov's console shows them.
      {"`4c `G1 ` x`4", "`4c `G1 ` x`4\n"},
      {"``0Aa", "`a\n"},
      {"a`\r\n0A", "a`\n0A\n"},  // a code does not reach across a line end
      {std::string(kSmile) + kFullBlock + '\0' + kNoBreakSpace + kEAcute + "\t",
       "\u263A\u2588 \u00A0\u00E9\u25CB\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plain(c.bulletin), c.shown) << c.bulletin;
}

TEST(ViewPlainTest, PauseCodeIsAMarker) {
  struct Case {
    std::string bulletin;
    std::string shown;
  };
  const Case cases[] = {
      {"end\r\n~SP\r\n", "end\n[more]\n"},
      {"end\r\n~SP", "end\n[more]\n"},
      {"a~SPb~SP", "a[more]b[more]\n"},
      {"~sp ~S ~", "~sp ~S ~\n"},  // only the exact code
      {"`04~SP", "[more]\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Plain(c.bulletin), c.shown) << c.bulletin;
}

TEST(ViewPlainTest, RowsAre80Columns) {
  const std::string x80(80, 'x');
  EXPECT_EQ(Plain(x80 + "\r\n"), x80 + "\n");  // a full row, no empty row after it
  EXPECT_EQ(Plain(x80 + "yz\r\nw"), x80 + "\nyz\nw\n");
  // Codes and pauses take no columns.
  EXPECT_EQ(Plain(std::string(kRed) + x80.substr(0, 40) + kCyan + x80.substr(0, 40) + "~SP"),
            x80 + "[more]\n");
}

TEST(ViewAnsiTest, ColourCodesAsSgr) {
  struct Case {
    std::string bulletin;
    std::string shown;
  };
  const Case cases[] = {
      {std::string(kRed) + "A", std::string(kSgrRed) + "A" + kSgrReset + "\n"},
      {std::string("A") + kDefault + "B", "AB\n"},  // the bulletin starts in the default
      {std::string(kRed) + "a" + kRed + "b" + kCyan + "c",
       std::string(kSgrRed) + "ab" + kSgrCyan + "c" + kSgrReset + "\n"},
      // The colour goes on across line ends until the next code.
      {std::string(kLightRed) + "a\r\nb\r\n" + kDefault + "c",
       std::string(kSgrLightRed) + "a\nb\n" + kSgrReset + "c\n"},
      // Sent with the next character, not at the code.
      {std::string(kYellowOnBlue) + "\r\n" + "x",
       std::string("\n") + kSgrYellowOnBlue + "x" + kSgrReset + "\n"},
      {std::string("a") + kRed, "a\n"},
      {std::string(kBlinkLightRedOnBlue) + "x",
       std::string(kSgrBlinkLightRedOnBlue) + "x" + kSgrReset + "\n"},
      // The defaults come back before the last line end.
      {std::string(kRed) + "a\r\n", std::string(kSgrRed) + "a" + kSgrReset + "\n"},
      {"`4cx ``0Ay", std::string("`4cx `") + "\x1b[0;92;49m" + "y" + kSgrReset + "\n"},
      // A bulletin's control bytes show as glyphs; none reaches the terminal.
      {"\x1b[2J\a", "\u2190[2J\u2022\n"},
      // The marker is shown in the default colours, then the colour comes back.
      {std::string(kRed) + "a~SPb",
       std::string(kSgrRed) + "a" + kSgrReset + "[more]" + kSgrRed + "b" + kSgrReset + "\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ansi(c.bulletin), c.shown) << c.bulletin;
}

// A pause hook that records what it was handed and answers as told.
std::vector<std::string> g_handed;
bool g_go_on = true;

bool FakePause(std::string* out) {
  g_handed.push_back(*out);
  out->clear();
  return g_go_on;
}

TEST(ViewPauseTest, WaitsAndErasesThePrompt) {
  g_handed.clear();
  g_go_on = true;
  std::string out;
  EXPECT_TRUE(RenderAnsi(std::string(kRed) + "a\r\n~SP\r\nb~SP", FakePause, &out));
  ASSERT_EQ(g_handed.size(), 2u);
  // Everything up to the prompt goes out before the wait.
  EXPECT_EQ(g_handed[0], std::string(kSgrRed) + "a\n" + kSgrReset + "[more]");
  EXPECT_EQ(g_handed[1], std::string(kErase) + "\n" + kSgrRed + "b" + kSgrReset + "[more]");
  EXPECT_EQ(out, std::string(kErase) + "\n");
}

TEST(ViewPauseTest, CtrlCEndsTheShowing) {
  g_handed.clear();
  g_go_on = false;
  std::string out;
  EXPECT_FALSE(RenderAnsi(std::string(kRed) + "a~SPb\r\n~SP\r\n", FakePause, &out));
  ASSERT_EQ(g_handed.size(), 1u);
  EXPECT_EQ(g_handed[0], std::string(kSgrRed) + "a" + kSgrReset + "[more]");
  EXPECT_EQ(out, std::string(kErase) + "\n");  // default colours, on a fresh line
}

TEST(ViewHtmlTest, EscapesEveryCharacter) {
  struct Case {
    std::string bulletin;
    std::string rows;
  };
  const Case cases[] = {
      {"a&b", "a&amp;b\n"},
      {"<script>", "&lt;script&gt;\n"},
      {"\"'", "&quot;&#39;\n"},
      {"`4c", "`4c\n"},
      {std::string(kSmile) + kFullBlock + kEAcute + kNoBreakSpace + '\0',
       "&#x263A;&#x2588;&#xE9;&#xA0; \n"},
      {"\x1b\x7f", "&#x2190;&#x2302;\n"},
      {"a~SP\r\n~SP\r\n", "a\n\n"},  // no pause on a page
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlRows(c.bulletin), c.rows) << c.bulletin;
}

TEST(ViewHtmlTest, PageIsAscii) {
  std::string bulletin;
  for (int byte = 0; byte < 256; ++byte) bulletin.push_back(static_cast<char>(byte));
  std::string page;
  RenderHtml(bulletin, "all.bul", &page);
  for (char c : page) ASSERT_LT(static_cast<uint8_t>(c), 0x80) << page;
  EXPECT_EQ(page.find("<script"), std::string::npos);
}

TEST(ViewHtmlTest, AttributeRunsAsSpans) {
  struct Case {
    std::string bulletin;
    std::string rows;
  };
  const Case cases[] = {
      {std::string(kRed) + "a" + kCyan + "b",
       "<span class=\"f4\">a</span><span class=\"f3\">b</span>\n"},
      {std::string(kRed) + "a" + kDefault + "b", "<span class=\"f4\">a</span>b\n"},
      {std::string(kRed) + "a" + kRed + "b", "<span class=\"f4\">ab</span>\n"},
      {"`9Ex", "<span class=\"f14 b1 blink\">x</span>\n"},
      {"`87x", "<span class=\"f7 blink\">x</span>\n"},
      {"`70x", "<span class=\"f0 b7\">x</span>\n"},
      {"`0Fx", "<span class=\"f15\">x</span>\n"},
      // Blanks keep their background.
      {"`20   ", "<span class=\"f0 b2\">   </span>\n"},
      // Each row closes its span; the colour goes on in the next row.
      {std::string(kRed) + "a\r\nb", "<span class=\"f4\">a</span>\n<span class=\"f4\">b</span>\n"},
      {std::string(kRed) + std::string(81, 'x'),
       "<span class=\"f4\">" + std::string(80, 'x') + "</span>\n<span class=\"f4\">x</span>\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(HtmlRows(c.bulletin), c.rows) << c.bulletin;
}

// The value of a property in the page's rule for a class, as a browser would look it up.
std::string RuleValue(const std::string& page, const std::string& name, const std::string& key) {
  const std::size_t rule = page.find("." + name + "{");
  if (rule == std::string::npos) return "no rule ." + name;
  const std::size_t end = page.find('}', rule);
  const std::size_t at = page.find(key, rule);
  if (at == std::string::npos || at > end) return "no " + key + " in ." + name;
  const std::size_t value = at + key.size();
  return page.substr(value, page.find_first_of(";}", value) - value);
}

// The colour and background that the page shows its first character in: the page's own,
// or those of the classes of the span around the character.
std::pair<std::string, std::string> ShownColours(const std::string& page) {
  std::string colour = RuleValue(page, "klov", "color:");
  std::string background = RuleValue(page, "klov", "background:");
  const std::string open = "<pre class=\"klov\"><span class=\"";
  const std::size_t span = page.find(open);
  if (span == std::string::npos) return {colour, background};
  const std::size_t first = span + open.size();
  std::string classes = page.substr(first, page.find('"', first) - first) + " ";
  for (std::size_t start = 0, blank; (blank = classes.find(' ', start)) != std::string::npos;
       start = blank + 1) {
    const std::string name = classes.substr(start, blank - start);
    if (name[0] == 'f') colour = RuleValue(page, name, "color:");
    if (name[0] == 'b' && name != "blink") background = RuleValue(page, name, "background-color:");
  }
  return {colour, background};
}

// Every colour and background of the PC palette reaches the page as the caller's screen
// would show it.
TEST(ViewHtmlTest, ColoursAreThoseOfThePcPalette) {
  const struct {
    const char* bulletin;
    const char* colour;
    const char* background;
  } cases[] = {
      {"x", "#aaaaaa", "#000000"},    {"`00x", "#000000", "#000000"},
      {"`11x", "#0000aa", "#0000aa"}, {"`22x", "#00aa00", "#00aa00"},
      {"`33x", "#00aaaa", "#00aaaa"}, {"`44x", "#aa0000", "#aa0000"},
      {"`55x", "#aa00aa", "#aa00aa"}, {"`66x", "#aa5500", "#aa5500"},
      {"`77x", "#aaaaaa", "#aaaaaa"}, {"`08x", "#555555", "#000000"},
      {"`19x", "#5555ff", "#0000aa"}, {"`2Ax", "#55ff55", "#00aa00"},
      {"`3Bx", "#55ffff", "#00aaaa"}, {"`4Cx", "#ff5555", "#aa0000"},
      {"`5Dx", "#ff55ff", "#aa00aa"}, {"`6Ex", "#ffff55", "#aa5500"},
      {"`7Fx", "#ffffff", "#aaaaaa"}, {"`07x", "#aaaaaa", "#000000"},
      {"`9Cx", "#ff5555", "#0000aa"},  // blink keeps both colours
  };
  for (const auto& c : cases) {
    std::string page;
    RenderHtml(c.bulletin, "b.bul", &page);
    EXPECT_EQ(ShownColours(page), std::make_pair(std::string(c.colour), std::string(c.background)))
        << c.bulletin;
  }
  // A blinking character blinks.
  std::string page;
  RenderHtml("`9Cx", "b.bul", &page);
  EXPECT_NE(RuleValue(page, "blink", "animation:"), "no animation: in .blink");
  EXPECT_NE(page.find("@keyframes klov-blink{"), std::string::npos);
}

TEST(ViewHtmlTest, TitleIsEscaped) {
  std::string page;
  RenderHtml("", "a<b>&\"c\x01.bul", &page);
  EXPECT_NE(page.find("<title>a&lt;b&gt;&amp;&quot;c?.bul</title>"), std::string::npos) << page;
}

TEST(ViewArgumentsTest, Accepted) {
  struct Case {
    std::vector<std::string> args;
    ViewAction action;
    bool html;
    const char* path;
  };
  const Case cases[] = {
      {{"b.bul"}, ViewAction::kShow, false, "b.bul"},
      {{"--html", "b.bul"}, ViewAction::kShow, true, "b.bul"},
      {{"b.bul", "--html"}, ViewAction::kShow, true, "b.bul"},
      {{"--", "--html"}, ViewAction::kShow, false, "--html"},
      {{"-"}, ViewAction::kShow, false, "-"},
      {{"--help"}, ViewAction::kHelp, false, ""},
      {{"-h", "x", "y"}, ViewAction::kHelp, false, ""},
      {{"--version", "--help"}, ViewAction::kVersion, false, ""},
  };
  for (const Case& c : cases) {
    ViewArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseViewArguments(c.args, &parsed, &error)) << c.args[0] << ": " << error;
    EXPECT_EQ(parsed.action, c.action) << c.args[0];
    EXPECT_EQ(parsed.html, c.html) << c.args[0];
    EXPECT_EQ(parsed.path, c.path) << c.args[0];
  }
}

TEST(ViewArgumentsTest, Rejected) {
  const std::vector<std::string> cases[] = {
      {}, {"--html"}, {"a.bul", "b.bul"}, {"--ansi", "b.bul"}, {"-x", "b.bul"},
  };
  for (const std::vector<std::string>& args : cases) {
    ViewArguments parsed;
    std::string error;
    EXPECT_FALSE(ParseViewArguments(args, &parsed, &error)) << args.size();
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace klov
