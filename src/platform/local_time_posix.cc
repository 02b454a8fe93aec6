#include "platform/local_time.h"

#include <time.h>

namespace klov {

bool LocalTimeOf(int64_t utc_seconds, LocalFields* local) {
  time_t t = static_cast<time_t>(utc_seconds);
  if (static_cast<int64_t>(t) != utc_seconds) return false;
  struct tm fields = {};
  if (localtime_r(&t, &fields) == nullptr) return false;
  local->year = static_cast<int64_t>(fields.tm_year) + 1900;
  local->month = fields.tm_mon + 1;
  local->day = fields.tm_mday;
  local->hour = fields.tm_hour;
  local->minute = fields.tm_min;
  local->second = fields.tm_sec;
  return true;
}

bool LocalTimeNow(LocalFields* local) {
  return LocalTimeOf(static_cast<int64_t>(time(nullptr)), local);
}

}  // namespace klov
