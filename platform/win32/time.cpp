#include "platform/time.hpp"

#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

std::atomic<bool> g_manual{false};
std::atomic<int64_t> g_manual_unix_ms{0};
std::atomic<uint64_t> g_manual_mono_ns{0};

} // namespace

uint64_t monotonic_ns() {
  if (g_manual)
    return g_manual_mono_ns;
  using namespace std::chrono;
  return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}
uint64_t monotonic_ms() { return monotonic_ns() / 1000000; }

int64_t unix_millis() {
  if (g_manual)
    return g_manual_unix_ms;
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
int64_t unix_seconds() {
  const int64_t ms = unix_millis();
  return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

void sleep_ns(uint64_t ns) {
  if (g_manual) {
    g_manual_mono_ns += ns;
    g_manual_unix_ms += int64_t(ns / 1000000);
    std::this_thread::yield();
    return;
  }
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}
void sleep_ms(uint64_t ms) { sleep_ns(ms * 1000000); }

void high_res_wait_ns(uint64_t ns) {
  if (g_manual) {
    sleep_ns(ns);
    return;
  }
  // A high-resolution waitable timer; a plain sleep where the system has none.
  HANDLE timer = ::CreateWaitableTimerExW(nullptr, nullptr, 0x00000002 /* HIGH_RESOLUTION */,
                                          TIMER_ALL_ACCESS);
  if (!timer) {
    sleep_ns(ns);
    return;
  }
  LARGE_INTEGER due;
  due.QuadPart = -int64_t(ns / 100); // relative, in 100 ns units
  if (::SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE))
    ::WaitForSingleObject(timer, INFINITE);
  else
    sleep_ns(ns);
  ::CloseHandle(timer);
}

uint32_t tick_count() { return g_manual ? uint32_t(monotonic_ms()) : ::GetTickCount(); }

void manual_clock_enable(int64_t unix_start_seconds) {
  g_manual_unix_ms = unix_start_seconds * 1000;
  g_manual_mono_ns = 1000000000ull * 1000; // an arbitrary non-zero start
  g_manual = true;
}
void manual_clock_disable() { g_manual = false; }
bool manual_clock_active() { return g_manual; }
void manual_clock_advance_ms(uint64_t ms) {
  g_manual_mono_ns += ms * 1000000;
  g_manual_unix_ms += int64_t(ms);
}

} // namespace platform
