#pragma once
// The manual clock of the unit tests, the same in every backend: while it is
// on, both clocks stand still until advanced, and sleeps advance them at once.
#include <cstdint>

namespace platform::manual {

bool on();
uint64_t monotonic_ns();
int64_t unix_ms();
// A sleep of `ns` while the clock is on: both clocks move on, then the
// backend's own step runs. False (and nothing happens) while it is off.
bool sleep(uint64_t ns);

// What the backend does each time the manual clock moves on (defined by
// each backend).
void after_advance();

} // namespace platform::manual
