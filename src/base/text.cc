#include "base/text.h"

#include <cstdint>

namespace klov {

namespace {

// "00" to "99": the two digits of each value below 100, for turning numbers into text two
// digits at a time.
const char kDigitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

constexpr char kDotFill = '\xFA';
// A decimal value at or above this takes no further digit: the next one fails.
constexpr int64_t kDecimalDigitLimit = int64_t{1} << 28;

}  // namespace

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

BoundedText<20> IntToText(int64_t value) {
  // Digits are formed from the unsigned magnitude so that the most negative value works.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // Filled from the right two digits at a time, then taken in one piece.
  char digits[20];
  std::size_t first = sizeof(digits);
  while (magnitude >= 100) {
    const char* pair = kDigitPairs + 2 * (magnitude % 100);
    digits[--first] = pair[1];
    digits[--first] = pair[0];
    magnitude /= 100;
  }
  if (magnitude >= 10) {
    const char* pair = kDigitPairs + 2 * magnitude;
    digits[--first] = pair[1];
    digits[--first] = pair[0];
  } else {
    digits[--first] = static_cast<char>('0' + magnitude);
  }
  if (value < 0) digits[--first] = '-';
  return BoundedText<20>(std::string_view(digits + first, sizeof(digits) - first));
}

Text TwoDigits(uint32_t value) {
  Text text;
  if (value < 100) {
    // Dates and times: two digits, the common case, without the general conversion.
    text.Append(static_cast<char>('0' + value / 10));
    text.Append(static_cast<char>('0' + value % 10));
  } else {
    text.Append(IntToText(value));
  }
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
  if (value.size() >= width) return Text(value.substr(0, width));
  const char fill = dots ? kDotFill : ' ';
  const std::size_t fill_count = width - value.size();
  Text fitted;
  switch (align) {
    case 'L':
    case 'l':
      fitted.AppendRepeated(fill, fill_count);
      fitted.Append(value);
      break;
    case 'R':
    case 'r':
      fitted.Append(value);
      fitted.AppendRepeated(fill, fill_count);
      break;
    default:
      fitted.Append(value);
      break;
  }
  return fitted;
}

}  // namespace klov
