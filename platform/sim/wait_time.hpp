#pragma once
// Waits that the program asks for in machine milliseconds (its clocks run at
// the machine's time scale) become real waits here.
#include <chrono>
#include <cstdint>

namespace sim {

// INFINITE (0xFFFFFFFF) and anything above it never times out.
constexpr uint64_t WAIT_FOREVER = 0xFFFFFFFFull;

// The real deadline of a wait of `machine_ms`, or none for a wait forever.
struct RealDeadline {
  bool forever = false;
  std::chrono::steady_clock::time_point at;
  // Milliseconds left, for poll(): -1 when waiting forever, 0 once past.
  int remaining_ms() const;
  bool passed() const;
};
RealDeadline real_deadline(uint64_t machine_ms);

} // namespace sim
