#include "console/text.h"

#include <cstdint>

namespace klov {
namespace {

constexpr char kDotFill = '\xFA';
// A decimal value at or above this takes no further digit: the next one fails.
constexpr int64_t kDecimalDigitLimit = int64_t{1} << 28;

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

BoundedText<20> IntToText(int64_t value) {
  // Digits are formed from the unsigned magnitude so that the most negative value works.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char digits[20];
  std::size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  BoundedText<20> text;
  if (value < 0) text.Append('-');
  while (n > 0) text.Append(digits[--n]);
  return text;
}

Text TwoDigits(uint32_t value) {
  Text text;
  if (value < 10) text.Append('0');
  text.Append(IntToText(value));
  return text;
}

bool ConvertInteger(std::string_view text, int32_t* value, std::size_t* fail_position) {
  const std::size_t length = text.size();
  std::size_t i = 0;
  auto fail = [&](std::size_t index) {
    *value = 0;
    *fail_position = index + 1;
    return false;
  };

  while (i < length && text[i] == ' ') ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }

  std::size_t first_digit;
  int32_t result;
  if (i < length && text[i] == '$') {
    ++i;
    first_digit = i;
    uint32_t bits = 0;
    for (; i < length; ++i) {
      int digit = HexDigitValue(text[i]);
      if (digit < 0) break;
      if ((bits & 0xF0000000u) != 0) return fail(i);
      bits = (bits << 4) | static_cast<uint32_t>(digit);
    }
    if (negative) bits = 0 - bits;
    // The 32 bits as they stand, so '$FFFFFFFF' is -1.
    result = static_cast<int32_t>(bits);
  } else {
    first_digit = i;
    int64_t magnitude = 0;
    for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
      if (magnitude >= kDecimalDigitLimit) return fail(i);
      magnitude = magnitude * 10 + (text[i] - '0');
    }
    int64_t signed_value = negative ? -magnitude : magnitude;
    if (i == length && i > first_digit && (signed_value < INT32_MIN || signed_value > INT32_MAX)) {
      return fail(length);
    }
    result = static_cast<int32_t>(signed_value);
  }

  if (i < length) return fail(i);
  if (i == first_digit) return fail(length);
  *value = result;
  return true;
}

int32_t TextToInt(std::string_view text) {
  int32_t value = 0;
  std::size_t fail_position = 0;
  if (ConvertInteger(text, &value, &fail_position)) return value;
  // One more attempt on the text before the failure; a second failure leaves value at 0.
  ConvertInteger(text.substr(0, fail_position - 1), &value, &fail_position);
  return value;
}

Text UpperText(std::string_view text) {
  Text upper;
  for (char c : text) upper.Append(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return upper;
}

Text RepeatText(std::string_view text, int count) {
  Text repeated;
  if (text.empty()) return repeated;
  for (int i = 0; i < count && !repeated.Full(); ++i) repeated.Append(text);
  return repeated;
}

Text FitText(std::string_view value, uint8_t width, char align, bool dots) {
  if (width == 0) return Text(value);
  if (value.size() > width) return Text(value.substr(0, width));
  Text fill = RepeatText(std::string_view(dots ? &kDotFill : " ", 1),
                         static_cast<int>(width - value.size()));
  switch (align) {
    case 'L':
    case 'l':
      return Join(fill, value);
    case 'R':
    case 'r':
      return Join(value, fill);
    default:
      return Text(value);
  }
}

}  // namespace klov
