#pragma once
// The system clock as the diagnostics record it: Unix seconds and the UTC day
// text, with a clock that reads before 1970 taken as 1970-01-01 00:00:00.
#include <cstdint>
#include <string>

namespace aurvik {

uint64_t diag_unix_now();
// "YYYY-MM-DD" of today in UTC.
std::string diag_today();

} // namespace aurvik
