#include "wait_time.hpp"

#include <algorithm>
#include <cmath>

#include "machine.hpp"

namespace sim {

RealDeadline real_deadline(uint64_t machine_ms) {
  RealDeadline d;
  if (machine_ms >= platform::INFINITE_MS) {
    d.forever = true;
    return d;
  }
  const double real_ms = std::ceil(double(machine_ms) / time_scale());
  d.at = std::chrono::steady_clock::now() +
         std::chrono::microseconds(int64_t(std::min(real_ms, 1e12) * 1000.0));
  return d;
}

int RealDeadline::remaining_ms() const {
  if (forever)
    return -1;
  const auto left = at - std::chrono::steady_clock::now();
  if (left <= std::chrono::steady_clock::duration::zero())
    return 0;
  // Round up, so a wait never ends a fraction early and spins.
  const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
  return int(std::min<int64_t>(ms, 1 << 30));
}

bool RealDeadline::passed() const { return !forever && std::chrono::steady_clock::now() >= at; }

} // namespace sim
