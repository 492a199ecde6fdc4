#pragma once
// Waits that the program asks for in machine milliseconds (its clocks run at
// the machine's time scale) become real waits here.
#include <chrono>
#include <cstdint>

#include "platform/time.hpp"

namespace sim {

// The real deadline of a wait of `machine_ms`, or none for a wait of
// platform::INFINITE_MS or more.
struct RealDeadline {
  bool forever = false;
  std::chrono::steady_clock::time_point at;
  // Milliseconds left, for poll(): -1 when waiting forever, 0 once past.
  int remaining_ms() const;
  bool passed() const;
};
RealDeadline real_deadline(uint64_t machine_ms);

} // namespace sim
