#include "diag/strikes.hpp"

#include <limits>

namespace aurvik {

void add_strike(Stored& s, const std::string& code, uint64_t now) {
  uint8_t& n = s.strikes[code];
  if (n < std::numeric_limits<uint8_t>::max())
    ++n;
  if (n >= 2) {
    s.strikes.erase(code);
    // A clock near the end of time must not wrap the switch-off into the past.
    s.off_until[code] = now > std::numeric_limits<uint64_t>::max() - STRIKE_OFF_SECS
                            ? std::numeric_limits<uint64_t>::max()
                            : now + STRIKE_OFF_SECS;
  }
}

} // namespace aurvik
