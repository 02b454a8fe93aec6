// The screens of klov-view: every output is a screen that the walk over the bulletin feeds
// cell by cell and row by row, and the walk itself, which reads the codes of a dialect into
// those calls and streams the output of each complete line to a sink.
#ifndef KLOV_VIEW_SCREEN_H_
#define KLOV_VIEW_SCREEN_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "console/code_page.h"
#include "view/view.h"

namespace klov {

// An output. Cell(glyph, attribute) for each character shown, RowEnd(last) at each row end
// (last for the bulletin's final row), Pause() at each pause (false stops the walk), and
// ClearScreen() where the screen is cleared. Output goes to *out; the walk marks with
// LineEnd() how much of it belongs to complete lines.
class ViewScreen {
 public:
  explicit ViewScreen(std::string* output) : out(output) {}
  virtual ~ViewScreen() = default;

  virtual void Begin() {}
  virtual void Cell(uint8_t glyph, uint8_t attribute) = 0;
  virtual void RowEnd(bool last) = 0;
  virtual bool Pause() { return true; }
  virtual void ClearScreen() = 0;
  virtual void Finish() {}

  void LineEnd() { complete = out->size(); }
  // The UTF-8 of a byte's glyph in the bulletin's code page.
  std::string_view Glyph(uint8_t byte) const { return CodePageGlyph(code_page, byte); }

  std::string* out;
  std::size_t complete = 0;
  Charset code_page = Charset::kCp437;
};

// The back over the prompt, then the erase to the end of the row.
constexpr std::string_view kErasePrompt = "\b\b\b\b\b\b\x1b[K";

std::unique_ptr<ViewScreen> MakePlainScreen(std::string* out, PauseHook pause);
std::unique_ptr<ViewScreen> MakeTerminalScreen(std::string* out, PauseHook pause, bool ice);
std::unique_ptr<ViewScreen> MakeHtmlScreen(std::string* out, std::string_view title, bool ice);
std::unique_ptr<ViewScreen> MakeAnsScreen(std::string* out, const RenderOptions& options);
std::unique_ptr<ViewScreen> MakeUtf8Screen(std::string* out, bool ice);
std::unique_ptr<ViewScreen> MakeCodesScreen(std::string* out, CodeDialect to,
                                            ConversionCounts* counts);

// A clear screen where the output cannot clear: a row of this rule in kMutedAttribute.
constexpr uint8_t kRuleGlyph = 0xC4;  // the horizontal line of code pages 437 and 866

// Reads the source in pieces and walks them through the screen in the codes of the
// dialect, handing the sink each complete line's output (see RenderStream).
RenderResult Stream(ViewScreen* screen, CodeDialect codes, ViewSource source, void* source_context,
                    ViewSink sink, void* sink_context, long* line);

}  // namespace klov

#endif  // KLOV_VIEW_SCREEN_H_
