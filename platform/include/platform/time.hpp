#pragma once
// Clocks and sleeps. Everything in the program that waits or reads the time
// goes through here, so the simulated machine's time scale applies to every
// process alike and unit tests can drive a manual clock.
#include <cstdint>

namespace platform {

// Monotonic time since an arbitrary start, in milliseconds / nanoseconds.
uint64_t monotonic_ms();
uint64_t monotonic_ns();
// System clock: Unix seconds and milliseconds.
int64_t unix_seconds();
int64_t unix_millis();

// INFINITE: a wait (process, mutex) with this time-out or more never times out.
constexpr uint64_t INFINITE_MS = 0xFFFFFFFF;

void sleep_ms(uint64_t ms);
void sleep_ns(uint64_t ns);
// A high-resolution waitable-timer wait (the same as sleep_ns here).
void high_res_wait_ns(uint64_t ns);

// GetTickCount: milliseconds since boot, wrapping at 2^32.
uint32_t tick_count();

// --- manual clock for unit tests -----------------------------------------
// While on, the clocks stand still until advanced; sleeps advance them at once
// (and yield), so code that waits runs without waiting for real.
void manual_clock_enable(int64_t unix_start_seconds);
void manual_clock_disable();
bool manual_clock_active();
void manual_clock_advance_ms(uint64_t ms);

} // namespace platform
