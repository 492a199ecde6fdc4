#include "diag/day_counts.hpp"

#include <limits>

#include "diag/diag_clock.hpp"

namespace aurvik {

void roll_diag_day(Stored& s, const std::string& today) {
  if (s.day == today)
    return;
  if (!s.day.empty() && !s.counts.empty()) {
    s.pending.emplace_back(s.day, std::move(s.counts));
    // Only a roll trims: a file that already holds more is kept as it is
    // until a finished day is appended.
    if (s.pending.size() > PENDING_DAYS_KEPT)
      s.pending.erase(s.pending.begin(),
                      s.pending.begin() + std::ptrdiff_t(s.pending.size() - PENDING_DAYS_KEPT));
  }
  s.counts.clear();
  s.day = today;
}

void bump_day_count(Stored& s, const std::string& code, DayCounter counter) {
  roll_diag_day(s, diag_today());
  uint32_t& n = s.counts[code][size_t(counter)]; // a new code starts at [0, 0, 0]
  if (n < std::numeric_limits<uint32_t>::max())
    ++n;
}

} // namespace aurvik
