#include "console/ansi.h"

#include <string>

#include <gtest/gtest.h>

namespace klov {
namespace {

std::string Sgr(uint8_t attribute) {
  char buffer[kAnsiAttributeCapacity];
  return std::string(AnsiAttribute(attribute, buffer));
}

TEST(AnsiAttributeTest, Sequences) {
  struct Case {
    uint8_t attribute;
    const char* sequence;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},          // light grey on black: the terminal's defaults
      {0x00, "\x1b[0;30;49m"},    // black on black is not the default
      {0x17, "\x1b[0;37;44m"},    // light grey on blue
      {0x87, "\x1b[0;5;37;49m"},  // blinking light grey
      {0x4C, "\x1b[0;91;41m"},    // light red on red
      {0x9E, "\x1b[0;5;93;44m"},  // blinking yellow on blue
      {0x08, "\x1b[0;90;49m"},    // dark grey
      {0x60, "\x1b[0;30;43m"},    // brown background
      {0xFF, "\x1b[0;5;97;47m"},  // the longest sequence
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Sgr(c.attribute), c.sequence) << static_cast<int>(c.attribute);
  }
}

// With iCE colours the top bit is a bright background (100-107), never blink; without it
// set, the sequence is the usual one.
TEST(AnsiAttributeTest, IceColours) {
  struct Case {
    uint8_t attribute;
    const char* sequence;
  };
  const Case cases[] = {
      {0x07, "\x1b[0m"},        {0x17, "\x1b[0;37;44m"},  {0x87, "\x1b[0;37;100m"},
      {0x9E, "\x1b[0;93;104m"}, {0xFF, "\x1b[0;97;107m"}, {0xE0, "\x1b[0;30;103m"},
      {0xCF, "\x1b[0;97;101m"},
  };
  for (const Case& c : cases) {
    char buffer[kAnsiAttributeCapacity];
    EXPECT_EQ(std::string(AnsiAttribute(c.attribute, buffer, /*ice=*/true)), c.sequence)
        << static_cast<int>(c.attribute);
  }
}

TEST(AnsiAttributeTest, PcColoursInAnsiOrder) {
  // PC 0 black, 1 blue, 2 green, 3 cyan, 4 red, 5 magenta, 6 brown, 7 light grey, then the
  // light colours; ANSI numbers red 1, green 2, yellow 3, blue 4, magenta 5, cyan 6.
  const int foreground[16] = {30, 34, 32, 36, 31, 35, 33, 37, 90, 94, 92, 96, 91, 95, 93, 97};
  for (int colour = 0; colour < 16; ++colour) {
    if (colour == 7) continue;  // the default colours
    EXPECT_EQ(Sgr(static_cast<uint8_t>(colour)),
              "\x1b[0;" + std::to_string(foreground[colour]) + ";49m")
        << colour;
  }
  const int background[8] = {49, 44, 42, 46, 41, 45, 43, 47};
  for (int colour = 1; colour < 8; ++colour) {
    EXPECT_EQ(Sgr(static_cast<uint8_t>(colour << 4 | 0x0F)),
              "\x1b[0;97;" + std::to_string(background[colour]) + "m")
        << colour;
  }
}

}  // namespace
}  // namespace klov
