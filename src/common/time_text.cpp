#include "common/time_text.hpp"

#include <cstdio>

#include "platform/time.hpp"

namespace common {

std::string utc_day(int64_t t) {
  // Civil date from days since 1970-01-01 (Howard Hinnant's algorithm), so no
  // locale or time-zone setting can change the day text.
  int64_t days = t >= 0 ? t / 86400 : -((-t + 86399) / 86400);
  days += 719468;
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t doe = days - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t d = doy - (153 * mp + 2) / 5 + 1;
  const int64_t m = mp < 10 ? mp + 3 : mp - 9;
  if (m <= 2)
    ++y;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04lld-%02lld-%02lld", (long long)y, (long long)m, (long long)d);
  return buf;
}

std::string utc_today() { return utc_day(platform::unix_seconds()); }

} // namespace common
