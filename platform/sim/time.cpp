#include "platform/time.hpp"

#include <chrono>
#include <thread>

#include "machine.hpp"
#include "manual_clock.hpp"

namespace platform {
namespace {

int64_t real_unix_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}
uint64_t real_mono_ns() {
  using namespace std::chrono;
  return uint64_t(duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count());
}

// The machine's clock runs `scale` times faster than the real one, from the
// moment the machine was made, so every process of the machine agrees on it.
int64_t machine_epoch_ms() {
  auto s = sim::read_doc("settings.json");
  if (s && s->is_object()) {
    auto it = s->find("epoch_unix_ms");
    if (it != s->end() && it->is_number_integer())
      return it->get<int64_t>();
  }
  return 0;
}

} // namespace

// The machine's audio streams catch up with the time that passed.
void manual::after_advance() { sim::settle_output_streams(); }

uint64_t monotonic_ns() {
  if (manual::on())
    return manual::monotonic_ns();
  const double scale = sim::time_scale();
  return scale == 1.0 ? real_mono_ns() : uint64_t(double(real_mono_ns()) * scale);
}
uint64_t monotonic_ms() { return monotonic_ns() / 1000000; }

int64_t unix_millis() {
  if (manual::on())
    return manual::unix_ms();
  const double scale = sim::time_scale();
  const int64_t now = real_unix_ms();
  if (scale == 1.0)
    return now;
  const int64_t epoch = machine_epoch_ms();
  return epoch + int64_t(double(now - epoch) * scale);
}

void sleep_ns(uint64_t ns) {
  if (manual::sleep(ns))
    return;
  const double scale = sim::time_scale();
  std::this_thread::sleep_for(std::chrono::nanoseconds(uint64_t(double(ns) / scale)));
  // What the process's devices played meanwhile has been played when it wakes,
  // however late their threads were given the processor.
  sim::settle_output_streams();
}
void sleep_ms(uint64_t ms) { sleep_ns(ms * 1000000); }
void high_res_wait_ns(uint64_t ns) { sleep_ns(ns); }

uint32_t tick_count() { return uint32_t(monotonic_ms()); }

} // namespace platform
