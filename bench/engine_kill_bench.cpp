// Engine writers killed at random moments during the first write, with a
// 4 KB and an 8 MB config.txt of the user's: how often the user's text was
// then nowhere (goal: never). More kills than the test affords:
// engine_kill_bench [KILLS] (1000 by default).
#include <cstdio>
#include <cstdlib>

#include "machine_fixture.hpp"
#include "sound/engine_kill.hpp"

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 1000;
  sim::Scenario scenario;
  scenario.engine_installed = true;
  testsupport::TempMachine machine(scenario);
  const auto folder = machine.c("Program Files/EqualizerAPO/config");

  int bad = 0;
  for (size_t size : {size_t(4096), size_t(8) * 1024 * 1024}) {
    const auto t = testsound::kill_first_writes(folder, size, kills, 2024);
    std::printf("config.txt of %zu bytes: %d lost, %d failed writes, %d temporaries left in %d "
                "kills (goal: 0)\n",
                size, t.lost, t.failed_writes, t.temporaries_left, t.kills);
    bad += t.lost + t.failed_writes + t.temporaries_left;
  }
  return bad ? 1 : 0;
}
