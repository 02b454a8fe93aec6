// klov-view: shows a bulletin as a Telegard caller sees it. The bulletin's code page 437
// bytes are read line by line; each colour code sets the attribute of the text after it, up
// to the next code (across lines: the codes are one stream, from Telegard's default 0x07),
// and each pause code "~SP" is a pause. Rows are 80 columns wide. The result is UTF-8 with
// ANSI colours for a terminal, plain UTF-8, or one self-contained HTML page.
#ifndef KLOV_TOOLS_VIEW_H_
#define KLOV_TOOLS_VIEW_H_

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace klov {

enum ViewExitCode : int {
  kViewOk = 0,
  kViewBadUsage = 1,
  kViewFileError = 2,      // the bulletin cannot be read or standard output not written
  kViewInterrupted = 255,  // Ctrl-C at a pause
};

// Telegard shows every bulletin from its default colour, light grey on black.
constexpr uint8_t kBulletinStartAttribute = 0x07;
// A line longer than this goes on in the next row, as on the caller's 80-column screen.
constexpr int kViewColumns = 80;
// The pause's prompt while it waits for a key, and its marker where nothing waits.
constexpr std::string_view kPausePrompt = "[more]";

// Called at a pause with the text rendered so far in out: writes it out, clears out and
// waits for a key. Returns false to end the showing there (Ctrl-C).
using PauseHook = bool (*)(std::string* out);

// Each character as the UTF-8 of its code page 437 glyph, colour codes dropped, each row
// ended with "\n", each pause as kPausePrompt. The text ends at its first Ctrl-Z; a line
// ends at CR LF, a lone CR or a lone LF, and a last line without a line end is a row too.
void RenderPlain(std::string_view bulletin, std::string* out);

// As RenderPlain, with the SGR sequence of console/ansi.h sent before a character whenever
// its attribute differs from the colours last sent; the text ends in the terminal's default
// colours. A pause shows kPausePrompt in the default colours: without a hook it stays as a
// marker; with one, the hook is called and the prompt is then erased ("\b" over it and
// "\x1b[K"). Returns false when the hook ended the showing; out then ends in the default
// colours with a line end.
bool RenderAnsi(std::string_view bulletin, PauseHook pause, std::string* out);

// One HTML page, inline CSS and no scripts: an 80-column monospace block of the rows, each
// run of one attribute other than 0x07 a span of the classes "f<foreground 0-15>",
// "b<background 1-7>" (background 0 is the block's black) and "blink" (a CSS animation).
// Every character is a character reference or escaped ASCII, so the block is pure ASCII.
// Pauses are left out: a page has nothing to wait for. The title is escaped the same way
// but for its bytes above 0x7F, which are kept (a UTF-8 file name).
void RenderHtml(std::string_view bulletin, std::string_view title, std::string* out);

enum class ViewAction { kShow, kHelp, kVersion };

struct ViewArguments {
  ViewAction action = ViewAction::kShow;
  bool html = false;
  std::string path;
};

// Parses the arguments after the program name: [--html] FILE, --help or --version (either
// of the last two wins over the rest). False with a message for bad usage.
bool ParseViewArguments(const std::vector<std::string>& args, ViewArguments* parsed,
                        std::string* error);

// The tool with standard input, output and error; returns the exit code.
int ViewMain(int argc, char** argv);

}  // namespace klov

#endif  // KLOV_TOOLS_VIEW_H_
