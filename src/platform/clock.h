// The system clock: today's local calendar day, which picks the greeting of the day.
#ifndef KLOV_PLATFORM_CLOCK_H_
#define KLOV_PLATFORM_CLOCK_H_

namespace klov {

struct CalendarDay {
  int month;  // 1 to 12
  int day;    // 1 to 31
};

CalendarDay TodayLocal();

// Tests fix the day; nullptr returns to the system clock.
void SetTodayForTesting(const CalendarDay* day);

}  // namespace klov

#endif  // KLOV_PLATFORM_CLOCK_H_
