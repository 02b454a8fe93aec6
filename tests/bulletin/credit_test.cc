#include "bulletin/credit.h"

#include <string>

#include <gtest/gtest.h>

#include "platform/clock.h"

namespace klov {
namespace {

// The credit line up to the version; blanks, "`0E" and the greeting follow it.
const std::string kCreditStart = "`09\xFE `0BCreated via KLOV.EXE v1.10";

class CreditTest : public ::testing::Test {
 protected:
  void TearDown() override {
    SetTodayForTesting(nullptr);
    Greeting.Clear();
  }
};

TEST_F(CreditTest, CreditLineCarriesGreetingOfTheDay) {
  const struct {
    int month;
    int day;
    int blanks;
    const char* greeting;
  } kCases[] = {
      {2, 14, 3, "Happy Valentines Day"},
      {12, 25, 6, "Merry Christmas!!"},
      {1, 1, 8, "Happy New Year!"},
      {5, 21, 4, "Happy Victoria Day!"},
      {3, 1, 3, "Happy Birthday ZUB!!"},
      {12, 31, 5, "Tis New Years Eve!"},
      {11, 2, 23, ""},
      {2, 29, 23, ""},
      {6, 15, 23, ""},
  };
  for (const auto& c : kCases) {
    Greeting.Clear();
    const CalendarDay today = {c.month, c.day};
    SetTodayForTesting(&today);
    PickGreeting();
    EXPECT_EQ(Greeting.View(), c.greeting) << c.month << "/" << c.day;
    EXPECT_EQ(CreditLine().View(), kCreditStart + std::string(c.blanks, ' ') + "`0E" + c.greeting)
        << c.month << "/" << c.day;
  }
}

TEST_F(CreditTest, DayWithoutRowKeepsGreeting) {
  Greeting.Assign("kept");
  const CalendarDay today = {11, 2};
  SetTodayForTesting(&today);
  PickGreeting();
  EXPECT_EQ(Greeting.View(), "kept");
}

TEST_F(CreditTest, LongGreetingGetsNoBlanks) {
  Greeting.Assign(std::string(30, 'g'));
  EXPECT_EQ(CreditLine().View(), kCreditStart + "`0E" + std::string(30, 'g'));
}

}  // namespace
}  // namespace klov
