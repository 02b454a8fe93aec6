#include "bulletin/bar.h"

#include <cstring>

#include "bulletin/expand.h"

namespace klov {

bool ParseBarCode(std::string_view code, BarCode* bar) {
  if (code.size() < 4 || code.size() > 5 || code.substr(0, 3) != "@CB") return false;
  switch (code[3]) {
    case 'R':
      bar->field = BarField::kCounterR;
      break;
    case 'E':
      bar->field = BarField::kCounterE;
      break;
    case 'B':
      bar->field = BarField::kBoth;
      break;
    case 'L':
      bar->field = BarField::kFieldL;
      break;
    case 'U':
      bar->field = BarField::kFieldU;
      break;
    case 'T':
      bar->field = BarField::kFieldT;
      break;
    default:
      return false;
  }
  // A long code takes a fifth character only when it is a digit.
  static constexpr char kGlyphs[] = {0, '\xB2', '\xB1', '\xB0', '\xFE', 0, 0, 0, 0, 0};
  if (code.size() == 5 && (code[4] < '0' || code[4] > '9')) return false;
  bar->glyph = code.size() == 5 ? kGlyphs[code[4] - '0'] : 0;
  return true;
}

bool DefinitionDrawsBar(std::string_view text) {
  BarCode bar;
  for (std::size_t i = 0; i < text.size();) {
    const DefinitionPiece piece = NextPiece(text, i);
    if (piece.kind == DefinitionPiece::kCode &&
        ParseBarCode(text.substr(piece.begin, piece.end - piece.begin), &bar)) {
      return true;
    }
    i = piece.end;
  }
  return false;
}

void TakeLargest(const unsigned char* records, int64_t count, int64_t largest[kBarFieldCount]) {
  // Kept in locals while the records pass, which the compiler holds in registers.
  int64_t r = largest[0], e = largest[1], both = largest[2];
  int64_t l = largest[3], u = largest[4], t = largest[5];
  for (int64_t i = 0; i < count; ++i) {
    const RecordMeasures m =
        DecodeMeasures(records + static_cast<std::size_t>(i) * kHistoryRecordSize);
    r = m.CounterR > r ? m.CounterR : r;
    e = m.CounterE > e ? m.CounterE : e;
    const int64_t sum = int64_t{m.CounterR} + m.CounterE;
    both = sum > both ? sum : both;
    l = m.FieldL > l ? m.FieldL : l;
    u = m.FieldU > u ? m.FieldU : u;
    t = m.FieldT > t ? m.FieldT : t;
  }
  const int64_t found[kBarFieldCount] = {r, e, both, l, u, t};
  std::memcpy(largest, found, sizeof(found));
}

std::size_t DrawBar(const BarCode& bar, int64_t value, int64_t largest, uint8_t full_width,
                    char* out) {
  if (bar.glyph != 0) {
    const uint32_t cells = BarUnits(value, largest, full_width);
    std::memset(out, bar.glyph, cells);
    return cells;
  }
  const uint32_t halves = BarUnits(value, largest, 2u * full_width);
  std::memset(out, kFullBlock, halves / 2);
  if (halves % 2 != 0) out[halves / 2] = kLeftHalfBlock;
  return (halves + 1) / 2;
}

}  // namespace klov
