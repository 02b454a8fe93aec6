// klov-view: shows a bulletin as a caller sees it. The bulletin's code page 437 bytes are
// read as a stream, line by line; the colour codes of one of four BBS dialects set the
// attribute of the text after them, up to the next code (across lines: the codes are one
// stream, from the BBS's default 0x07), and each pause code is a pause. Every dialect feeds
// the same model of 80-column rows of cells (glyph and attribute), and every output renders
// that model: UTF-8 with ANSI colours for a terminal, plain UTF-8, one self-contained HTML
// page, or an ANSI art file (code page 437 with ANSI.SYS colour sequences and SAUCE).
#ifndef KLOV_VIEW_VIEW_H_
#define KLOV_VIEW_VIEW_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "bulletin/code_dialects.h"
#include "console/code_page.h"

namespace klov {

enum ViewExitCode : int {
  kViewOk = 0,
  kViewBadUsage = 1,
  kViewFileError = 2,      // the bulletin cannot be read or standard output not written
  kViewInterrupted = 255,  // Ctrl-C at a pause; a break ends the process with it too
};

// A line longer than this goes on in the next row, as on the caller's 80-column screen.
constexpr int kViewColumns = 80;
// The longest line read, its colour codes included: no bulletin comes near it (klov's lines
// are at most 255 bytes), and it bounds what is held at once whatever the input is, a file
// without line ends such as /dev/zero included. A longer line ends the reading with an
// error, before any of that line is written.
constexpr std::size_t kMaxViewLineBytes = 65536;
// The pause's prompt while it waits for a key, and its marker where nothing waits.
constexpr std::string_view kPausePrompt = "[more]";

// The colour that a placeholder's code is shown in: dark grey on black.
constexpr uint8_t kMutedAttribute = 0x08;

enum class ViewFormat {
  kPlain,     // UTF-8 glyphs, colour codes dropped, each pause as kPausePrompt
  kTerminal,  // the same with SGR colour sequences; a pause may wait for a key
  kHtml,      // one HTML page
  kAns,       // an ANSI art file
  kUtf8,      // UTF-8 text with ANSI colour sequences and CR LF line ends
  kCodes,     // the bulletin in the codes of another dialect (RenderOptions::to)
};

// What the writer of another dialect's codes had to change, for the notes on standard
// error: bytes of text that would start a code, control bytes of text, attributes the target
// cannot express, and pauses and clear-screen codes it has no code for.
struct ConversionCounts {
  uint64_t replaced_bytes = 0;
  uint64_t control_bytes = 0;
  uint64_t nearest_attributes = 0;
  uint64_t dropped_pauses = 0;
  uint64_t dropped_clears = 0;
};

// Called at a pause with the text rendered so far in out: writes it out, clears out and
// waits for a key. Returns false to end the showing there (Ctrl-C).
using PauseHook = bool (*)(std::string* out);

struct RenderOptions {
  ViewFormat format = ViewFormat::kPlain;
  CodeDialect codes = CodeDialect::kTelegard;
  // The attribute's top bit is a high-intensity background (iCE colours), not blink.
  bool ice = false;
  // Plain and terminal output: without a hook a pause stays a marker; with one the hook is
  // called at the prompt, which is then erased ("\b" over it and "\x1b[K").
  PauseHook pause = nullptr;
  // The HTML page's title and the ANSI file's SAUCE title: the bulletin's file name.
  std::string_view title;
  // ANSI file: the SAUCE record after the text, dated sauce_date (CCYYMMDD; blank when
  // empty); each pause as the pause code of pause_codes rather than left out.
  bool sauce = true;
  std::string_view sauce_date;
  bool keep_pause = false;
  CodeDialect pause_codes = CodeDialect::kTelegard;
  // kCodes: the target dialect, and where to count what could not be written as it was.
  CodeDialect to = CodeDialect::kTelegard;
  ConversionCounts* counts = nullptr;
  // The code page of the bulletin's bytes: the glyphs that the plain, terminal, UTF-8 and
  // HTML outputs show, and the font that the ANSI file's SAUCE record names. kCodes keeps
  // the bytes whatever it is.
  Charset code_page = Charset::kCp437;
};

// Reads up to count bytes into buffer: returns the number read, 0 at the end, -1 on an
// error.
using ViewSource = long (*)(void* context, char* buffer, std::size_t count);
// Takes a piece of the rendered output; false when it could not be written.
using ViewSink = bool (*)(void* context, std::string_view bytes);

enum class RenderResult {
  kDone,
  kInterrupted,  // the pause hook ended the showing
  kReadError,    // the source failed; nothing was written since the last complete line
  kLineTooLong,  // a line of more than kMaxViewLineBytes; none of it was written
  kWriteError,   // the sink failed
};

// Renders the bulletin that the source gives, as a stream: it holds a bounded part of the
// input and hands the sink the output of each complete line (and everything before a
// pause's wait), so nothing is written before the first read has succeeded and no output
// of a line is written before the whole line is read. The text ends at its first Ctrl-Z; a
// line ends at CR LF, a lone CR or a lone LF, and a last line without a line end is a row
// too. line is set to the number of the line being read when it ended (from 1).
RenderResult RenderStream(const RenderOptions& options, ViewSource source, void* source_context,
                          ViewSink sink, void* sink_context, long* line);

// The whole rendering of a bulletin held in memory, read in pieces of at most piece bytes
// (0: as much as the stream takes at once); false when a line was too long or the pause
// hook ended it. The output is appended to out.
bool RenderText(const RenderOptions& options, std::string_view bulletin, std::string* out,
                std::size_t piece = 0);

// Telegard's codes as plain UTF-8: each character as the UTF-8 of its code page 437
// glyph, colour codes dropped, each row ended with "\n", each pause as kPausePrompt.
void RenderPlain(std::string_view bulletin, std::string* out);

// Telegard's codes for a terminal: as RenderPlain, with the SGR sequence of console/ansi.h
// sent before a character whenever its attribute differs from the colours last sent; the
// text ends in the terminal's default colours. A pause shows kPausePrompt in the default
// colours. Returns false when the hook ended the showing; out then ends in the default
// colours with a line end.
bool RenderAnsi(std::string_view bulletin, PauseHook pause, std::string* out);

// Telegard's codes as one HTML page, inline CSS and no scripts: an 80-column monospace
// block of the rows, each run of one attribute other than 0x07 a span of the classes
// "f<foreground 0-15>", "b<background 1-7>" (background 0 is the block's black; 8-15 with
// iCE colours) and "blink" (a CSS animation). Every character is a character reference or
// escaped ASCII, so the block is pure ASCII; a line end right after the block's opening
// tag, which a browser drops, keeps a leading blank row. Pauses are left out. The title is
// the file name: its valid UTF-8 kept, control characters as '?', and every byte that is
// not part of a valid UTF-8 sequence as its code page 437 glyph, so the page is valid UTF-8.
void RenderHtml(std::string_view bulletin, std::string_view title, std::string* out);

// The ANSI art file's SAUCE record (128 bytes, after the EOF byte Ctrl-Z): ID "SAUCE",
// version "00", the title (printable ASCII of the file name, others '?', cut to 35 and
// padded with blanks), blank author and group, the date the file is made (CCYYMMDD; blank
// unless date holds 8 digits), the size of the text before the EOF byte, DataType 1
// (Character), FileType 1 (ANSi), width 80, the row count (at most 65535), the iCE-colour
// flag (non-blink mode) when a cell used a high-intensity background, and the font's name
// (TInfoS, at most 22 bytes, NUL-padded; all NUL when empty).
std::string SauceRecord(std::string_view title, std::string_view date, uint64_t text_size,
                        uint64_t rows, bool ice_used, std::string_view font = "");

// A local calendar date in the CCYYMMDD form of SAUCE; empty for a year outside 1 to 9999.
std::string SauceDate(int64_t year, int month, int day);

enum class ViewAction { kShow, kHelp, kVersion };
enum class ColourChoice { kAuto, kAlways, kNever };

struct ViewArguments {
  ViewAction action = ViewAction::kShow;
  bool html = false;
  bool ans = false;
  bool utf8 = false;
  bool to_named = false;
  CodeDialect to = CodeDialect::kTelegard;
  bool sauce = true;
  bool keep_pause = false;
  bool ice = false;
  CodeDialect codes = CodeDialect::kTelegard;
  CodeDialect pause_codes = CodeDialect::kTelegard;  // --keep-pause=DIALECT, else codes
  ColourChoice colour = ColourChoice::kAuto;
  Charset code_page = Charset::kCp437;  // --charset
  std::string path;
};

// Parses the arguments after the program name: [--codes D] [--html | --ans [--no-sauce]
// [--keep-pause[=D]] | --utf8 | --to D] [--ice] [--color[=WHEN]] FILE, --help or --version (either
// of the last two wins over the rest). False with a message for bad usage.
bool ParseViewArguments(const std::vector<std::string>& args, ViewArguments* parsed,
                        std::string* error);

// The text of --help.
std::string_view ViewUsage();

// The tool with standard input, output and error; returns the exit code.
int ViewMain(int argc, char** argv);

// The hook of a break (SIGINT, SIGTERM, SIGHUP) that ends ViewMain's run: puts back the
// terminal's settings of a pause's wait and erases its prompt, or sets the default colours
// where colour sequences were being written to a terminal. Safe in a signal handler.
void RestoreTerminalOnBreak();

}  // namespace klov

#endif  // KLOV_VIEW_VIEW_H_
