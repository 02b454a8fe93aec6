#include "bulletin/credit.h"

#include <cstddef>

#include "base/text.h"
#include "bulletin/bulletin_file.h"
#include "bulletin/version.h"
#include "platform/clock.h"

namespace klov {
namespace {

// The greeting ends this many characters after the version text.
constexpr std::size_t kGreetingColumn = 23;

}  // namespace

const GreetingRow GreetingTable[12] = {
    {2, 14, "Happy Valentines Day"}, {3, 1, "Happy Birthday ZUB!!"},
    {3, 12, "WENTRIX.EXE is Born!"}, {5, 21, "Happy Victoria Day!"},
    {7, 1, "Happy Canada Day Eh!"},  {7, 4, "Happy 4th of July!"},
    {10, 31, "Happy Halloween!"},    {11, 1, "All Souls Day..."},
    {12, 24, "Tis Christmas Eve!"},  {12, 25, "Merry Christmas!!"},
    {12, 31, "Tis New Years Eve!"},  {1, 1, "Happy New Year!"},
};

GreetingText Greeting;

void PickGreeting() {
  CalendarDay today = TodayLocal();
  const auto month = static_cast<uint16_t>(today.month);
  const auto day = static_cast<uint16_t>(today.day);
  for (const GreetingRow& row : GreetingTable) {
    MatchGreeting(month, day, row.month, row.day, row.text);
  }
}

void MatchGreeting(uint16_t month, uint16_t day, uint16_t row_month, uint16_t row_day,
                   const char* text) {
  if (month == row_month && day == row_day) Greeting = text;
}

Text CreditLine() {
  Text line = Join("`09\xFE `0BCreated via KLOV.EXE v", VersionText());
  for (std::size_t i = Greeting.Length(); i < kGreetingColumn; ++i) line.Append(' ');
  line.Append("`0E");
  line.Append(Greeting);
  return line;
}

void WriteCreditLine(BulletinFile* file) { WriteBulletinLine(file, CreditLine()); }

}  // namespace klov
