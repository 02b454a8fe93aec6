#include "view/view.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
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
  // The line end after the opening tag is the one a browser drops.
  const std::string open = "<pre class=\"klov\">\n";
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
  const std::string open = "<pre class=\"klov\">\n<span class=\"";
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

TEST(ViewHtmlTest, LeadingBlankRowsStay) {
  EXPECT_EQ(HtmlRows("\r\nx"), "\nx\n");
  EXPECT_EQ(HtmlRows("\r\n\r\n"), "\n\n");
  std::string page;
  RenderHtml("\r\nx", "b.bul", &page);
  EXPECT_NE(page.find("<pre class=\"klov\">\n\nx\n</pre>"), std::string::npos) << page;
}

TEST(ViewHtmlTest, TitleIsEscapedValidUtf8) {
  struct Case {
    std::string name;
    std::string title;
  };
  const Case cases[] = {
      {"a<b>&\"c\x01.bul", "a&lt;b&gt;&amp;&quot;c?.bul"},
      {"caf\xc3\xa9.bul", "caf\xc3\xa9.bul"},  // UTF-8 stays
      {"\xe2\x98\xba", "\xe2\x98\xba"},
      {"\xf0\x9f\x98\x80", "\xf0\x9f\x98\x80"},
      // Bytes of no UTF-8 sequence are read as code page 437, the bulletin's own.
      {"caf\x82.bul", "caf&#xE9;.bul"},
      {"\xc3(", "&#x251C;("},                              // a lead byte without its continuation
      {"\xc0\xaf", "&#x2514;&#xBB;"},                      // an overlong form
      {"\xed\xa0\x80", "&#x3C6;&#xE1;&#xC7;"},             // a surrogate
      {"\xf4\x90\x80\x80", "&#x2320;&#xC9;&#xC7;&#xC7;"},  // above U+10FFFF
      {"a\xc2\x9b"
       "b\x7f",
       "a?b?"},  // C1 and DEL controls
  };
  for (const Case& c : cases) {
    std::string page;
    RenderHtml("", c.name, &page);
    EXPECT_NE(page.find("<title>" + c.title + "</title>"), std::string::npos) << c.name;
  }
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

// Started without even a program name (argc 0), klov-view has no arguments: the usage
// error under its own name.
TEST(ViewArgumentsTest, NoProgramNameIsNoFile) {
  char* argv[] = {nullptr};
  ::testing::internal::CaptureStderr();
  const int code = ViewMain(0, argv);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "klov-view: no bulletin file given\nTry 'klov-view --help'.\n");
  EXPECT_EQ(code, kViewBadUsage);
}

TEST(ViewArgumentsTest, DialectsOutputsAndColours) {
  struct Case {
    std::vector<std::string> args;
    CodeDialect codes;
    CodeDialect pause_codes;
    bool ans;
    bool sauce;
    bool keep_pause;
    bool ice;
    ColourChoice colour;
  };
  using D = CodeDialect;
  using C = ColourChoice;
  const Case cases[] = {
      {{"b.bul"}, D::kTelegard, D::kTelegard, false, true, false, false, C::kAuto},
      {{"--codes", "pipe", "b.bul"}, D::kPipe, D::kPipe, false, true, false, false, C::kAuto},
      {{"--codes=synchronet", "b"},
       D::kSynchronet,
       D::kSynchronet,
       false,
       true,
       false,
       false,
       C::kAuto},
      {{"b", "--codes", "pcboard"}, D::kPcboard, D::kPcboard, false, true, false, false, C::kAuto},
      {{"--ans", "b"}, D::kTelegard, D::kTelegard, true, true, false, false, C::kAuto},
      {{"--ans", "--no-sauce", "--ice", "b"},
       D::kTelegard,
       D::kTelegard,
       true,
       false,
       false,
       true,
       C::kAuto},
      {{"--codes", "pipe", "--ans", "--keep-pause", "b"},
       D::kPipe,
       D::kPipe,
       true,
       true,
       true,
       false,
       C::kAuto},
      // The pause in another BBS's code.
      {{"--keep-pause=synchronet", "--ans", "b"},
       D::kTelegard,
       D::kSynchronet,
       true,
       true,
       true,
       false,
       C::kAuto},
      {{"--color", "b"}, D::kTelegard, D::kTelegard, false, true, false, false, C::kAlways},
      {{"--color=always", "b"}, D::kTelegard, D::kTelegard, false, true, false, false, C::kAlways},
      {{"--color=never", "b"}, D::kTelegard, D::kTelegard, false, true, false, false, C::kNever},
      {{"--color=never", "--colour=auto", "b"},
       D::kTelegard,
       D::kTelegard,
       false,
       true,
       false,
       false,
       C::kAuto},
  };
  for (const Case& c : cases) {
    ViewArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseViewArguments(c.args, &parsed, &error)) << c.args[0] << ": " << error;
    EXPECT_EQ(parsed.codes, c.codes) << c.args[0];
    EXPECT_EQ(parsed.pause_codes, c.pause_codes) << c.args[0];
    EXPECT_EQ(parsed.ans, c.ans) << c.args[0];
    EXPECT_EQ(parsed.sauce, c.sauce) << c.args[0];
    EXPECT_EQ(parsed.keep_pause, c.keep_pause) << c.args[0];
    EXPECT_EQ(parsed.ice, c.ice) << c.args[0];
    EXPECT_EQ(parsed.colour, c.colour) << c.args[0];
    EXPECT_EQ(parsed.path, c.args.back() == "pcboard" ? "b" : c.args.back()) << c.args[0];
  }
}

TEST(ViewArgumentsTest, BadDialectsAndColours) {
  const std::vector<std::string> cases[] = {
      {"--codes", "renegade", "b"},
      {"--codes=Pipe", "b"},
      {"b", "--codes"},
      {"--codes=", "b"},
      {"--color=sometimes", "b"},
      {"--keep-pause=ansi", "b"},
      {"--html", "--ans", "b"},
  };
  for (const std::vector<std::string>& args : cases) {
    ViewArguments parsed;
    std::string error;
    EXPECT_FALSE(ParseViewArguments(args, &parsed, &error)) << args[0] << " " << args[1];
    EXPECT_FALSE(error.empty());
  }
  // A bad argument's control bytes do not reach the terminal in the message.
  ViewArguments parsed;
  std::string error;
  EXPECT_FALSE(ParseViewArguments({"--\x1b]0;x\a", "b"}, &parsed, &error));
  EXPECT_EQ(error, "unknown option '--\\x1B]0;x\\x07'");
}

