// sound_apply for a 1 kB engine text (checks, two writes, renames) and
// sound_status on a machine with 20 playback devices: the median of many runs.
// Goals: at most 1 ms and 2 ms, so the page's 50 ms throttle sets the pace.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "desktop/dispatcher.hpp"
#include "machine_fixture.hpp"
#include "sound/sound_commands.hpp"

namespace {

double median_ms(int runs, const std::function<void(int)>& fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn(i);
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

// A text as the interface composes it, padded with filter lines to about 1 kB.
std::string engine_text(int variant) {
  std::string text = "# Aurvik. Changes here are overwritten by the Aurvik app.\nPreamp: -" +
                     std::to_string(variant % 10) +
                     ".5 dB\nChannel: L\nPreamp: 0.0 dB\n"
                     "Channel: R\nPreamp: -1.0 dB\nChannel: ALL\n";
  for (int band = 1; text.size() < 1024 - 48; ++band)
    text += "Filter " + std::to_string(band) + ": ON PK Fc " + std::to_string(band * 100) +
            " Hz Gain " + std::to_string(variant % 7) + ".5 dB Q 1.41\n";
  return text;
}

} // namespace

int main() {
  sim::Scenario scenario;
  scenario.engine_installed = true;
  for (int i = 0; i < 20; ++i) {
    sim::DeviceSpec d;
    d.id = "{0.0.0.00000000}.{" + std::to_string(10000000 + i) + "-bench}";
    d.description = "Speakers " + std::to_string(i);
    d.interface_name = "Bench Audio";
    d.state = i % 4 == 3 ? 4 : 1;
    d.engine_attached = i % 2 == 0;
    scenario.devices.push_back(d);
  }
  testsupport::TempMachine machine(scenario);

  const std::string texts[2] = {engine_text(1), engine_text(2)};
  int failures = 0;
  const double apply = median_ms(400, [&](int i) {
    // Each write newer than the last, as the page's are.
    if (!aurvik::sound_apply(aurvik::take_dispatch_order(), texts[i % 2]))
      ++failures;
  });
  size_t devices = 0;
  const double status =
      median_ms(400, [&](int) { devices = aurvik::read_sound_status().devices.size(); });

  std::printf("sound_apply, %zu-byte text: median %.3f ms (goal <= 1 ms)%s\n", texts[0].size(),
              apply, failures ? " [writes failed]" : "");
  std::printf("sound_status, 20 devices (%zu carrying the engine): median %.3f ms (goal <= 2 ms)\n",
              devices, status);
  return failures ? 1 : 0;
}
