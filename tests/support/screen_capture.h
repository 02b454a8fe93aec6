// Test support for console output: a fresh screen model whose rendered bytes are collected,
// and readers of its cells.
#ifndef KLOV_TESTS_SUPPORT_SCREEN_CAPTURE_H_
#define KLOV_TESTS_SUPPORT_SCREEN_CAPTURE_H_

#include <string>

#include "console/screen.h"

namespace klov {
namespace testing_support {

// The bytes the screen has rendered since the last StartScreen.
inline std::string& Rendered() {
  static std::string bytes;
  return bytes;
}

inline void CollectRendered(const char* bytes, std::size_t count) {
  Rendered().append(bytes, count);
}

// A blank screen of the given rows in plain or terminal mode, the cursor at 1,1.
inline void StartScreen(bool terminal = false, int rows = kMinScreenRows) {
  Rendered().clear();
  InitScreen(terminal, rows, CollectRendered);
}

// The glyph bytes of a row (1-based), trailing blanks removed.
inline std::string RowText(int row) {
  std::string text;
  for (const ScreenCell& cell : TheScreen.cells[row - 1])
    text.push_back(static_cast<char>(cell.glyph));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

inline uint8_t AttributeAt(int column, int row) {
  return TheScreen.cells[row - 1][column - 1].attribute;
}

}  // namespace testing_support
}  // namespace klov

#endif  // KLOV_TESTS_SUPPORT_SCREEN_CAPTURE_H_