// The codes of every dialect: what each does to the attribute it meets.
TEST(ViewDialectTest, CodesTable) {
  struct Case {
    CodeDialect dialect;
    std::string text;
    uint8_t before;
    std::size_t length;  // 0: not a code, text
    bool pause;
    uint8_t after;
  };
  using D = CodeDialect;
  const Case cases[] = {
      // Telegard: the attribute byte, upper-case digits only (klov's own parser).
      {D::kTelegard, "`4C", 0x07, 3, false, 0x4C},
      {D::kTelegard, "`9Ex", 0x07, 3, false, 0x9E},
      {D::kTelegard, "`4c", 0x07, 0, false, 0x07},
      {D::kTelegard, "`G1", 0x07, 0, false, 0x07},
      {D::kTelegard, "`4", 0x07, 0, false, 0x07},
      {D::kTelegard, "~SP", 0x1E, 3, true, 0x1E},
      {D::kTelegard, "~sp", 0x07, 0, false, 0x07},
      {D::kTelegard, "|04", 0x07, 0, false, 0x07},
      // Pipe: |00-|15 the foreground, |16-|23 the background, in the DOS order.
      {D::kPipe, "|01", 0x07, 3, false, 0x01},
      {D::kPipe, "|04", 0x07, 3, false, 0x04},
      {D::kPipe, "|14", 0x07, 3, false, 0x0E},
      {D::kPipe, "|15", 0x47, 3, false, 0x4F},  // the background stays
      {D::kPipe, "|00", 0x1E, 3, false, 0x10},
      {D::kPipe, "|17", 0x07, 3, false, 0x17},
      {D::kPipe, "|20", 0x0E, 3, false, 0x4E},  // the foreground stays
      {D::kPipe, "|23", 0x8E, 3, false, 0x7E},  // without blink
      {D::kPipe, "|24", 0x0E, 3, false, 0x8E},  // |24-|31: with blink
      {D::kPipe, "|31", 0x0E, 3, false, 0xFE},
      {D::kPipe, "|32", 0x07, 0, false, 0x07},
      {D::kPipe, "|16", 0x4E, 3, false, 0x0E},
      {D::kPipe, "|99", 0x07, 0, false, 0x07},
      {D::kPipe, "|1", 0x07, 0, false, 0x07},
      {D::kPipe, "|1a", 0x07, 0, false, 0x07},
      {D::kPipe, "||04", 0x07, 0, false, 0x07},
      {D::kPipe, "|PA", 0x04, 3, true, 0x04},
      {D::kPipe, "|pa", 0x04, 3, true, 0x04},
      {D::kPipe, "|Pa", 0x04, 3, true, 0x04},
      {D::kPipe, "|PB", 0x04, 0, false, 0x04},
      {D::kPipe, "`4C", 0x07, 0, false, 0x07},
      // Synchronet: letters for the foreground colour, digits for the background in ANSI
      // order, H high intensity, I blink, N normal.
      {D::kSynchronet, "\x01K", 0x1F, 2, false, 0x18},  // high intensity and background stay
      {D::kSynchronet, "\x01R", 0x07, 2, false, 0x04},
      {D::kSynchronet, "\x01G", 0x07, 2, false, 0x02},
      {D::kSynchronet, "\x01Y", 0x07, 2, false, 0x06},
      {D::kSynchronet, "\x01y", 0x0F, 2, false, 0x0E},
      {D::kSynchronet,
       "\x01"
       "B",
       0x07, 2, false, 0x01},
      {D::kSynchronet, "\x01M", 0x07, 2, false, 0x05},
      {D::kSynchronet,
       "\x01"
       "C",
       0x07, 2, false, 0x03},
      {D::kSynchronet, "\x01W", 0x81, 2, false, 0x87},  // blink stays
      {D::kSynchronet,
       "\x01"
       "0",
       0x4E, 2, false, 0x0E},
      {D::kSynchronet,
       "\x01"
       "1",
       0x0E, 2, false, 0x4E},  // ANSI 1: red
      {D::kSynchronet,
       "\x01"
       "2",
       0x0E, 2, false, 0x2E},
      {D::kSynchronet,
       "\x01"
       "3",
       0x0E, 2, false, 0x6E},  // brown
      {D::kSynchronet,
       "\x01"
       "4",
       0x0E, 2, false, 0x1E},  // blue
      {D::kSynchronet,
       "\x01"
       "5",
       0x0E, 2, false, 0x5E},
      {D::kSynchronet,
       "\x01"
       "6",
       0x0E, 2, false, 0x3E},  // cyan
      {D::kSynchronet,
       "\x01"
       "7",
       0x8E, 2, false, 0xFE},
      {D::kSynchronet, "\x01H", 0x14, 2, false, 0x1C},
      {D::kSynchronet, "\x01h", 0x14, 2, false, 0x1C},
      {D::kSynchronet, "\x01I", 0x14, 2, false, 0x94},
      {D::kSynchronet, "\x01N", 0x9C, 2, false, 0x07},
      {D::kSynchronet, "\x01P", 0x1C, 2, true, 0x1C},
      {D::kSynchronet, "\x01p", 0x1C, 2, true, 0x1C},
      // Any other byte is dropped with the Ctrl-A; a line end is not.
      {D::kSynchronet, "\x01Z", 0x1C, 2, false, 0x1C},
      {D::kSynchronet,
       "\x01"
       "8",
       0x1C, 2, false, 0x1C},
      {D::kSynchronet, "\x01\x01R", 0x1C, 2, false, 0x1C},
      {D::kSynchronet, "\x01\r\n", 0x1C, 1, false, 0x1C},
      {D::kSynchronet, "\x01", 0x1C, 1, false, 0x1C},
      {D::kSynchronet, "R", 0x07, 0, false, 0x07},
      // PCBoard: the attribute byte, background first, either case.
      {D::kPcboard, "@X1E", 0x07, 4, false, 0x1E},
      {D::kPcboard, "@x1e", 0x07, 4, false, 0x1E},
      {D::kPcboard, "@X8F", 0x07, 4, false, 0x8F},
      {D::kPcboard, "@X07", 0x4F, 4, false, 0x07},
      {D::kPcboard, "@X1G", 0x07, 0, false, 0x07},
      {D::kPcboard, "@X1", 0x07, 0, false, 0x07},
      {D::kPcboard, "@Y1E", 0x07, 0, false, 0x07},
      {D::kPcboard, "@PAUSE@", 0x1E, 7, true, 0x1E},
      {D::kPcboard, "@pause@", 0x1E, 7, true, 0x1E},
      {D::kPcboard, "@MORE@", 0x1E, 6, true, 0x1E},
      {D::kPcboard, "@More@", 0x1E, 6, true, 0x1E},
      {D::kPcboard, "@PAUSE", 0x1E, 0, false, 0x1E},
  };
  for (const Case& c : cases) {
    CodeEffect effect = ReadCode(c.dialect, c.text, c.before);
    EXPECT_EQ(effect.length, c.length) << c.text;
    if (c.length == 0) continue;
    EXPECT_EQ(effect.pause, c.pause) << c.text;
    EXPECT_EQ(effect.attribute, c.after) << c.text;
  }
}

TEST(ViewDialectTest, Names) {
  const std::pair<const char*, CodeDialect> names[] = {
      {"telegard", CodeDialect::kTelegard},
      {"pipe", CodeDialect::kPipe},
      {"synchronet", CodeDialect::kSynchronet},
      {"pcboard", CodeDialect::kPcboard},
  };
  for (const auto& [name, dialect] : names) {
    CodeDialect parsed = CodeDialect::kTelegard;
    EXPECT_TRUE(ParseCodeDialect(name, &parsed)) << name;
    EXPECT_EQ(parsed, dialect) << name;
    // Its own pause code is read back as a pause.
    CodeEffect effect = ReadCode(dialect, PauseCodeOf(dialect), 0x07);
    EXPECT_TRUE(effect.pause) << name;
    EXPECT_EQ(effect.length, PauseCodeOf(dialect).size()) << name;
  }
  CodeDialect parsed;
  EXPECT_FALSE(ParseCodeDialect("renegade", &parsed));
  EXPECT_FALSE(ParseCodeDialect("", &parsed));
}

std::string Render(ViewFormat format, CodeDialect codes, const std::string& bulletin,
                   std::size_t piece = 0) {
  RenderOptions options;
  options.format = format;
  options.codes = codes;
  options.title = "b.bul";
  std::string out;
  EXPECT_TRUE(RenderText(options, bulletin, &out, piece));
  return out;
}

