#include "manual_clock.hpp"

#include <atomic>

#include "platform/time.hpp"

namespace platform {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manual_unix_ms{0};
std::atomic<uint64_t> g_manual_mono_ns{0};

void advance_ns(uint64_t ns) {
  g_manual_mono_ns += ns;
  g_manual_unix_ms += int64_t(ns / 1000000);
}

} // namespace

namespace manual {

bool on() { return g_manual; }
uint64_t monotonic_ns() { return g_manual_mono_ns; }
int64_t unix_ms() { return g_manual_unix_ms; }

bool sleep(uint64_t ns) {
  if (!g_manual)
    return false;
  advance_ns(ns);
  after_advance();
  return true;
}

} // namespace manual

int64_t unix_seconds() {
  const int64_t ms = unix_millis();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void manual_clock_enable(int64_t unix_start_seconds) {
  g_manual_unix_ms = unix_start_seconds * 1000;
  g_manual_mono_ns = 1000000000ull * 1000; // an arbitrary non-zero start
  g_manual = true;
}
void manual_clock_disable() { g_manual = false; }
bool manual_clock_active() { return g_manual; }
void manual_clock_advance_ms(uint64_t ms) {
  advance_ns(ms * 1000000);
  manual::after_advance();
}

} // namespace platform
