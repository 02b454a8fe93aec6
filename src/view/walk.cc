// The walk over the screen: the bulletin's bytes through a dialect's reader into a row of
// 80 cells with a cursor, which the cursor codes move and the clear codes clear; each row is
// handed to the screen when it ends.
#include <algorithm>
#include <cstring>

#include "view/screen.h"

namespace klov {

namespace {

constexpr char kCtrlZ = '\x1A';

// The bytes read at once, and the most a code (with the line end after it) may take: the
// walk of a piece stops this far before its end unless the input has ended, so that every
// code and every CR LF is seen whole.
constexpr std::size_t kReadPiece = 64 * 1024;
constexpr std::size_t kLookahead = 64;

// The attributes a dialect's save codes hold at most (Synchronet's push and pop).
constexpr int kSavedAttributes = 64;

struct RowCell {
  uint8_t glyph;
  uint8_t attribute;
};

// Where a walk is in the bulletin between two pieces of input.
struct WalkState {
  CodeDialect codes = CodeDialect::kTelegard;
  uint8_t attribute = kBulletinStartAttribute;
  RowCell row[kViewColumns] = {};
  int used = 0;            // the cells of the row so far
  int column = 0;          // the cursor
  int flushed = 0;         // cells of the row already handed to the screen (before a pause)
  bool line_open = false;  // something of a line has been read since the last line end
  std::size_t line_bytes = 0;
  long line = 1;
  uint8_t saved[kSavedAttributes] = {};
  int saved_count = 0;
};

enum class WalkStop { kNeedMore, kEnd, kPaused, kTooLong };

// Hands the row's cells that the screen has not had yet to it.
void FlushRow(WalkState* state, ViewScreen* screen) {
  for (int i = state->flushed; i < state->used; ++i) {
    screen->Cell(state->row[i].glyph, state->row[i].attribute);
  }
  state->flushed = state->used;
  state->column = std::max(state->column, state->flushed);
}

void EndRow(WalkState* state, ViewScreen* screen, bool last) {
  FlushRow(state, screen);
  screen->RowEnd(last);
  state->used = 0;
  state->column = 0;
  state->flushed = 0;
}

// A character at the cursor; a cursor past the row's end first wraps to a new row. The
// columns that the cursor skipped are blanks.
void Put(WalkState* state, ViewScreen* screen, uint8_t glyph, uint8_t attribute) {
  if (state->column >= kViewColumns) EndRow(state, screen, false);
  while (state->used < state->column) state->row[state->used++] = {' ', kBulletinStartAttribute};
  state->row[state->column] = {glyph, attribute};
  ++state->column;
  state->used = std::max(state->used, state->column);
}

// Carries out a code; false when the walk is to stop (kPaused or kEnd in *stop).
bool Act(const CodeEffect& code, std::string_view bytes, WalkState* state, ViewScreen* screen,
         WalkStop* stop) {
  switch (code.action) {
    case CodeAction::kAttribute:
      state->attribute = code.attribute;
      break;
    case CodeAction::kPause:
      FlushRow(state, screen);
      if (!screen->Pause()) {
        *stop = WalkStop::kPaused;
        return false;
      }
      break;
    case CodeAction::kClearScreen:
      if (state->used > 0) EndRow(state, screen, false);
      state->column = 0;
      screen->ClearScreen();
      break;
    case CodeAction::kClearToEnd:
      state->used = std::min(state->used, std::max(state->column, state->flushed));
      break;
    case CodeAction::kLineStart:
      state->column = state->flushed;
      break;
    case CodeAction::kLineDown: {
      const int column = state->column;
      EndRow(state, screen, false);
      state->column = std::min(column, kViewColumns);
      break;
    }
    case CodeAction::kLineEnd:
      EndRow(state, screen, false);
      break;
    case CodeAction::kLineEndIfOpen:
      if (state->column > 0) EndRow(state, screen, false);
      break;
    case CodeAction::kBack:
      if (state->column > state->flushed) --state->column;
      break;
    case CodeAction::kRight:
      state->column = std::min(kViewColumns, state->column + code.value);
      break;
    case CodeAction::kColumn:
      if (code.value >= 1)
        state->column = std::max(state->column, std::min<int>(kViewColumns, code.value - 1));
      break;
    case CodeAction::kEndOfText:
      *stop = WalkStop::kEnd;
      return false;
    case CodeAction::kSave:
      if (state->saved_count < kSavedAttributes)
        state->saved[state->saved_count++] = state->attribute;
      break;
    case CodeAction::kRestore:
      state->attribute =
          state->saved_count > 0 ? state->saved[--state->saved_count] : code.attribute;
      break;
    case CodeAction::kPlaceholder:
      for (char c : bytes) Put(state, screen, static_cast<uint8_t>(c), kMutedAttribute);
      break;
    case CodeAction::kGlyph:
      Put(state, screen, code.value, state->attribute);
      break;
  }
  return true;
}

// Feeds the screen a piece of the bulletin. Unless final (no input follows the piece), the
// walk stops kLookahead bytes before the piece's end; *used is the count walked.
WalkStop Walk(std::string_view text, bool final, WalkState* state, ViewScreen* screen,
              std::size_t* used) {
  std::size_t i = 0;
  WalkStop stop = final ? WalkStop::kEnd : WalkStop::kNeedMore;
  while (i < text.size()) {
    if (!final && text.size() - i < kLookahead) break;
    const char c = text[i];
    if (c == '\r' || c == '\n') {
      i += (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
      EndRow(state, screen, final && i == text.size());
      screen->LineEnd();
      state->line_open = false;
      state->line_bytes = 0;
      ++state->line;
      continue;
    }
    state->line_open = true;
    const CodeEffect code = ReadCode(state->codes, text.substr(i), state->attribute);
    const std::size_t length = code.length > 0 ? code.length : 1;
    if (state->line_bytes + length > kMaxViewLineBytes) {
      *used = i;
      return WalkStop::kTooLong;
    }
    state->line_bytes += length;
    if (code.length > 0) {
      i += length;
      if (!Act(code, text.substr(i - length, length), state, screen, &stop)) {
        break;
      }
      continue;
    }
    Put(state, screen, static_cast<uint8_t>(c), state->attribute);
    ++i;
  }
  *used = i;
  if (stop == WalkStop::kEnd && (state->line_open || state->used > 0)) {
    EndRow(state, screen, true);
    screen->LineEnd();
    state->line_open = false;
  }
  return stop;
}

}  // namespace

RenderResult Stream(ViewScreen* screen, CodeDialect codes, ViewSource source, void* source_context,
                    ViewSink sink, void* sink_context, long* line) {
  std::string buffer(kReadPiece + kLookahead, '\0');
  std::size_t kept = 0;
  WalkState state;
  state.codes = codes;
  screen->Begin();
  auto hand_over = [&](std::size_t count) {
    const bool ok =
        count == 0 || sink(sink_context, std::string_view{*screen->out}.substr(0, count));
    screen->out->erase(0, count);
    screen->complete = 0;
    return ok;
  };
  for (;;) {
    const long n = source(source_context, &buffer[kept], kReadPiece);
    *line = state.line;
    if (n < 0) return RenderResult::kReadError;
    std::size_t size = kept + static_cast<std::size_t>(n);
    bool final = n == 0;
    const std::size_t ctrl_z = buffer.find(kCtrlZ, kept);
    if (ctrl_z < size) {
      size = ctrl_z;
      final = true;
    }
    std::size_t used = 0;
    const WalkStop stop =
        Walk(std::string_view{buffer}.substr(0, size), final, &state, screen, &used);
    *line = state.line;
    if (stop == WalkStop::kTooLong) {
      return hand_over(screen->complete) ? RenderResult::kLineTooLong : RenderResult::kWriteError;
    }
    if (stop == WalkStop::kNeedMore) {
      kept = size - used;
      std::memmove(&buffer[0], &buffer[used], kept);
      if (!hand_over(screen->complete)) return RenderResult::kWriteError;
      continue;
    }
    screen->Finish();
    if (!hand_over(screen->out->size())) return RenderResult::kWriteError;
    return stop == WalkStop::kPaused ? RenderResult::kInterrupted : RenderResult::kDone;
  }
}

}  // namespace klov
