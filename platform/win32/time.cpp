#include "platform/time.hpp"

#include <windows.h>

#include <chrono>
#include <thread>

#include "manual_clock.hpp"

namespace platform {

// Lets the threads that wait on the manual clock see it move.
void manual::after_advance() { std::this_thread::yield(); }

uint64_t monotonic_ns() {
  if (manual::on())
    return manual::monotonic_ns();
  using namespace std::chrono;
  return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}
uint64_t monotonic_ms() { return monotonic_ns() / 1000000; }

int64_t unix_millis() {
  if (manual::on())
    return manual::unix_ms();
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void sleep_ns(uint64_t ns) {
  if (manual::sleep(ns))
    return;
  std::this_thread::sleep_for(std::chrono::nanoseconds(ns));
}
void sleep_ms(uint64_t ms) { sleep_ns(ms * 1000000); }

void high_res_wait_ns(uint64_t ns) {
  if (manual::sleep(ns))
    return;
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

uint32_t tick_count() { return manual::on() ? uint32_t(monotonic_ms()) : ::GetTickCount(); }

} // namespace platform
