#include "base/text.h"

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

namespace klov {
namespace {

constexpr char kDot = '\xFA';

TEST(TextTest, IntToTextWritesShortestDecimal) {
  const struct {
    int64_t value;
    const char* text;
  } kCases[] = {
      {0, "0"},
      {-1, "-1"},
      {65535, "65535"},
      {INT32_MAX, "2147483647"},
      {INT32_MIN, "-2147483648"},
      {INT64_MAX, "9223372036854775807"},
      {INT64_MIN, "-9223372036854775808"},
  };
  for (const auto& c : kCases) EXPECT_EQ(IntToText(c.value).View(), c.text) << c.value;
}

TEST(TextTest, TwoDigitsPadsOnlyOneDigit) {
  const struct {
    uint32_t value;
    const char* text;
  } kCases[] = {{0, "00"}, {9, "09"}, {10, "10"}, {100, "100"}, {65535, "65535"}};
  for (const auto& c : kCases) EXPECT_EQ(TwoDigits(c.value).View(), c.text) << c.value;
}

TEST(TextTest, ConvertIntegerReportsFailurePosition) {
  const struct {
    const char* text;
    std::size_t position;
  } kFailures[] = {
      {"", 1},
      {"   ", 4},
      {"-", 2},
      {"+", 2},
      {"$", 2},
      {"-$", 3},
      {"abc", 1},
      {"12ab", 3},
      {" 12 ", 4},
      {"1 2", 2},
      {"\t5", 1},
      {"+-5", 2},
      {"$1G", 3},
      {"12$", 3},
      {"9999999999", 10},
      {"2147483648", 11},
      {"-2147483649", 12},
      {"$100000000", 10},
      {"-$123456789", 11},
  };
  for (const auto& c : kFailures) {
    int32_t value = 7;
    std::size_t position = 0;
    EXPECT_FALSE(ConvertInteger(c.text, &value, &position)) << '"' << c.text << '"';
    EXPECT_EQ(position, c.position) << '"' << c.text << '"';
    EXPECT_EQ(value, 0) << '"' << c.text << '"';
  }
}

TEST(TextTest, TextToIntTakesLongestConvertibleStart) {
  const struct {
    const char* text;
    int32_t value;
  } kCases[] = {
      {"123", 123},
      {"0042", 42},
      {"+5", 5},
      {"-7", -7},
      {"  -7", -7},
      {"5-", 5},
      {"12ab", 12},
      {" 12 ", 12},
      {"1 2", 1},
      {"abc", 0},
      {"", 0},
      {"   ", 0},
      {"-", 0},
      {"$", 0},
      {"\t5", 0},
      {"$1F", 31},
      {"$ff", 255},
      {"$aB", 171},
      {"-$10", -16},
      {"$7FFFFFFF", INT32_MAX},
      {"$80000000", INT32_MIN},
      {"$FFFFFFFF", -1},
      {"$FFFFFFFF0", -1},
      {"2147483647", INT32_MAX},
      {"-2147483648", INT32_MIN},
      {"2147483648", 0},
      {"-2147483649", 0},
      {"9999999999", 999999999},
      {"268435456", 268435456},
      {"2684354560", 268435456},
  };
  for (const auto& c : kCases) EXPECT_EQ(TextToInt(c.text), c.value) << '"' << c.text << '"';
}

TEST(TextTest, UpperTextChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperText("a:\\fd\\\x82z`{").View(), "A:\\FD\\\x82Z`{");
  EXPECT_EQ(UpperText("").View(), "");
}

TEST(TextTest, RepeatTextCutsTo255) {
  const struct {
    const char* text;
    int count;
    std::string expected;
  } kCases[] = {
      {"ab", 3, "ababab"},
      {"ab", 0, ""},
      {"ab", -1, ""},
      {"", 5, ""},
      {"x", 300, std::string(255, 'x')},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(RepeatText(c.text, c.count).View(), c.expected) << c.text << " x" << c.count;
  }
  Text cut = RepeatText("ab", 200);
  ASSERT_EQ(cut.Length(), 255u);
  EXPECT_EQ(cut[254], 'a');
}

TEST(TextTest, FitTextFillsCutsOrLeaves) {
  const std::string ten = "0123456789";
  const struct {
    std::string value;
    uint8_t width;
    char align;
    bool dots;
    std::string expected;
  } kCases[] = {
      {"ABC", 6, 'R', false, "ABC   "},
      {"ABC", 6, 'r', false, "ABC   "},
      {"ABC", 6, 'l', false, "   ABC"},
      {"ABC", 6, 'L', true, std::string(3, kDot) + "ABC"},
      {"ABC", 6, 'R', true, "ABC" + std::string(3, kDot)},
      {"ABCDEF", 4, 'L', true, "ABCD"},
      {"ABCDEF", 4, 'r', false, "ABCD"},
      {"ABC", 3, 'R', true, "ABC"},
      {"ABC", 3, 'L', true, "ABC"},
      {"ABC", 0, 'L', true, "ABC"},
      {"", 0, 'R', true, ""},
      {"", 3, 'L', true, std::string(3, kDot)},
      {ten, 255, 'R', true, ten + std::string(245, kDot)},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FitText(c.value, c.width, c.align, c.dots).View(), c.expected)
        << '"' << c.value << "\" " << int{c.width} << c.align << c.dots;
  }
}

}  // namespace
}  // namespace klov
