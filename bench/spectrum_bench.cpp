// One spectrum tick (window, transform, 64 bands, the event's JSON): its
// median time and its allocations; then the spectrum thread's share of one
// core while it captures a tone on a simulated machine at 30 ticks a second.
//
//   build/bin/spectrum_bench [--seconds N]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <pthread.h>
#include <thread>
#include <time.h>
#include <vector>

#include "machine.hpp"
#include "machine_fixture.hpp"
#include "platform/app.hpp"
#include "spectrum/spectrum_capture.hpp"
#include "spectrum/spectrum_thread.hpp"
#include "spectrum/spectrum_tick.hpp"

namespace {
std::atomic<bool> g_counting{false};
std::atomic<uint64_t> g_allocations{0};
} // namespace

// Counting replacements of the global allocation functions. GCC takes the
// free() in a replaced delete for a mismatch with new; here it is not one.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(size_t n) {
  if (g_counting.load(std::memory_order_relaxed))
    g_allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(n ? n : 1))
    return p;
  throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }

namespace {

double thread_cpu_seconds(pthread_t thread) {
  clockid_t id;
  if (pthread_getcpuclockid(thread, &id) != 0)
    return -1;
  timespec ts{};
  clock_gettime(id, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void bench_tick() {
  spectrum::SpectrumCapture capture;
  std::vector<float> block(1584 * 2); // one tick of stereo at 48 kHz
  for (size_t i = 0; i < block.size() / 2; ++i)
    block[2 * i] = block[2 * i + 1] =
        float(0.1 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0));
  spectrum::spectrum_capture(capture, 2, block.data(), block.size());
  spectrum::spectrum_capture(capture, 2, block.data(), block.size());

  spectrum::SpectrumTick tick(48000);
  platform::App app;
  std::atomic<uint64_t> delivered{0};
  app.set_event_sink([&delivered](const std::string&, const std::string& payload) {
    delivered += payload.size();
    return true;
  });
  static const std::string event = spectrum::SPECTRUM_EVENT;

  constexpr int RUNS = 20000;
  std::vector<double> us;
  us.reserve(RUNS);
  uint64_t tick_allocs = 0, emit_allocs = 0;
  for (int i = 0; i < 200; ++i) { // warm up
    capture.pushed = 1;
    tick.run(capture);
  }
  for (int i = 0; i < RUNS; ++i) {
    capture.pushed = 1; // new samples arrived: the full analysis runs
    g_allocations = 0;
    g_counting = true;
    const auto t0 = std::chrono::steady_clock::now();
    const std::string& payload = tick.run(capture);
    const auto t1 = std::chrono::steady_clock::now();
    tick_allocs += g_allocations.exchange(0);
    app.emit_json_text(event, payload);
    emit_allocs += g_allocations.exchange(0);
    g_counting = false;
    us.push_back(std::chrono::duration<double, std::micro>(t1 - t0).count());
  }
  std::sort(us.begin(), us.end());
  std::printf("spectrum tick (window, 2048-point real transform, 64 bands, event JSON):\n");
  std::printf("  median %.2f us, 90th percentile %.2f us   (goal: median <= 10 us)\n",
              us[us.size() / 2], us[us.size() * 9 / 10]);
  std::printf("  allocations per tick: %.2f   (goal: 0)\n", double(tick_allocs) / RUNS);
  std::printf("  allocations per emission to a plain event sink: %.2f\n",
              double(emit_allocs) / RUNS);
}

void bench_thread(double seconds) {
  testsupport::TempMachine machine;
  sim::update_doc("audio.json", [](nlohmann::json& doc) {
    doc = {{"default", "spk"},
           {"devices",
            {{"spk",
              {{"name", "Speakers"},
               {"channels", 2},
               {"sample_rate", 48000},
               {"format", "F32"},
               {"rule", "plays"},
               {"signal", "tone:1000:0.1"}}}}}};
    return true;
  });
  auto app = std::make_shared<platform::App>();
  std::atomic<uint64_t> events{0};
  app->set_event_sink([&events](const std::string&, const std::string&) {
    ++events;
    return true;
  });

  // The thread that spectrum_start would make, made here so its CPU clock can be read.
  spectrum::SPECTRUM_RUNNING.exchange(true);
  spectrum::SPECTRUM_STARTED.exchange(true);
  std::thread thread([app] { spectrum::spectrum_loop(app); });
  std::this_thread::sleep_for(std::chrono::milliseconds(500)); // session set-up
  const uint64_t events0 = events;
  const double cpu0 = thread_cpu_seconds(thread.native_handle());
  const auto wall0 = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  const double cpu1 = thread_cpu_seconds(thread.native_handle());
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
  const uint64_t n = events - events0;
  spectrum::spectrum_stop();
  thread.join();

  std::printf("spectrum thread on a simulated 48 kHz stereo loopback, %.1f s:\n", wall);
  std::printf("  %.1f events a second\n", double(n) / wall);
  std::printf("  CPU %.3f %% of one core   (goal: < 0.5 %%)\n", 100.0 * (cpu1 - cpu0) / wall);
}

} // namespace

int main(int argc, char** argv) {
  double seconds = 5;
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--seconds") == 0)
      seconds = std::max(0.5, std::atof(argv[i + 1]));
  bench_tick();
  bench_thread(seconds);
  return 0;
}
