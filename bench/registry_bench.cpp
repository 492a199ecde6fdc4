// The registry stand-in's speed on a machine with 20 playback devices: one value
// read while nothing changed (the diagnostics and sound_status paths), one
// write (a locked read-modify-write of registry.json), and how soon a watcher
// asleep on the devices' key wakes after another process wrote there.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "machine_fixture.hpp"
#include "median_time.hpp"
#include "platform/registry.hpp"
#include "sim_machine.hpp"

namespace {

using namespace platform::reg;
using bench::median_us;
using Clock = std::chrono::steady_clock;

const std::string kRender =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\MMDevices\\Audio\\Render";

sim::Scenario twenty_devices() {
  sim::Scenario s;
  s.engine_installed = true;
  for (int i = 0; i < 20; ++i) {
    sim::DeviceSpec d;
    char id[80];
    std::snprintf(id, sizeof id, "{0.0.0.00000000}.{%08x-1111-4222-8333-%012x}", i * 7919, i);
    d.id = id;
    d.description = "Speakers " + std::to_string(i);
    d.interface_name = "Realtek(R) Audio";
    d.engine_attached = i % 3 == 0;
    if (i % 2)
      d.fx_slots = {{5, "{62dc1a93-ae24-464c-a43e-452f824c4250}"},
                    {6, "{637c490d-eee3-4c0a-973f-371958802da2}"},
                    {7, "{5860e1c5-f95c-4a7a-8ec8-8aef24f379a1}"}};
    s.devices.push_back(d);
  }
  return s;
}

// From another process's write to the watcher's wake, in microseconds, over
// `rounds` writes; none when the child failed. steady_clock is the system's
// monotonic clock, the same in both processes.
std::optional<double> median_wake_us(const std::string& device, int rounds) {
  auto watch = watch_subtree(Hive::LocalMachine, kRender);
  int go[2], done[2];
  if (!watch || ::pipe(go) != 0 || ::pipe(done) != 0)
    return std::nullopt;
  const pid_t child = ::fork();
  if (child == 0) {
    auto k = open_key(Hive::LocalMachine, device, KEY_SET_VALUE_ACCESS);
    char byte;
    for (int i = 0; k && i < rounds && ::read(go[0], &byte, 1) == 1; ++i) {
      // The watcher is asleep by now; the spread keeps the write from keeping
      // step with anything the watcher does at a fixed rate.
      ::usleep(useconds_t(20000 + (i * 7919) % 10000));
      const int64_t at = Clock::now().time_since_epoch().count();
      if (!set_dword(*k, "Watched", uint32_t(i)) || ::write(done[1], &at, sizeof at) != sizeof at)
        ::_exit(1);
    }
    ::_exit(k ? 0 : 1);
  }
  std::vector<double> t;
  for (int i = 0; i < rounds; ++i) {
    int64_t at = 0;
    if (::write(go[1], "g", 1) != 1 || !watch->wait(60000))
      break;
    const auto woke = Clock::now();
    if (::read(done[0], &at, sizeof at) != sizeof at)
      break;
    t.push_back(
        std::chrono::duration<double, std::micro>(woke.time_since_epoch() - Clock::duration(at))
            .count());
  }
  ::close(go[1]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (t.size() != size_t(rounds))
    return std::nullopt;
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

} // namespace

int main() {
  const sim::Scenario scenario = twenty_devices();
  testsupport::TempMachine machine(scenario);
  sim::write_machine_registry(scenario);
  ::setenv("AURVIK_TOKEN", "system", 1);

  const std::string device = kRender + "\\" + scenario.devices[10].id;
  auto key = open_key(Hive::LocalMachine, device, KEY_READ_ACCESS | KEY_SET_VALUE_ACCESS);
  if (!key) {
    std::fprintf(stderr, "cannot open %s: %s\n", device.c_str(), key.error().text().c_str());
    return 1;
  }
  bool ok = true;
  const double read = median_us(20000, [&] { ok &= bool(query_value(*key, "DeviceState")); });
  const double open_read = median_us(20000, [&] {
    auto k = open_key(Hive::LocalMachine, device + "\\Properties", KEY_READ_ACCESS);
    ok &= k && query_value(*k, "{a45c254e-df1c-4efd-8020-67d146a850e0},2");
  });
  uint32_t n = 0;
  const double write = median_us(500, [&] { ok &= bool(set_dword(*key, "Bench", n++)); });
  std::vector<double> after;
  for (int i = 0; i < 200; ++i) {
    ok &= bool(set_dword(*key, "Bench", n++));
    after.push_back(median_us(1, [&] { ok &= bool(query_value(*key, "DeviceState")); }));
  }
  std::sort(after.begin(), after.end());
  const double read_after_write = after[after.size() / 2];
  const auto wake = median_wake_us(device, 50);
  if (!ok || !wake) {
    std::fprintf(stderr, "a registry call failed\n");
    return 1;
  }
  std::printf("registry, 20 devices (median)\n");
  std::printf("  read one value (open key, nothing changed): %8.2f us  (goal <= 20 us)\n", read);
  std::printf("  open key + read one value:                  %8.2f us\n", open_read);
  std::printf("  write one value:                            %8.2f us  (goal <= 300 us)\n", write);
  std::printf("  first read after this process wrote:        %8.2f us\n", read_after_write);
  std::printf("  a watcher's wake after another process wrote: %6.2f us\n", *wake);
  return 0;
}
