// Fuzz target: a random bulletin written in another dialect's codes. The input's first byte
// picks the source dialect (bits 0-3) and the target (bits 4-7); the rest is the bulletin.
// Wherever the writer reports nothing changed (no text byte or control byte replaced, no
// attribute approximated, no clear screen left out), reading its output in the target's
// codes must give the same page and the same ANSI file as the original in its own codes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "view/view.h"

namespace {

constexpr klov::CodeDialect kDialects[] = {
    klov::CodeDialect::kTelegard, klov::CodeDialect::kPipe,    klov::CodeDialect::kSynchronet,
    klov::CodeDialect::kPcboard,  klov::CodeDialect::kWildcat, klov::CodeDialect::kWwiv,
    klov::CodeDialect::kMystic};

std::string Render(klov::ViewFormat format, klov::CodeDialect codes, std::string_view text,
                   klov::CodeDialect to = klov::CodeDialect::kTelegard,
                   klov::ConversionCounts* counts = nullptr) {
  klov::RenderOptions options;
  options.format = format;
  options.codes = codes;
  options.to = to;
  options.counts = counts;
  options.sauce = false;
  options.title = "f.bul";
  std::string out;
  KLOV_FUZZ_CHECK(klov::RenderText(options, text, &out));
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1 || size > 4096) return 0;
  const klov::CodeDialect from = kDialects[(data[0] & 15) % 7];
  const klov::CodeDialect to = kDialects[(data[0] >> 4) % 7];
  const std::string_view bulletin(reinterpret_cast<const char*>(data + 1), size - 1);
  klov::ConversionCounts counts;
  const std::string written = Render(klov::ViewFormat::kCodes, from, bulletin, to, &counts);
  if (counts.replaced_bytes != 0 || counts.control_bytes != 0 || counts.nearest_attributes != 0 ||
      counts.dropped_clears != 0) {
    return 0;
  }
  KLOV_FUZZ_CHECK(Render(klov::ViewFormat::kHtml, to, written) ==
                  Render(klov::ViewFormat::kHtml, from, bulletin));
  KLOV_FUZZ_CHECK(Render(klov::ViewFormat::kAns, to, written) ==
                  Render(klov::ViewFormat::kAns, from, bulletin));
  return 0;
}