// Every dialect through the same cells: the plain text (codes gone, malformed codes kept
// as text, pauses as markers) and the spans of the page (the colours, carried across
// lines).
TEST(ViewDialectTest, RenderedThroughTheSameCells) {
  struct Case {
    CodeDialect dialect;
    std::string bulletin;
    std::string plain;
    std::string html_rows;
  };
  using D = CodeDialect;
  const std::string red = "<span class=\"f4\">";
  const std::string yellow_on_blue = "<span class=\"f14 b1\">";
  const std::string end = "</span>";
  const Case cases[] = {
      {D::kPipe, "|04a\r\nb|07c", "a\nbc\n", red + "a" + end + "\n" + red + "b" + end + "c\n"},
      {D::kPipe, "|14|17x", "x\n", yellow_on_blue + "x" + end + "\n"},
      {D::kPipe, "|32 |1 |x ||04y", "|32 |1 |x |y\n", "|32 |1 |x |" + red + "y" + end + "\n"},
      {D::kPipe, "a|PAb|pa", "a[more]b[more]\n", "ab\n"},
      {D::kPipe, "`04x", "`04x\n", "`04x\n"},
      {D::kPipe, "a|\r\n04", "a|\n04\n", "a|\n04\n"},  // no code across a line end
      {D::kSynchronet, "\x01R\x01Ha\r\nb\x01Nc", "a\nbc\n",
       "<span class=\"f12\">a" + end + "\n<span class=\"f12\">b" + end + "c\n"},
      {D::kSynchronet,
       "\x01Y\x01H\x01"
       "4x",
       "x\n", yellow_on_blue + "x" + end + "\n"},
      {D::kSynchronet,
       "a\x01Xb\x01\x01"
       "c\x01",
       "abc\n", "abc\n"},
      {D::kSynchronet, "a\x01Zb\r\nc", "a\n", "a\n"},  // Ctrl-A Z ends the text
      {D::kSynchronet, "a\x01\r\nb", "a\nb\n", "a\nb\n"},
      {D::kSynchronet, "a\x01Pb", "a[more]b\n", "ab\n"},
      {D::kPcboard, "@X04a\r\nb@X07c", "a\nbc\n", red + "a" + end + "\n" + red + "b" + end + "c\n"},
      {D::kPcboard, "@x1ex@X1", "x@X1\n", yellow_on_blue + "x@X1" + end + "\n"},
      {D::kPcboard, "a@PAUSE@b@more@c", "a[more]b[more]c\n", "abc\n"},
      {D::kPcboard, "@@X04x", "@x\n", "@" + red + "x" + end + "\n"},
      {D::kTelegard, "|04x\x01R", "|04x\u263AR\n", "|04x&#x263A;R\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(ViewFormat::kPlain, c.dialect, c.bulletin), c.plain) << c.bulletin;
    std::string page = Render(ViewFormat::kHtml, c.dialect, c.bulletin);
    std::string open = "<pre class=\"klov\">\n";
    std::size_t begin = page.find(open) + open.size();
    EXPECT_EQ(page.substr(begin, page.find("</pre>") - begin), c.html_rows) << c.bulletin;
  }
}

// The top bit of the attribute: blink, or with iCE colours a high-intensity background.
TEST(ViewDialectTest, BlinkOrBrightBackground) {
  struct Case {
    bool ice;
    ViewFormat format;
    std::string shown;
  };
  const std::string bulletin = "`9Ex";  // yellow on blue, top bit set
  const Case cases[] = {
      {false, ViewFormat::kTerminal, "\x1b[0;5;93;44mx\x1b[0m\n"},
      {true, ViewFormat::kTerminal, "\x1b[0;93;104mx\x1b[0m\n"},
      {false, ViewFormat::kAns, "\x1b[0;1;5;33;44mx\x1b[0m\r\n"},
      {true, ViewFormat::kAns, "\x1b[0;1;5;33;44mx\x1b[0m\r\n"},
  };
  for (const Case& c : cases) {
    RenderOptions options;
    options.format = c.format;
    options.ice = c.ice;
    options.sauce = false;
    std::string out;
    ASSERT_TRUE(RenderText(options, bulletin, &out));
    EXPECT_EQ(out, c.shown) << c.ice;
  }
  RenderOptions options;
  options.format = ViewFormat::kHtml;
  for (bool ice : {false, true}) {
    options.ice = ice;
    std::string page;
    ASSERT_TRUE(RenderText(options, "`9Ex`80y", &page));
    std::string spans =
        ice ? "<span class=\"f14 b9\">x</span><span class=\"f0 b8\">y</span>"
            : "<span class=\"f14 b1 blink\">x</span><span class=\"f0 blink\">y</span>";
    EXPECT_NE(page.find(spans), std::string::npos) << page;
  }
  std::string page = Render(ViewFormat::kHtml, CodeDialect::kTelegard, "");
  EXPECT_NE(page.find(".b9{background-color:#5555ff}"), std::string::npos);
  EXPECT_NE(page.find(".b15{background-color:#ffffff}"), std::string::npos);
  // The SAUCE flag says which: set only where iCE colours are used.
  for (const auto& [ice, text, flag] : {std::tuple<bool, const char*, char>{true, "`9Ex", 1},
                                        {true, "`1Ex", 0},
                                        {false, "`9Ex", 0}}) {
    options.format = ViewFormat::kAns;
    options.ice = ice;
    options.sauce = true;
    std::string ans;
    ASSERT_TRUE(RenderText(options, text, &ans));
    ASSERT_GE(ans.size(), 128u);
    EXPECT_EQ(ans[ans.size() - 128 + 105], flag) << text << " " << ice;
  }
}

// The stream: any cut of the input into pieces gives the same output.
TEST(ViewStreamTest, PiecesDoNotMatter) {
  const std::pair<CodeDialect, std::string> inputs[] = {
      {CodeDialect::kTelegard,
       "`0BLast `1Ecallers\r\n`04" + std::string(85, 'x') + "~SP\r\na`\r\n0A\rb\n\r\n`9Cz~SP"},
      {CodeDialect::kPipe, "|04red|17|PA\r\n|2|32|1\r\n|pa|14end"},
      {CodeDialect::kSynchronet,
       "\x01R\x01H\x01"
       "4a\x01\r\n\x01P\x01Zb\x01N\x01"},
      {CodeDialect::kPcboard, "@X1Ea@PAUSE@\r\n@MORE@@X4\r\n@x0cb@"},
  };
  const ViewFormat formats[] = {ViewFormat::kPlain, ViewFormat::kTerminal, ViewFormat::kHtml,
                                ViewFormat::kAns};
  for (const auto& [dialect, bulletin] : inputs) {
    for (ViewFormat format : formats) {
      std::string whole = Render(format, dialect, bulletin);
      for (std::size_t piece = 1; piece <= 10; ++piece) {
        EXPECT_EQ(Render(format, dialect, bulletin, piece), whole)
            << bulletin << " in pieces of " << piece;
      }
    }
  }
}

// Random bulletins made of the bytes that codes are built from: whatever the input, the
// output is the same in any pieces, the page is pure ASCII, and the ANSI file holds no
// byte a terminal acts on but its CR LF line ends and SGR sequences.
TEST(ViewStreamTest, RandomBulletinsKeepTheOutputsSound) {
  const std::string alphabet = std::string("`|@~\x01\r\n\x1b\x1a\t\0", 11) +
                               "0123456789ABCDEFabcdefXxSPApauseMORE@RGBKHINhin\xdb\xff";
  uint32_t seed = 12345;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  const CodeDialect dialects[] = {CodeDialect::kTelegard, CodeDialect::kPipe,
                                  CodeDialect::kSynchronet, CodeDialect::kPcboard};
  const ViewFormat formats[] = {ViewFormat::kPlain, ViewFormat::kTerminal, ViewFormat::kHtml,
                                ViewFormat::kAns};
  for (int round = 0; round < 300; ++round) {
    std::string bulletin;
    std::size_t length = next() % 300;
    for (std::size_t i = 0; i < length; ++i) bulletin.push_back(alphabet[next() % alphabet.size()]);
    std::size_t piece = 1 + next() % 12;
    for (CodeDialect dialect : dialects) {
      for (ViewFormat format : formats) {
        RenderOptions options;
        options.format = format;
        options.codes = dialect;
        options.ice = (round & 1) != 0;
        options.sauce = false;
        std::string whole;
        std::string pieces;
        ASSERT_TRUE(RenderText(options, bulletin, &whole)) << bulletin;
        ASSERT_TRUE(RenderText(options, bulletin, &pieces, piece)) << bulletin;
        ASSERT_EQ(pieces, whole) << bulletin << " in pieces of " << piece;
        if (format == ViewFormat::kHtml) {
          for (char c : whole) ASSERT_LT(static_cast<uint8_t>(c), 0x80) << bulletin;
        }
        if (format != ViewFormat::kAns) continue;
        for (std::size_t i = 0; i < whole.size(); ++i) {
          uint8_t byte = static_cast<uint8_t>(whole[i]);
          if (byte == '\r') {
            ASSERT_EQ(whole[i + 1], '\n') << bulletin;
            ++i;
          } else if (byte == 0x1B) {
            std::size_t end = whole.find('m', i);
            ASSERT_NE(end, std::string::npos) << bulletin;
            ASSERT_EQ(whole.compare(i, 2, "\x1b["), 0) << bulletin;
            for (std::size_t k = i + 2; k < end; ++k) {
              ASSERT_TRUE(whole[k] == ';' || (whole[k] >= '0' && whole[k] <= '9')) << bulletin;
            }
            i = end;
          } else {
            ASSERT_FALSE(byte == 0 || (byte >= 0x07 && byte <= 0x0D) || byte == 0x1A) << bulletin;
          }
        }
        // The colours are reset at the end, before the last line end or after the last row.
        auto ends_with = [&](const std::string& tail) {
          return whole.size() >= tail.size() &&
                 whole.compare(whole.size() - tail.size(), tail.size(), tail) == 0;
        };
        ASSERT_TRUE(ends_with("\x1b[0m") || ends_with("\x1b[0m\r\n")) << bulletin;
      }
    }
  }
}

// Sources that count what is written and when, for the stream's bounds.
struct CountingSink {
  std::string written;
  std::vector<std::size_t> pieces;
};

bool Collect(void* context, std::string_view bytes) {
  CountingSink* sink = static_cast<CountingSink*>(context);
  sink->written.append(bytes);
  sink->pieces.push_back(bytes.size());
  return true;
}

struct EndlessSource {
  char byte;
  std::size_t given = 0;
  std::size_t limit;  // -1 after this many
};

long ReadEndless(void* context, char* buffer, std::size_t count) {
  EndlessSource* source = static_cast<EndlessSource*>(context);
  if (source->given >= source->limit) return -1;
  std::memset(buffer, source->byte, count);
  source->given += count;
  return static_cast<long>(count);
}

TEST(ViewStreamTest, OverLongLineEndsTheReadingBeforeItIsWritten) {
  const std::string fits(kMaxViewLineBytes, 'x');
  std::string out;
  RenderOptions options;
  EXPECT_TRUE(RenderText(options, "first\r\n" + fits + "\r\nlast", &out));
  EXPECT_EQ(out.size(), 6 + kMaxViewLineBytes + (kMaxViewLineBytes / 80 + 1) + 5);
  // One byte more, codes counted: the lines before are written, nothing of that line.
  for (const std::string& line : {fits + "x", "`04" + fits.substr(2)}) {
    for (ViewFormat format : {ViewFormat::kPlain, ViewFormat::kHtml, ViewFormat::kAns}) {
      options.format = format;
      std::string bulletin = "first\r\n" + line + "\r\nlast\r\n";
      struct Source {
        std::string_view rest;
      } source{bulletin};
      auto read = [](void* context, char* buffer, std::size_t count) -> long {
        auto* s = static_cast<Source*>(context);
        std::size_t n = std::min(count, s->rest.size());
        std::memcpy(buffer, s->rest.data(), n);
        s->rest.remove_prefix(n);
        return static_cast<long>(n);
      };
      CountingSink sink;
      long line_number = 0;
      EXPECT_EQ(RenderStream(options, read, &source, Collect, &sink, &line_number),
                RenderResult::kLineTooLong);
      EXPECT_EQ(line_number, 2);
      EXPECT_NE(sink.written.find("first"), std::string::npos);
      EXPECT_EQ(sink.written.find("xxx"), std::string::npos);
    }
  }
}

TEST(ViewStreamTest, EndlessInputEndsAtTheLimit) {
  // /dev/zero: one line without end, ended at the limit with nothing written.
  for (ViewFormat format : {ViewFormat::kPlain, ViewFormat::kHtml, ViewFormat::kAns}) {
    RenderOptions options;
    options.format = format;
    EndlessSource zero{'\0', 0, static_cast<std::size_t>(-1)};
    CountingSink sink;
    long line = 0;
    EXPECT_EQ(RenderStream(options, ReadEndless, &zero, Collect, &sink, &line),
              RenderResult::kLineTooLong);
    EXPECT_EQ(line, 1);
    EXPECT_TRUE(sink.written.empty());
    EXPECT_LE(zero.given, 2 * kMaxViewLineBytes);
  }
  // Endless lines: written line by line as they come, until the source fails.
  EndlessSource lines{'\n', 0, 10 * 1024 * 1024};
  CountingSink sink;
  long line = 0;
  EXPECT_EQ(RenderStream(RenderOptions(), ReadEndless, &lines, Collect, &sink, &line),
            RenderResult::kReadError);
  EXPECT_GT(sink.pieces.size(), 100u);
  for (std::size_t piece : sink.pieces) EXPECT_LE(piece, 128u * 1024) << piece;
  EXPECT_GT(line, 10 * 1024 * 1024 - 128);  // less the lines of the lookahead
}

TEST(ViewStreamTest, NothingWrittenBeforeTheFirstRead) {
  EndlessSource failing{'x', 0, 0};
  for (ViewFormat format : {ViewFormat::kPlain, ViewFormat::kHtml, ViewFormat::kAns}) {
    RenderOptions options;
    options.format = format;
    CountingSink sink;
    long line = 0;
    EXPECT_EQ(RenderStream(options, ReadEndless, &failing, Collect, &sink, &line),
              RenderResult::kReadError);
    EXPECT_TRUE(sink.written.empty());
  }
}

std::string Ans(const std::string& bulletin, bool sauce = false,
                CodeDialect codes = CodeDialect::kTelegard, bool keep_pause = false,
                CodeDialect pause_codes = CodeDialect::kTelegard) {
  RenderOptions options;
  options.format = ViewFormat::kAns;
  options.codes = codes;
  options.sauce = sauce;
  options.keep_pause = keep_pause;
  options.pause_codes = pause_codes;
  options.title = "CALLS.MSG";
  std::string out;
  EXPECT_TRUE(RenderText(options, bulletin, &out));
  return out;
}

// The shortest ANSI.SYS sequence for each change; 1 and 5 end only with a reset.
TEST(ViewAnsTest, ShortestSgrForEachChange) {
  struct Case {
    std::string bulletin;
    std::string ans;
  };
  const Case cases[] = {
      {"", "\x1b[0m"},
      {"a", "\x1b[0ma\x1b[0m\r\n"},  // from a known state, back to it before the last line end
      {"`07a", "\x1b[0ma\x1b[0m\r\n"},
      {"`04a", "\x1b[0;31ma\x1b[0m\r\n"},
      {"`0Ca", "\x1b[0;1;31ma\x1b[0m\r\n"},
      {"`1Ea", "\x1b[0;1;33;44ma\x1b[0m\r\n"},
      {"`9Ea", "\x1b[0;1;5;33;44ma\x1b[0m\r\n"},
      {"`70a", "\x1b[0;30;47ma\x1b[0m\r\n"},
      // Changes that add: only what changes.
      {"`04a`02b", "\x1b[0;31ma\x1b[32mb\x1b[0m\r\n"},
      {"`04a`0Cb", "\x1b[0;31ma\x1b[1mb\x1b[0m\r\n"},
      {"`04a`14b", "\x1b[0;31ma\x1b[44mb\x1b[0m\r\n"},
      {"`04a`84b", "\x1b[0;31ma\x1b[5mb\x1b[0m\r\n"},
      {"`04a`1Cb", "\x1b[0;31ma\x1b[1;44mb\x1b[0m\r\n"},
      // Changes that take away bold or blink: from a reset.
      {"`0Ca`04b", "\x1b[0;1;31ma\x1b[0;31mb\x1b[0m\r\n"},
      {"`84a`04b", "\x1b[0;5;31ma\x1b[0;31mb\x1b[0m\r\n"},
      {"`1Ca`07b", "\x1b[0;1;31;44ma\x1b[0mb\x1b[0m\r\n"},
      // Where a reset is shorter than the changes.
      {"`14a`07b", "\x1b[0;31;44ma\x1b[0mb\x1b[0m\r\n"},
      {"`14a`04b", "\x1b[0;31;44ma\x1b[40mb\x1b[0m\r\n"},
      // The same attribute again sends nothing; the colour goes on across line ends.
      {"`04a`04b\r\nc", "\x1b[0;31mab\r\nc\x1b[0m\r\n"},
      {"`04a\r\n", "\x1b[0;31ma\x1b[0m\r\n"},
      {"`04a\r\n\r\n", "\x1b[0;31ma\r\n\x1b[0m\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ans(c.bulletin), c.ans) << c.bulletin;
}

TEST(ViewAnsTest, BytesRowsAndPauses) {
  struct Case {
    std::string bulletin;
    std::string ans;
  };
  const std::string x80(80, 'x');
  const Case cases[] = {
      // Code page 437 as it is, CR LF whatever the line ends were.
      {"\xdb\xb0\x82\x01\x7f\xff\r\nb\rc\nd",
       "\x1b[0m\xdb\xb0\x82\x01\x7f\xff\r\nb\r\nc\r\nd\x1b[0m\r\n"},
      // The bytes a terminal acts on are blanks.
      {std::string("a\x1b[2J\a\b\t\f") + '\0' + "b", "\x1b[0ma [2J     b\x1b[0m\r\n"},
      // A full row ends by the wrap, not by CR LF.
      {x80 + "\r\nb", "\x1b[0m" + x80 + "b\x1b[0m\r\n"},
      {x80 + "yz\r\n", "\x1b[0m" + x80 + "yz\x1b[0m\r\n"},
      {x80, "\x1b[0m" + x80 + "\x1b[0m"},
      {x80 + "\r\n\r\nb", "\x1b[0m" + x80 + "\r\nb\x1b[0m\r\n"},
      // Pauses are left out; Ctrl-Z ends the text.
      {"a~SPb\r\n~SP\r\n", "\x1b[0mab\r\n\x1b[0m\r\n"},
      {"a\x1a`04b", "\x1b[0ma\x1b[0m\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(Ans(c.bulletin), c.ans) << c.bulletin;
  // Kept in the dialect's own code, or another's; the colours are set again after it, as the
  // BBS's prompt has colours of its own.
  EXPECT_EQ(Ans("a~SPb"), "\x1b[0mab\x1b[0m\r\n");
  EXPECT_EQ(Ans("a~SPb", false, CodeDialect::kTelegard, true, CodeDialect::kTelegard),
            "\x1b[0ma~SP\x1b[0mb\x1b[0m\r\n");
  EXPECT_EQ(Ans("a@MORE@b", false, CodeDialect::kPcboard, true, CodeDialect::kPcboard),
            "\x1b[0ma@PAUSE@\x1b[0mb\x1b[0m\r\n");
  EXPECT_EQ(Ans("a|PAb", false, CodeDialect::kPipe, true, CodeDialect::kSynchronet),
            "\x1b[0ma\x01P\x1b[0mb\x1b[0m\r\n");
}

TEST(ViewAnsTest, SauceRecordLayout) {
  const std::string text = "`1Ehello\r\nworld\r\n";
  std::string ans = Ans(text, true);
  std::string body = Ans(text, false);
  ASSERT_EQ(ans.size(), body.size() + 1 + 128);
  EXPECT_EQ(ans.substr(0, body.size()), body);
  EXPECT_EQ(ans[body.size()], '\x1a');  // the EOF byte before the record
  std::string sauce = ans.substr(body.size() + 1);
  EXPECT_EQ(sauce, SauceRecord("CALLS.MSG", "", body.size(), 2, false));
  auto field = [&](std::size_t offset, std::size_t length) { return sauce.substr(offset, length); };
  auto word = [&](std::size_t offset) {
    return static_cast<uint8_t>(sauce[offset]) | static_cast<uint8_t>(sauce[offset + 1]) << 8;
  };
  EXPECT_EQ(field(0, 5), "SAUCE");
  EXPECT_EQ(field(5, 2), "00");
  EXPECT_EQ(field(7, 35), "CALLS.MSG" + std::string(26, ' '));          // title
  EXPECT_EQ(field(42, 20), std::string(20, ' '));                       // author
  EXPECT_EQ(field(62, 20), std::string(20, ' '));                       // group
  EXPECT_EQ(field(82, 8), std::string(8, ' '));                         // date
  EXPECT_EQ(word(90) | word(92) << 16, static_cast<int>(body.size()));  // file size
  EXPECT_EQ(sauce[94], 1);                                              // DataType: Character
  EXPECT_EQ(sauce[95], 1);                                              // FileType: ANSi
  EXPECT_EQ(word(96), 80);                                              // width
  EXPECT_EQ(word(98), 2);                                               // rows
  EXPECT_EQ(word(100), 0);
  EXPECT_EQ(word(102), 0);
  EXPECT_EQ(sauce[104], 0);  // no comment block
  EXPECT_EQ(sauce[105], 0);  // TFlags: blink
  EXPECT_EQ(field(106, 22), std::string(22, '\0'));
  // Rows: each wrapped row counts; the title keeps printable ASCII only, 35 at most.
  EXPECT_EQ(SauceRecord("x", "", 0, 0, false).size(), 128u);
  std::string rows = Ans(std::string(170, 'x') + "\r\n\r\n", true);
  EXPECT_EQ(rows[rows.size() - 128 + 98], 4);
  std::string named = SauceRecord("caf\x82\x1b" + std::string(40, 'n'), "", 0, 70000, true);
  EXPECT_EQ(named.substr(7, 35), "caf??" + std::string(30, 'n'));
  EXPECT_EQ(static_cast<uint8_t>(named[98]), 0xFF);  // rows beyond the field: its top
  EXPECT_EQ(static_cast<uint8_t>(named[99]), 0xFF);
  EXPECT_EQ(named[105], 1);
}

// The date field holds the day the file is made as CCYYMMDD, or blanks where it is unknown.
TEST(ViewAnsTest, SauceDate) {
  const struct {
    int64_t year;
    int month;
    int day;
    std::string date;
  } days[] = {
      {2026, 12, 24, "20261224"},
      {1994, 2, 1, "19940201"},
      {999, 1, 2, "09990102"},
      {9999, 12, 31, "99991231"},
      {0, 1, 1, ""},
      {10000, 1, 1, ""},
      {2026, 0, 1, ""},
      {2026, 13, 1, ""},
      {2026, 1, 0, ""},
  };
  for (const auto& d : days) {
    SCOPED_TRACE(d.date);
    EXPECT_EQ(SauceDate(d.year, d.month, d.day), d.date);
  }
  EXPECT_EQ(SauceRecord("x", "20261224", 0, 0, false).substr(82, 8), "20261224");
  for (std::string_view bad : {"", "2026122", "202612245", "2026122x", "        "}) {
    SCOPED_TRACE(std::string(bad));
    std::string record = SauceRecord("x", bad, 0, 0, false);
    EXPECT_EQ(record.size(), 128u);
    EXPECT_EQ(record.substr(82, 8), std::string(8, ' '));
    EXPECT_EQ(record.substr(90, 4), std::string(4, '\0'));  // the fields after it stay put
  }
  RenderOptions options;
  options.format = ViewFormat::kAns;
  options.sauce_date = "19940201";
  std::string ans;
  ASSERT_TRUE(RenderText(options, "x\r\n", &ans));
  EXPECT_EQ(ans.substr(ans.size() - 128 + 82, 8), "19940201");
}

}  // namespace
}  // namespace klov

namespace klov {
namespace {

using D = CodeDialect;
using A = CodeAction;

constexpr D kAllDialects[] = {D::kTelegard, D::kPipe, D::kSynchronet, D::kPcboard,
                              D::kWildcat,  D::kWwiv, D::kMystic};

// Each dialect's published list: every kind of code, what it does.
TEST(ViewDialectTest, PublishedLists) {
  struct Case {
    D dialect;
    std::string text;
    uint8_t before;
    std::size_t length;  // 0: text
    A action;
    uint8_t after;
    uint8_t value;
  };
  const Case cases[] = {
      // PCBoard: @X00 saves and @XFF recalls; the macros act or stand for a value.
      {D::kPcboard, "@X00", 0x1E, 4, A::kSave, 0x1E, 0},
      {D::kPcboard, "@XFF", 0x1E, 4, A::kRestore, 0x1E, 0},
      {D::kPcboard, "@CLS@", 0x1E, 5, A::kClearScreen, 0x1E, 0},
      {D::kPcboard, "@clreol@", 0x1E, 8, A::kClearToEnd, 0x1E, 0},
      {D::kPcboard, "@WAIT@", 0x1E, 6, A::kPause, 0x1E, 0},
      {D::kPcboard, "@HANGUP@", 0x1E, 8, A::kEndOfText, 0x1E, 0},
      {D::kPcboard, "@DELAY:10@", 0x1E, 10, A::kAttribute, 0x1E, 0},
      {D::kPcboard, "@POS:40@", 0x1E, 8, A::kColumn, 0x1E, 40},
      {D::kPcboard, "@BEEP@", 0x1E, 6, A::kAttribute, 0x1E, 0},
      {D::kPcboard, "@USER@", 0x1E, 6, A::kPlaceholder, 0x1E, 0},
      {D::kPcboard, "@USER:20C@", 0x1E, 10, A::kPlaceholder, 0x1E, 0},
      {D::kPcboard, "@NOSUCH@", 0x1E, 0, A::kAttribute, 0x1E, 0},
      {D::kPcboard, "@ home @", 0x1E, 0, A::kAttribute, 0x1E, 0},
      {D::kPcboard, "@POS:@", 0x1E, 0, A::kAttribute, 0x1E, 0},
      // Pipe: |24-|31 the background with blink.
      {D::kPipe, "|28", 0x0E, 3, A::kAttribute, 0xCE, 0},
      // Synchronet's whole list.
      {D::kSynchronet, "\x01L", 0x1E, 2, A::kClearScreen, 0x1E, 0},
      {D::kSynchronet, "\x01>", 0x1E, 2, A::kClearToEnd, 0x1E, 0},
      {D::kSynchronet, "\x01[", 0x1E, 2, A::kLineStart, 0x1E, 0},
      {D::kSynchronet, "\x01]", 0x1E, 2, A::kLineDown, 0x1E, 0},
      {D::kSynchronet, "\x01<", 0x1E, 2, A::kBack, 0x1E, 0},
      {D::kSynchronet, "\x01Z", 0x1E, 2, A::kEndOfText, 0x1E, 0},
      {D::kSynchronet, "\x01,", 0x1E, 2, A::kAttribute, 0x1E, 0},
      {D::kSynchronet, "\x01;", 0x1E, 2, A::kAttribute, 0x1E, 0},
      {D::kSynchronet, "\x01.", 0x1E, 2, A::kAttribute, 0x1E, 0},
      {D::kSynchronet, "\x01Q", 0x1E, 2, A::kAttribute, 0x1E, 0},
      {D::kSynchronet,
       "\x01"
       "A",
       0x1E, 2, A::kGlyph, 0x1E, 0x01},
      {D::kSynchronet, "\x01-", 0x1E, 2, A::kRestore, 0x07, 0},  // normal, nothing pushed
      {D::kSynchronet, "\x01-", 0x04, 2, A::kRestore, 0x04, 0},  // already normal enough
      {D::kSynchronet, "\x01_", 0x0C, 2, A::kAttribute, 0x0C, 0},
      {D::kSynchronet, "\x01_", 0x1C, 2, A::kAttribute, 0x07, 0},
      {D::kSynchronet, "\x01+", 0x1C, 2, A::kSave, 0x1C, 0},
      {D::kSynchronet,
       "\x01"
       "D",
       0x1C, 2, A::kPlaceholder, 0x1C, 0},
      {D::kSynchronet, "\x01T", 0x1C, 2, A::kPlaceholder, 0x1C, 0},
      {D::kSynchronet, "\x01\x85", 0x1C, 2, A::kRight, 0x1C, 6},
      {D::kSynchronet,
       "\x01"
       "E",
       0x14, 2, A::kAttribute, 0x94, 0},
      // Wildcat: @, background and foreground hex digits, @.
      {D::kWildcat, "@1F@", 0x07, 4, A::kAttribute, 0x1F, 0},
      {D::kWildcat, "@8e@", 0x07, 4, A::kAttribute, 0x8E, 0},
      {D::kWildcat, "@1F", 0x07, 0, A::kAttribute, 0x07, 0},
      {D::kWildcat, "@X1F", 0x07, 0, A::kAttribute, 0x07, 0},
      // WWIV: the heart and a digit, from its default colour table.
      {D::kWwiv,
       "\x03"
       "0",
       0x1E, 2, A::kAttribute, 0x07, 0},
      {D::kWwiv,
       "\x03"
       "4",
       0x07, 2, A::kAttribute, 0x1F, 0},
      {D::kWwiv,
       "\x03"
       "5",
       0x07, 2, A::kAttribute, 0x0A, 0},
      {D::kWwiv,
       "\x03"
       "9",
       0x07, 2, A::kAttribute, 0x03, 0},
      {D::kWwiv, "\x03x", 0x07, 0, A::kAttribute, 0x07, 0},
      // Mystic: pipe colours, its display codes, the value codes as placeholders.
      {D::kMystic, "|04", 0x17, 3, A::kAttribute, 0x14, 0},
      {D::kMystic, "|25", 0x07, 3, A::kAttribute, 0x97, 0},
      {D::kMystic, "|CL", 0x07, 3, A::kClearScreen, 0x07, 0},
      {D::kMystic, "|PA", 0x07, 3, A::kPause, 0x07, 0},
      {D::kMystic, "|CR", 0x07, 3, A::kLineEnd, 0x07, 0},
      {D::kMystic, "|UH", 0x07, 3, A::kPlaceholder, 0x07, 0},
      {D::kMystic, "|[X20", 0x07, 5, A::kColumn, 0x07, 20},
      {D::kMystic, "|pa", 0x07, 0, A::kAttribute, 0x07, 0},  // case-sensitive
      {D::kMystic, "|U", 0x07, 0, A::kAttribute, 0x07, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(DialectName(c.dialect));
    const CodeEffect effect = ReadCode(c.dialect, c.text, c.before);
    EXPECT_EQ(effect.length, c.length) << c.text;
    if (c.length == 0) continue;
    EXPECT_EQ(effect.action, c.action) << c.text;
    EXPECT_EQ(effect.attribute, c.after) << c.text;
    EXPECT_EQ(effect.value, c.value) << c.text;
  }
}

// The cursor and screen codes on the rows that the outputs show.
TEST(ViewWalkTest, CursorSaveAndClearCodes) {
  struct Case {
    D dialect;
    std::string bulletin;
    std::string plain;
  };
  const std::string rule = [] {
    std::string r;
    for (int i = 0; i < 80; ++i) r += "\u2500";
    return r;
  }();
  const Case cases[] = {
      {D::kSynchronet, "abc\x01[X", "Xbc\n"},         // back to the row's start
      {D::kSynchronet, "abc\x01<\x01<X", "aXc\n"},    // two columns back
      {D::kSynchronet, "abc\x01<\x01<\x01>", "a\n"},  // cleared from the cursor on
      {D::kSynchronet, "ab\x01]c", "ab\n  c\n"},      // a line feed keeps the column
      {D::kSynchronet, "a\x01/\x01/b", "a\nb\n"},     // a new line only where one is open
      {D::kSynchronet,
       "a\x01"
       "Ab",
       "a\u263Ab\n"},  // the literal Ctrl-A
      {D::kSynchronet, "a\x01Lb", "a\n" + rule + "\nb\n"},
      {D::kSynchronet,
       "\x01"
       "D \x01T",
       "\u263AD \u263AT\n"},  // placeholders: their code
      {D::kPcboard, "a@POS:5@b", "a   b\n"},
      {D::kPcboard, "a@CLS@b@HANGUP@c\r\nd", "a\n" + rule + "\nb\n"},
      {D::kMystic, "a|CRb|BSc", "a\nc\n"},
      {D::kMystic, "|UH", "|UH\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Render(ViewFormat::kPlain, c.dialect, c.bulletin), c.plain) << c.bulletin;
  }
  // Saved and restored attributes; a placeholder is muted whatever the colour is.
  EXPECT_EQ(HtmlRows("x"), "x\n");
  const std::string page = Render(ViewFormat::kHtml, D::kPcboard, "@X1Ea@X00@X4Cb@XFFc@USER@");
  EXPECT_NE(page.find("<span class=\"f14 b1\">a</span><span class=\"f12 b4\">b</span>"
                      "<span class=\"f14 b1\">c</span><span class=\"f8\">@USER@</span>"),
            std::string::npos)
      << page;
  const std::string pushed = Render(ViewFormat::kHtml, D::kSynchronet,
                                    "\x01R\x01+\x01"
                                    "4a\x01-b\x01-c");
  EXPECT_NE(pushed.find("<span class=\"f4 b1\">a</span><span class=\"f4\">bc</span>"),
            std::string::npos)
      << pushed;
}

// The bulletin written in another dialect: rows of cells, codes where the attribute changes.
std::string Convert(D from, D to, const std::string& bulletin, ConversionCounts* counts) {
  RenderOptions options;
  options.format = ViewFormat::kCodes;
  options.codes = from;
  options.to = to;
  options.counts = counts;
  std::string out;
  EXPECT_TRUE(RenderText(options, bulletin, &out));
  return out;
}

std::string Output(ViewFormat format, D codes, const std::string& bulletin, bool ice = false) {
  RenderOptions options;
  options.format = format;
  options.codes = codes;
  options.ice = ice;
  options.sauce = false;
  options.title = "b.bul";
  std::string out;
  EXPECT_TRUE(RenderText(options, bulletin, &out));
  return out;
}

bool Exact(const ConversionCounts& counts) {
  return counts.replaced_bytes == 0 && counts.control_bytes == 0 &&
         counts.nearest_attributes == 0 && counts.dropped_clears == 0;
}

TEST(ViewConvertTest, FewestCodes) {
  ConversionCounts counts;
  EXPECT_EQ(Convert(D::kTelegard, D::kPipe, "`0Ca`0Cb`1Cc\r\n`07d", &counts),
            "|12ab|17c\r\n|16|07d\r\n");
  EXPECT_EQ(Convert(D::kTelegard, D::kSynchronet, "`0Ca`07b", &counts), "\x01R\x01Ha\x01Nb\r\n");
  EXPECT_EQ(Convert(D::kTelegard, D::kPcboard, "a~SPb", &counts), "a@PAUSE@b\r\n");
  EXPECT_EQ(Convert(D::kTelegard, D::kWildcat, "`1Fa", &counts), "@1F@a\r\n");
  EXPECT_TRUE(Exact(counts));
  // WWIV has ten colours: the nearest, counted; no pause code, counted.
  ConversionCounts wwiv;
  EXPECT_EQ(Convert(D::kTelegard, D::kWwiv, "`0Ba`04b~SP", &wwiv),
            "\x03"
            "1a\x03"
            "6b\r\n");
  EXPECT_EQ(wwiv.nearest_attributes, 1u);
  EXPECT_EQ(wwiv.dropped_pauses, 1u);
  ConversionCounts cls;
  Convert(D::kPcboard, D::kTelegard, "a@CLS@b", &cls);
  EXPECT_EQ(cls.dropped_clears, 1u);
}

// Text that would start a code in the target: its escape, or the nearest glyph, counted.
TEST(ViewConvertTest, TextNeverActsInTheTarget) {
  // In Synchronet's codes, where every introducer but its own is text and Ctrl-A A is a
  // Ctrl-A: the introducers of every dialect, in the codes they start.
  const std::string text =
      "|04 |PA |24 |CL |UH \x01"
      "AR \x01"
      "AP \x01"
      "A @X1E @PAUSE@ @CLS@ @USER@ @1E@ \x03"
      "5 `0C ~SP";
  for (D to : kAllDialects) {
    SCOPED_TRACE(DialectName(to));
    ConversionCounts counts;
    const std::string written = Convert(D::kSynchronet, to, text + "\r\n", &counts);
    // Read back in the target's codes: no colour, no pause, no cleared screen, nothing muted.
    EXPECT_EQ(HtmlRows("x"), "x\n");
    const std::string page = Output(ViewFormat::kHtml, to, written);
    EXPECT_EQ(page.find("<span"), std::string::npos) << written;
    const std::string plain = Output(ViewFormat::kPlain, to, written);
    EXPECT_EQ(plain.find("[more]"), std::string::npos) << written;
    EXPECT_EQ(plain.find("\u2500\u2500"), std::string::npos) << written;
    // Every character still stands, one cell each.
    EXPECT_EQ(Output(ViewFormat::kAns, to, written).size(),
              Output(ViewFormat::kAns, D::kSynchronet, text).size())
        << written;
  }
  // A Ctrl-A of text is a control byte in every target, Synchronet's too (whose Ctrl-A A
  // would send it to the caller): "?", counted apart from the look-alikes.
  ConversionCounts synchronet;
  EXPECT_EQ(Convert(D::kWwiv, D::kSynchronet, "a\x01R", &synchronet), "a?R\r\n");
  EXPECT_EQ(synchronet.replaced_bytes, 0u);
  EXPECT_EQ(synchronet.control_bytes, 1u);
  ConversionCounts pipe;
  EXPECT_EQ(Convert(D::kWwiv, D::kPipe, "|04 | x", &pipe),
            "\xb3"
            "04 | x\r\n");
  EXPECT_EQ(pipe.replaced_bytes, 1u);
}

// ESC, BEL, an xterm title and DEL in a bulletin's text, in every dialect it is read in: the
// codes of every target and the UTF-8 text carry none of them; --to writes "?" and counts it.
TEST(ViewConvertTest, ControlBytesOfTextReachNoTarget) {
  const std::string text =
      "a\x1b[2J\x1b]0;owned\x07"
      "b\x7f\x1b[5m\r\n";
  for (D from : kAllDialects) {
    for (D to : kAllDialects) {
      SCOPED_TRACE(std::string(DialectName(from)) + " to " + std::string(DialectName(to)));
      ConversionCounts counts;
      EXPECT_EQ(Convert(from, to, text, &counts), "a?[2J?]0;owned?b??[5m\r\n");
      EXPECT_EQ(counts.control_bytes, 5u);
    }
    // UTF-8: the glyphs of the control bytes, and no byte below 0x20 but CR LF and the ESC
    // of the colour sequences that begin and end the text.
    const std::string utf8 = Output(ViewFormat::kUtf8, from, text);
    EXPECT_EQ(utf8, "\x1b[0ma\u2190[2J\u2190]0;owned\u2022b\u2302\u2190[5m\x1b[0m\r\n")
        << DialectName(from);
  }
}

// Bulletins that use what every dialect has: the same page and the same ANSI file after
// --to B, read back as B, as the original gives read as A.
const std::pair<D, std::string> kRoundTripExamples[] = {
    {D::kTelegard, "`0BLast `1Ecallers\r\n`04" + std::string(85, 'x') + "\r\n`9Cz `70y`07 end"},
    {D::kPipe, "|11Last |14|17callers|16\r\n|04red |24blink|16 |15|20white on red\r\nend"},
    {D::kSynchronet,
     "\x01H\x01"
     "CLast \x01Y\x01"
     "4callers\x01N\r\n\x01R\x01I blink\x01N|end"},
    {D::kPcboard, "@X0BLast @X1Ecallers\r\n@X00@X4Ca@XFFb @x9cc @@X07d\r\n"},
    {D::kWildcat, "@0B@Last @1E@callers\r\n@4C@x@07@ @ y @9c@z"},
    {D::kMystic, "|11Last |14|17callers|16\r\n|28ice|16 |07a || b"},
};

TEST(ViewConvertTest, RoundTripsKeepThePageAndTheAnsiFile) {
  for (const auto& [from, bulletin] : kRoundTripExamples) {
    for (D to : kAllDialects) {
      if (to == D::kWwiv) continue;  // ten colours: the examples use more
      SCOPED_TRACE(std::string(DialectName(from)) + " to " + std::string(DialectName(to)));
      ConversionCounts counts;
      const std::string written = Convert(from, to, bulletin, &counts);
      ASSERT_TRUE(Exact(counts)) << written;
      for (bool ice : {false, true}) {
        EXPECT_EQ(Output(ViewFormat::kHtml, to, written, ice),
                  Output(ViewFormat::kHtml, from, bulletin, ice))
            << written;
      }
      EXPECT_EQ(Output(ViewFormat::kAns, to, written), Output(ViewFormat::kAns, from, bulletin))
          << written;
    }
  }
}

// Random bulletins: wherever the writer reports nothing changed, the page is the same.
TEST(ViewConvertTest, RandomBulletinsRoundTrip) {
  const std::string alphabet = std::string("`|@~\x01\x03\r\n\t", 9) +
                               "0123456789ABCDEFabcdefXxSPApauseMORECLUHRGBKHIN[]<>-_+ ";
  uint32_t seed = 4711;
  auto next = [&seed]() {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) & 0x7FFF;
  };
  int exact = 0;
  for (int round = 0; round < 200; ++round) {
    std::string bulletin;
    const std::size_t length = next() % 200;
    for (std::size_t i = 0; i < length; ++i) bulletin.push_back(alphabet[next() % alphabet.size()]);
    const D from = kAllDialects[next() % 7];
    for (D to : kAllDialects) {
      ConversionCounts counts;
      const std::string written = Convert(from, to, bulletin, &counts);
      if (!Exact(counts)) continue;
      ++exact;
      ASSERT_EQ(Output(ViewFormat::kHtml, to, written), Output(ViewFormat::kHtml, from, bulletin))
          << DialectName(from) << " to " << DialectName(to) << ": " << bulletin;
    }
  }
  EXPECT_GT(exact, 100);
}

TEST(ViewUtf8Test, GlyphsColoursAndLineEnds) {
  EXPECT_EQ(Output(ViewFormat::kUtf8, D::kTelegard, "`0Ca\xdb\x01\r\nb"),
            "\x1b[0;1;31ma\u2588\u263A\r\nb\x1b[0m\r\n");  // the colour goes on
  // A full row ends with CR LF too, for a terminal of any width; no SAUCE, no pause.
  const std::string x80(80, 'x');
  EXPECT_EQ(Output(ViewFormat::kUtf8, D::kTelegard, x80 + "~SP"), "\x1b[0m" + x80 + "\x1b[0m\r\n");
}

TEST(ViewArgumentsTest, ToAndUtf8) {
  ViewArguments parsed;
  std::string error;
  ASSERT_TRUE(ParseViewArguments({"--codes", "pcboard", "--to", "mystic", "b"}, &parsed, &error));
  EXPECT_TRUE(parsed.to_named);
  EXPECT_EQ(parsed.to, D::kMystic);
  EXPECT_EQ(parsed.codes, D::kPcboard);
  ASSERT_TRUE(ParseViewArguments({"--to=wwiv", "b"}, &parsed, &error));
  EXPECT_EQ(parsed.to, D::kWwiv);
  ASSERT_TRUE(ParseViewArguments({"--utf8", "b"}, &parsed, &error));
  EXPECT_TRUE(parsed.utf8);
  const std::pair<std::vector<std::string>, std::string> rejected[] = {
      {{"--to", "b"},
       "unknown code dialect 'b' (telegard, pipe, synchronet, pcboard, wildcat, "
       "wwiv or mystic)"},
      {{"b", "--to"},
       "--to needs a dialect (telegard, pipe, synchronet, pcboard, wildcat, wwiv "
       "or mystic)"},
      {{"--to", "pipe", "--utf8", "b"}, "--utf8 and --to exclude each other"},
      {{"--ans", "--utf8", "b"}, "--ans and --utf8 exclude each other"},
      {{"--to=pipe", "--html", "b"}, "--html and --to exclude each other"},
  };
  for (const auto& [args, message] : rejected) {
    EXPECT_FALSE(ParseViewArguments(args, &parsed, &error)) << args[0];
    EXPECT_EQ(error, message);
  }
}

}  // namespace
}  // namespace klov

namespace klov {
namespace {

// A bulletin in code page 866: "Москва" in yellow, a rule, Ё and ё.
constexpr char kMoscowCp866[] = "\x8C\xAE\xE1\xAA\xA2\xA0";

std::string Render866(ViewFormat format, std::string_view bulletin) {
  RenderOptions options;
  options.format = format;
  options.code_page = Charset::kCp866;
  options.title = "CALLS.MSG";
  options.to = CodeDialect::kPipe;
  std::string out;
  EXPECT_TRUE(RenderText(options, bulletin, &out));
  return out;
}

// Each output of klov-view under --charset cp866: the glyphs of that code page where UTF-8
// is written, the bytes as they are where the bulletin's bytes are written.
TEST(ViewCodePageTest, Cp866InEveryOutput) {
  const std::string bulletin = std::string("`0E") + kMoscowCp866 + " \xC4\xF0\xF1\r\n";
  const std::string utf8 = "Москва ─Ёё";
  EXPECT_EQ(Render866(ViewFormat::kPlain, bulletin), utf8 + "\n");
  EXPECT_EQ(Render866(ViewFormat::kTerminal, bulletin), "\x1b[0;93;49m" + utf8 + "\x1b[0m\n");
  EXPECT_EQ(Render866(ViewFormat::kUtf8, bulletin), "\x1b[0;1;33m" + utf8 + "\x1b[0m\r\n");
  const std::string page = Render866(ViewFormat::kHtml, bulletin);
  EXPECT_NE(page.find("<span class=\"f14\">&#x41C;&#x43E;&#x441;&#x43A;&#x432;&#x430; "
                      "&#x2500;&#x401;&#x451;</span>"),
            std::string::npos)
      << page;
  // The ANSI file keeps the bytes and names the font; --to keeps them too.
  const std::string ans = Render866(ViewFormat::kAns, bulletin);
  EXPECT_EQ(ans.substr(0, ans.size() - 129),
            std::string("\x1b[0;1;33m") + kMoscowCp866 + " \xC4\xF0\xF1\x1b[0m\r\n");
  EXPECT_EQ(ans.substr(ans.size() - 22), "IBM VGA 866" + std::string(11, '\0'));
  EXPECT_EQ(Render866(ViewFormat::kCodes, bulletin),
            std::string("|14") + kMoscowCp866 + " \xC4\xF0\xF1\r\n");
  // The same bytes as code page 437 glyphs, as before.
  std::string plain;
  RenderPlain(bulletin, &plain);
  EXPECT_EQ(plain, "î«ß¬óá ─≡±\n");
  // A name longer than the field is cut to its 22 bytes.
  EXPECT_EQ(SauceRecord("x", "", 0, 0, false, "a font name of 30 bytes.......").substr(106),
            "a font name of 30 byte");
}

TEST(ViewCodePageTest, CharsetArgument) {
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--charset", "cp866", "b"},
        std::vector<std::string>{"--charset=cp866", "--ans", "b"}}) {
    ViewArguments parsed;
    std::string error;
    ASSERT_TRUE(ParseViewArguments(args, &parsed, &error)) << error;
    EXPECT_EQ(parsed.code_page, Charset::kCp866);
  }
  ViewArguments parsed;
  std::string error;
  ASSERT_TRUE(ParseViewArguments({"b"}, &parsed, &error));
  EXPECT_EQ(parsed.code_page, Charset::kCp437);
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--charset", "koi8-r", "b"},
                                               std::vector<std::string>{"--charset=keep", "b"},
                                               std::vector<std::string>{"b", "--charset"}}) {
    EXPECT_FALSE(ParseViewArguments(args, &parsed, &error)) << args[1];
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace klov
