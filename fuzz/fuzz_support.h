// Shared pieces of the fuzz targets: a screen that discards what it renders and the reset of
// the module-level state that a real run starts with. The targets take their files from the
// tests' fake (support/fake_files.h) and catch the process end as the tests do
// (support/end_capture.h).
#ifndef KLOV_FUZZ_FUZZ_SUPPORT_H_
#define KLOV_FUZZ_FUZZ_SUPPORT_H_

#include <stdio.h>
#include <stdlib.h>

#include <cstddef>

#include "bulletin/credit.h"
#include "bulletin/expand.h"
#include "bulletin/history.h"
#include "bulletin/run_settings.h"
#include "bulletin/template.h"
#include "console/screen.h"
#include "platform/process.h"
#include "support/end_capture.h"
#include "support/fake_files.h"

namespace klov {
namespace fuzzing {

using testing_support::EndCodeOf;
using testing_support::FakeFiles;

// Stops the fuzzer with a message; libFuzzer reports the input that led here.
#define KLOV_FUZZ_CHECK(condition)                                                    \
  do {                                                                                \
    if (!(condition)) {                                                               \
      ::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      ::abort();                                                                      \
    }                                                                                 \
  } while (false)

inline void DiscardRendered(const char*, std::size_t) {}

// The state a fresh process starts with, and a blank plain-mode screen.
inline void ResetRunState() {
  RunSettings = RunSettingsRecord();
  TemplateDefinitions = TemplateDefinitionsRecord();
  CurrentRecord = HistoryRecord();
  Listing = ListingValues();
  ResetFieldFormat();
  Greeting.Clear();
  InitScreen(false, kMinScreenRows, DiscardRendered);
}

}  // namespace fuzzing
}  // namespace klov

#endif  // KLOV_FUZZ_FUZZ_SUPPORT_H_
