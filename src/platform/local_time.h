// The local time zone of the running process (TZ), for the tools that turn mailer logs into
// history files or date the files they make.
#ifndef KLOV_PLATFORM_LOCAL_TIME_H_
#define KLOV_PLATFORM_LOCAL_TIME_H_

#include <cstdint>

namespace klov {

// A wall-clock date and time.
struct LocalFields {
  int64_t year = 0;
  int month = 0;   // 1 to 12
  int day = 0;     // 1 to 31
  int hour = 0;    // 0 to 23
  int minute = 0;  // 0 to 59
  int second = 0;  // 0 to 59 (60 in a leap second)
};

// The local date and time of an instant given in seconds since 1970 (UTC); false when the
// system cannot convert it.
bool LocalTimeOf(int64_t utc_seconds, LocalFields* local);

// The local date and time now; false when the system cannot tell it.
bool LocalTimeNow(LocalFields* local);

}  // namespace klov

#endif  // KLOV_PLATFORM_LOCAL_TIME_H_
