#include "base/bounded_text.h"

#include <string>

#include <gtest/gtest.h>

namespace klov {
namespace {

TEST(BoundedTextTest, KeepsFirstCharactersOnAssignAndJoin) {
  BoundedText<5> text = "abcdefgh";
  EXPECT_EQ(text.View(), "abcde");
  text.Assign("ab");
  text += "cdefg";
  EXPECT_EQ(text.View(), "abcde");
  EXPECT_TRUE(text.Full());
  text.Append('z');
  EXPECT_EQ(text.View(), "abcde");

  Text long_text(std::string(300, 'x'));
  EXPECT_EQ(long_text.Length(), 255u);
  BoundedText<13> narrowed = long_text;
  EXPECT_EQ(narrowed.Length(), 13u);
  EXPECT_EQ(Join(narrowed, "-", narrowed).Length(), 27u);
}

TEST(BoundedTextTest, HoldsAnyByte) {
  const char bytes[] = {'\0', '\x1a', '\xff'};
  Text text(std::string_view(bytes, 3));
  ASSERT_EQ(text.Length(), 3u);
  EXPECT_EQ(text[0], '\0');
  EXPECT_EQ(static_cast<unsigned char>(text[2]), 0xFF);
}

}  // namespace
}  // namespace klov
