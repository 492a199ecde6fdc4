#include "diag/diag_clock.hpp"

#include "common/time_text.hpp"
#include "platform/time.hpp"

namespace aurvik {

uint64_t diag_unix_now() {
  const int64_t now = platform::unix_seconds();
  return now > 0 ? uint64_t(now) : 0;
}

std::string diag_today() { return common::utc_day(int64_t(diag_unix_now())); }

} // namespace aurvik
