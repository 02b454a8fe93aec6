// Fuzz target: the input is a template file. Its six definitions are loaded the way a run
// loads them and each is expanded against a record decoded from the input's first 102
// bytes (zeros past the end). The expanded line must stay within 255 characters,
// FieldFormat must stay a state that a directive or a reset can give, and a fitted value
// must read as FitText fits it.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "base/bounded_text.h"
#include "base/text.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"
#include "bulletin/line_program.h"
#include "bulletin/template.h"
#include "fuzz_support.h"

namespace {

using klov::fuzzing::EndCodeOf;

bool IsAlign(char c) { return c == 'R' || c == 'r' || c == 'L' || c == 'l'; }

bool IsResetFormat() {
  const klov::FieldFormatState& f = klov::FieldFormat;
  return f.FieldWidth == 0 && f.FieldAlign == 'R' && !f.FieldDots;
}

void CheckExpansion(const klov::Text& definition) {
  klov::Text line = klov::ExpandLine(definition);
  KLOV_FUZZ_CHECK(line.Length() <= 255);
  KLOV_FUZZ_CHECK(IsAlign(klov::FieldFormat.FieldAlign));
  // Without a code the text passes unchanged.
  if (definition.View().find('@') == std::string_view::npos) {
    KLOV_FUZZ_CHECK(line.View() == definition.View());
  }
}

// Fitting a value gives what FitText gives, also where the line runs full.
void CheckFitting(uint8_t width, char align, bool dots, std::size_t prefix) {
  const klov::HistoryRecord& r = klov::CurrentRecord;
  const struct {
    const char* code;
    klov::Text value;
  } kValues[] = {
      {"@HA", r.FieldA},
      {"@HC", r.FieldC},
      {"@HN", klov::IntToText(r.Net)},
      {"@HR", klov::IntToText(r.CounterR)},
      {"@HD", klov::TwoDigits(r.Day)},
      {"@HX", klov::Listing.FirstDate},
  };
  const std::string dots_before(prefix, '.');
  for (const auto& v : kValues) {
    klov::FieldFormat = klov::FieldFormatState{width, align, dots};
    klov::Text line = std::string_view(dots_before);
    klov::ExpandCode(v.code, &line);
    klov::Text expected = std::string_view(dots_before);
    if (width == 0 && v.value.Empty()) {
      expected.Append(v.code);
    } else {
      expected.Append(klov::FitText(v.value, width, align, dots));
    }
    KLOV_FUZZ_CHECK(line.View() == expected.View());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  klov::fuzzing::ResetRunState();
  klov::fuzzing::FakeFiles files;
  files.Put("/f/T.TPL", std::string_view(reinterpret_cast<const char*>(data), size));
  klov::RunSettings.TemplatePath = "/f/T.TPL";
  // Loading a file that exists never ends the run.
  KLOV_FUZZ_CHECK(EndCodeOf(klov::LoadTemplate) == -1);

  unsigned char record[klov::kHistoryRecordSize] = {};
  std::memcpy(record, data, size < sizeof(record) ? size : sizeof(record));
  klov::CurrentRecord = klov::DecodeHistoryRecord(record);
  klov::Listing.TotalR = klov::CurrentRecord.CounterR;
  klov::Listing.TotalE = klov::CurrentRecord.CounterE;
  klov::Listing.RecordNumber = klov::CurrentRecord.FieldL;
  klov::Listing.FirstDate = klov::CurrentRecord.FieldA;
  klov::Listing.FirstTime = klov::CurrentRecord.FieldC;

  // In file order, as a bulletin uses them; a directive left pending by one line carries
  // over into the next.
  for (int number = 1; number <= 6; ++number) CheckExpansion(*klov::DefinitionNumber(number));

  // The format and the room left on the line come from the record's bytes.
  const uint8_t extra = record[klov::kHistoryRecordSize - 1];
  CheckFitting(record[klov::kHistoryRecordSize - 2], "RrLl"[extra & 3], (extra & 4) != 0,
               record[klov::kHistoryRecordSize - 3]);

  // The compiled form of each definition, where it is used, expands exactly as ExpandLine.
  for (int number = 1; number <= 6; ++number) {
    const klov::Text& definition = *klov::DefinitionNumber(number);
    static klov::CompiledLine compiled;
    klov::CompileDefinition(definition, &compiled);
    if (!compiled.usable) continue;
    klov::ResetFieldFormat();
    char out[255 + klov::kCompiledLineSlack];
    std::string_view fast(out, klov::ExpandCompiled(compiled, out));
    const klov::FieldFormatState after = klov::FieldFormat;
    klov::ResetFieldFormat();
    const klov::Text slow = klov::ExpandLine(definition);
    KLOV_FUZZ_CHECK(fast == slow.View());
    KLOV_FUZZ_CHECK(after.FieldWidth == klov::FieldFormat.FieldWidth &&
                    after.FieldAlign == klov::FieldFormat.FieldAlign &&
                    after.FieldDots == klov::FieldFormat.FieldDots);
    // Bound to a record and listing values of its own, as a thread of the pool uses it.
    static klov::HistoryRecord own_record;
    static klov::ListingValues own_listing;
    static klov::CompiledLine own;
    own_record = klov::CurrentRecord;
    own_listing = klov::Listing;
    klov::CompileDefinition(definition, own_record, own_listing, &own);
    KLOV_FUZZ_CHECK(own.usable);
    char own_out[255 + klov::kCompiledLineSlack];
    KLOV_FUZZ_CHECK(std::string_view(own_out, klov::WriteCompiledLine(own, own_out)) == fast);
  }

  // Every code that reaches ExpandCode uses up the pending directive.
  for (int number = 1; number <= 6; ++number) {
    std::string_view text = klov::DefinitionNumber(number)->View();
    for (std::size_t at = text.find('@'); at != std::string_view::npos;
         at = text.find('@', at + 1)) {
      klov::FieldFormat.FieldWidth = 9;
      klov::FieldFormat.FieldAlign = 'l';
      klov::FieldFormat.FieldDots = true;
      klov::Text line = text.substr(0, at);
      klov::ExpandCode(text.substr(at, 3), &line);
      KLOV_FUZZ_CHECK(line.Length() <= 255);
      KLOV_FUZZ_CHECK(IsResetFormat());
    }
  }
  return 0;
}
