// klov-view's run: the rendering of a bulletin into one of its outputs, and the program
// around it (the file, standard output, the pause's wait, a break).
#include "view/view.h"

#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/utf8.h"
#include "console/ansi.h"
#include "console/console.h"
#include "console/cp437.h"
#include "platform/files.h"
#include "platform/keyboard.h"
#include "platform/local_time.h"
#include "platform/streams.h"
#include "platform/terminal.h"
#include "view/screen.h"

namespace klov {

namespace {

constexpr char kVersion[] = "klov-view 1.10\n";
constexpr char kCtrlC = '\x03';

// Cuts after the last slash: "art/news.asc" gives "news.asc", a path without a slash comes back
// whole, and one that ends in a slash gives an empty view. The result points into path, so path
// must outlive it.
std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// text is what is still unread and shrinks with each read; a piece of 0 sets no limit of its own.
struct TextSource {
  std::string_view text;
  std::size_t piece;
};

// Gives the smallest of the bytes left, count and piece. With 10 bytes left, a count of 4096 and a
// piece of 4, successive calls return 4, 4 and 2, then 0, which the stream takes as the end.
long ReadText(void* context, char* buffer, std::size_t count) {
  TextSource* source = static_cast<TextSource*>(context);
  std::size_t n = source->text.size() < count ? source->text.size() : count;
  if (source->piece > 0 && n > source->piece) n = source->piece;
  std::memcpy(buffer, source->text.data(), n);
  source->text.remove_prefix(n);
  return static_cast<long>(n);
}

// Never reports failure, so a rendering into memory cannot end in kWriteError.
bool AppendText(void* context, std::string_view bytes) {
  static_cast<std::string*>(context)->append(bytes);
  return true;
}

std::unique_ptr<ViewScreen> MakeScreen(const RenderOptions& options, std::string* out) {
  switch (options.format) {
    case ViewFormat::kPlain:
      return MakePlainScreen(out, options.pause);
    case ViewFormat::kTerminal:
      return MakeTerminalScreen(out, options.pause, options.ice);
    case ViewFormat::kHtml:
      return MakeHtmlScreen(out, options.title, options.ice);
    case ViewFormat::kAns:
      return MakeAnsScreen(out, options);
    case ViewFormat::kUtf8:
      return MakeUtf8Screen(out, options.ice);
    case ViewFormat::kCodes:
      return MakeCodesScreen(out, options.to, options.counts);
  }
  // Every enumerator returns above; only a value outside the enumeration gets here, and it is
  // shown as plain text.
  return MakePlainScreen(out, options.pause);
}

}  // namespace

RenderResult RenderStream(const RenderOptions& options, ViewSource source, void* source_context,
                          ViewSink sink, void* sink_context, long* line) {
  // Declared before the screen, which keeps a pointer to it, so that the screen is destroyed
  // first.
  std::string out;
  std::unique_ptr<ViewScreen> screen = MakeScreen(options, &out);
  // Set before the walk starts, because Glyph() looks up each byte in this code page.
  screen->code_page = options.code_page;
  return Stream(screen.get(), options.codes, source, source_context, sink, sink_context, line);
}

bool RenderText(const RenderOptions& options, std::string_view bulletin, std::string* out,
                std::size_t piece) {
  TextSource source{bulletin, piece};
  long line = 0;
  // A pause hook's stop and a line too long both come back as false; the lines already handed to
  // AppendText stay in out.
  return RenderStream(options, ReadText, &source, AppendText, out, &line) == RenderResult::kDone;
}

// The default options have no pause hook, so nothing can interrupt this. The result is dropped:
// after a line that is too long, out just holds the lines before it.
void RenderPlain(std::string_view bulletin, std::string* out) {
  RenderText(RenderOptions(), bulletin, out);
}

bool RenderAnsi(std::string_view bulletin, PauseHook pause, std::string* out) {
  RenderOptions options;
  options.format = ViewFormat::kTerminal;
  options.pause = pause;
  return RenderText(options, bulletin, out);
}

void RenderHtml(std::string_view bulletin, std::string_view title, std::string* out) {
  RenderOptions options;
  options.format = ViewFormat::kHtml;
  options.title = title;
  RenderText(options, bulletin, out);
}

namespace {

// What a break finds on the terminal: colour sequences written to it, or the pause's prompt
// waiting for a key (in the default colours). Read in the signal handler.
std::atomic<bool> g_colours_on_terminal{false};
std::atomic<bool> g_waiting_at_pause{false};

// Writes to the same stdio stream as the sink, so the text stays in order. The flush is needed
// because the prompt has no line end and could otherwise sit in the buffer during the wait.
// Clearing out keeps this text from being written again, and ShowPause then appends the prompt's
// erasure to the empty string.
bool WaitAtPause(std::string* out) {
  std::fwrite(out->data(), 1, out->size(), stdout);
  std::fflush(stdout);
  out->clear();
  // Raised only once the prompt is on the screen and lowered as soon as the key is in, so that a
  // break erases a prompt only during the wait.
  g_waiting_at_pause.store(true);
  const int key = WaitForKey();
  g_waiting_at_pause.store(false);
  return key != kCtrlC;
}

// The bulletin file, with the system's reason when a read fails.
struct FileSource {
  int fd;
  std::string error;
};

// The stream learns only of the -1; the reason is kept in the source, where ViewMain finds it for
// its message.
long ReadSource(void* context, char* buffer, std::size_t count) {
  FileSource* source = static_cast<FileSource*>(context);
  std::size_t n = 0;
  const Status read = ReadFile(source->fd, buffer, count, &n);
  if (!read.ok()) {
    source->error = read.Reason();
    return -1;
  }
  return static_cast<long>(n);
}

// Standard output, with the system's reason when a write fails.
bool WriteStandardOutputPiece(void* context, std::string_view bytes) {
  // The context is ViewMain's write_error, filled only on failure.
  const Status written = WriteStream(stdout, bytes.data(), bytes.size());
  if (written.ok()) return true;
  *static_cast<std::string*>(context) = written.Reason();
  return false;
}

}  // namespace

// The pause is tested first because both flags are set during a pause of coloured output. The
// prompt already stands in the default colours, so erasing it is enough there. Only atomic loads
// and constant text are used, as this runs in a signal handler.
void RestoreTerminalOnBreak() {
  RestoreKeyboardOnBreak();
  if (g_waiting_at_pause.load()) {
    // As after Ctrl-C at the prompt: the prompt erased and the line ended.
    WriteStandardOutputOnBreak(kErasePrompt.data(), kErasePrompt.size());
    WriteStandardOutputOnBreak("\n", 1);
  } else if (g_colours_on_terminal.load()) {
    // Whatever colours the text last set; what stdio still holds is lost with the process.
    constexpr std::string_view kDefaultColours = "\x1b[0m";
    WriteStandardOutputOnBreak(kDefaultColours.data(), kDefaultColours.size());
  }
}

namespace {

// The notes of a --to run: what the target could not take as it was.
void Note(uint64_t count, const char* one, const char* many, const std::string& why) {
  // A count of 0 prints nothing, so a conversion without loss stays silent. A count of 3 dropped
  // pauses prints "3 pauses left out:" and then the reason.
  if (count == 0) return;
  std::fprintf(stderr, "klov-view: %llu %s %s\n", static_cast<unsigned long long>(count),
               count == 1 ? one : many, why.c_str());
}

void ReportConversion(const ConversionCounts& counts, CodeDialect to) {
  const std::string name(DialectName(to));
  Note(counts.replaced_bytes, "character that would start a code replaced by the nearest glyph",
       "characters that would start a code replaced by the nearest glyph", "(" + name + ")");
  Note(counts.control_bytes, "control character of text written as",
       "control characters of text written as", "?");
  Note(counts.nearest_attributes, "colour written as the nearest one",
       "colours written as the nearest ones", name + " can show");
  Note(counts.dropped_pauses, "pause left out:", "pauses left out:", name + " has no pause code");
  Note(counts.dropped_clears,
       "clear screen left out:", "clear screens left out:", name + " has no clear-screen code");
}

}  // namespace

// Parses, opens the file, turns the arguments into RenderOptions, streams the file to standard
// output, and maps the result to an exit code.
int ViewMain(int argc, char** argv) {
  // Started without even a program name (argc 0), it has no arguments; its messages name
  // it klov-view whatever argv[0] says.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  ViewArguments parsed;
  std::string error;
  if (!ParseViewArguments(args, &parsed, &error)) {
    std::fprintf(stderr, "klov-view: %s\nTry 'klov-view --help'.\n", error.c_str());
    return kViewBadUsage;
  }
  if (parsed.action == ViewAction::kHelp) {
    std::fputs(ViewUsage().data(), stdout);
    return kViewOk;
  }
  if (parsed.action == ViewAction::kVersion) {
    std::fputs(kVersion, stdout);
    return kViewOk;
  }
  // The escaped form is for messages only; the file is opened by the path as given.
  std::string name = EscapedText(parsed.path);
  FileSource source{-1, ""};
  const Status opened = OpenForReading(parsed.path, &source.fd);
  if (!opened.ok()) {
    std::fprintf(stderr, "klov-view: cannot open %s: %s\n", name.c_str(), opened.Reason().c_str());
    return kViewFileError;
  }
  RenderOptions options;
  options.codes = parsed.codes;
  options.ice = parsed.ice;
  // A view into parsed.path, which lives until this function returns.
  options.title = BaseName(parsed.path);
  options.sauce = parsed.sauce;
  options.keep_pause = parsed.keep_pause;
  options.pause_codes = parsed.pause_codes;
  options.code_page = parsed.code_page;
  // The SAUCE record carries the date the ANSI file is made, today's.
  std::string today;
  LocalFields now;
  // If the local time cannot be had, today stays empty and the record's date is blank. The view is
  // taken after the assignment, which may move the string's storage.
  if (LocalTimeNow(&now)) today = SauceDate(now.year, now.month, now.day);
  options.sauce_date = today;
  bool terminal = StandardOutputIsTerminal();
  // The first format set wins, in this order; the colour choice counts only when none is.
  if (parsed.html) {
    options.format = ViewFormat::kHtml;
  } else if (parsed.ans) {
    options.format = ViewFormat::kAns;
  } else if (parsed.utf8) {
    options.format = ViewFormat::kUtf8;
  } else if (parsed.to_named) {
    options.format = ViewFormat::kCodes;
    options.to = parsed.to;
  } else {
    // kAlways keeps colours even into a pipe or file, kAuto only on a terminal, and kNever gives
    // plain text.
    bool colours = parsed.colour == ColourChoice::kAlways ||
                   (parsed.colour == ColourChoice::kAuto && terminal);
    options.format = colours ? ViewFormat::kTerminal : ViewFormat::kPlain;
    // A pause waits only where its prompt is seen and a key can answer it.
    if (terminal && StandardInputIsTerminal()) options.pause = WaitAtPause;
  }
  // Set before the first output, since a break may come at any moment of the rendering.
  g_colours_on_terminal.store(
      terminal && (options.format == ViewFormat::kTerminal || options.format == ViewFormat::kAns));
  ConversionCounts counts;
  options.counts = &counts;
  std::string write_error;
  long line = 0;
  RenderResult result =
      RenderStream(options, ReadSource, &source, WriteStandardOutputPiece, &write_error, &line);
  CloseFile(source.fd);
  // Bytes still buffered by stdio may fail only at this flush, which then overrides even kDone.
  // After a write error it is skipped, keeping the first reason. Flushing here also puts the
  // rendered lines out before any message on standard error.
  if (result != RenderResult::kWriteError) {
    const Status flushed = FlushStream(stdout);
    if (!flushed.ok()) {
      write_error = flushed.Reason();
      result = RenderResult::kWriteError;
    }
  }
  switch (result) {
    case RenderResult::kDone:
      // The notes appear only after a complete conversion, when the counts cover the whole
      // bulletin.
      if (options.format == ViewFormat::kCodes) ReportConversion(counts, options.to);
      return kViewOk;
    case RenderResult::kInterrupted:
      return kViewInterrupted;
    case RenderResult::kReadError:
      std::fprintf(stderr, "klov-view: cannot read %s: %s\n", name.c_str(), source.error.c_str());
      return kViewFileError;
    case RenderResult::kLineTooLong:
      std::fprintf(stderr, "klov-view: cannot read %s: line %ld is longer than %zu bytes\n",
                   name.c_str(), line, kMaxViewLineBytes);
      return kViewFileError;
    case RenderResult::kWriteError:
      std::fprintf(stderr, "klov-view: cannot write standard output: %s\n", write_error.c_str());
      return kViewFileError;
  }
  return kViewOk;
}

}  // namespace klov
