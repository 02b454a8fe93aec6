// Fuzz target: colour-coded console text. The input's first byte picks the screen (bit 0:
// terminal mode, bits 1-7: extra rows) and its second the attribute to start from; the
// rest, split at NUL bytes, is a series of texts, each written with WriteLnCoded when it
// begins with 0x01 (the byte left out) and with WriteCoded otherwise. After every write the
// attribute must be the one before it and the cursor must be on the screen.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "base/bounded_text.h"
#include "console/console.h"
#include "console/screen.h"
#include "fuzz_support.h"

namespace {

void CheckCursor() {
  const klov::Screen& s = klov::TheScreen;
  KLOV_FUZZ_CHECK(s.column >= 1 && s.column <= klov::kScreenColumns);
  KLOV_FUZZ_CHECK(s.row >= 1 && s.row <= s.rows);
  KLOV_FUZZ_CHECK(s.rows >= klov::kMinScreenRows && s.rows <= klov::kMaxScreenRows);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  klov::InitScreen((data[0] & 1) != 0, klov::kMinScreenRows + (data[0] >> 1),
                   klov::fuzzing::DiscardRendered);
  klov::TextAttribute = data[1];
  std::string_view input(reinterpret_cast<const char*>(data + 2), size - 2);
  while (true) {
    std::size_t end = input.find('\0');
    std::string_view piece = input.substr(0, end);
    const uint8_t before = klov::TextAttribute;
    if (!piece.empty() && piece[0] == '\x01') {
      klov::WriteLnCoded(piece.substr(1));
    } else {
      klov::WriteCoded(piece);
    }
    KLOV_FUZZ_CHECK(klov::TextAttribute == before);
    CheckCursor();
    if (end == std::string_view::npos) break;
    input.remove_prefix(end + 1);
  }
  return 0;
}
