// Bar codes: "@CB", a field letter and an optional digit draw a bar of code page 437 blocks
// whose length is the entry's value of that field over the largest among the listed entries,
// so that a listing of totals becomes a graph. The letters: R CounterR, E CounterE, B the two
// summed, L FieldL, U FieldU, T FieldT. Without a digit (or with 0 or 5 to 9) the bar is of
// full blocks with a left half block for an odd half cell; 1 to 4 draw whole cells of 0xB2,
// 0xB1, 0xB0 or 0xFE.
#ifndef KLOV_BULLETIN_BAR_H_
#define KLOV_BULLETIN_BAR_H_

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bulletin/history.h"

namespace klov {

// The fields a bar measures, in the order of ListingValues::BarLargest.
enum class BarField : uint8_t { kCounterR, kCounterE, kBoth, kFieldL, kFieldU, kFieldT };

// The full width of a bar that no directive gives one.
constexpr uint8_t kDefaultBarWidth = 40;

constexpr char kFullBlock = '\xDB';
constexpr char kLeftHalfBlock = '\xDD';

struct BarCode {
  BarField field;
  char glyph;  // 0: full blocks in half cells; otherwise the glyph of each whole cell
};

// True, with the bar, for a code text that is a bar code (upper case only, as value codes).
bool ParseBarCode(std::string_view code, BarCode* bar);

// True when a definition text holds a bar code, read as ExpandLine reads it.
bool DefinitionDrawsBar(std::string_view text);

// The value a bar of the field measures in the record; the sum of the two counters is
// taken whole, without wrapping.
inline int64_t BarValue(BarField field, const HistoryRecord& r) {
  switch (field) {
    case BarField::kCounterR:
      return r.CounterR;
    case BarField::kCounterE:
      return r.CounterE;
    case BarField::kBoth:
      return int64_t{r.CounterR} + r.CounterE;
    case BarField::kFieldL:
      return r.FieldL;
    case BarField::kFieldU:
      return r.FieldU;
    case BarField::kFieldT:
      return r.FieldT;
  }
  return 0;
}

// Raises each of largest[] to the value of its field in count records (their bytes, one
// after the other) where that is larger.
void TakeLargest(const unsigned char* records, int64_t count, int64_t largest[kBarFieldCount]);

// The length of a bar of full_width cells (1 to 255) for the value: the value times units
// divided by the largest, rounded to the nearest (a half up), at least 1 for a value above
// 0 and at most units; 0 for a value of 0 or below, or a largest of 0 or below. The units
// are half cells (twice the width) for the full-block bar, cells for the others.
inline uint32_t BarUnits(int64_t value, int64_t largest, uint32_t units) {
  if (value <= 0 || largest <= 0) return 0;
  if (value >= largest) return units;  // also a value that grew since the largest was found
  // value < largest < 2^33 and units <= 510: the product stays far below 2^63.
  const uint64_t scaled =
      (2 * static_cast<uint64_t>(value) * units + static_cast<uint64_t>(largest)) /
      (2 * static_cast<uint64_t>(largest));
  return scaled == 0 ? 1 : static_cast<uint32_t>(scaled);
}

// Draws the bar into out (room for full_width bytes) and returns its length in bytes.
std::size_t DrawBar(const BarCode& bar, int64_t value, int64_t largest, uint8_t full_width,
                    char* out);

}  // namespace klov

#endif  // KLOV_BULLETIN_BAR_H_
