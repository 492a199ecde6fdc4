#pragma once
// Day texts: the UTC calendar date of Unix seconds as "YYYY-MM-DD".
#include <cstdint>
#include <string>

namespace common {

std::string utc_day(int64_t unix_seconds);
// Today's UTC day by the platform clock.
std::string utc_today();

} // namespace common
