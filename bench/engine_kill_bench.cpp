// Engine writers killed at random moments during the first write, with a
// 4 KB and an 8 MB config.txt of the user's: how often the user's text was
// then nowhere (goal: never). More kills than the test affords:
// engine_kill_bench [KILLS] [LANES] (1000 kills of each size by default,
// shared among 3 lanes that run side by side, each on a machine of its own).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "machine_fixture.hpp"
#include "sound/engine_kill.hpp"

namespace {

// One lane: its share of the kills on a fresh machine, the tally sent back
// through the pipe.
testsound::KillTally run_lane(size_t size, int kills, uint32_t seed) {
  sim::Scenario scenario;
  scenario.engine_installed = true;
  testsupport::TempMachine machine(scenario);
  return testsound::kill_first_writes(machine.c("Program Files/EqualizerAPO/config"), size, kills,
                                      seed);
}

testsound::KillTally run_lanes(size_t size, int kills, int lanes) {
  struct Lane {
    pid_t pid;
    int fd;
  };
  std::vector<Lane> started;
  for (int i = 0; i < lanes; ++i) {
    const int share = kills / lanes + (i < kills % lanes ? 1 : 0);
    int out[2];
    if (::pipe(out) != 0)
      std::abort();
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::close(out[0]);
      const testsound::KillTally t = run_lane(size, share, 2024 + uint32_t(i));
      (void)!::write(out[1], &t, sizeof t);
      ::_exit(0);
    }
    ::close(out[1]);
    started.push_back({pid, out[0]});
  }
  testsound::KillTally sum;
  for (const Lane& lane : started) {
    testsound::KillTally t;
    if (::read(lane.fd, &t, sizeof t) != ssize_t(sizeof t))
      t.failed_writes = 1; // a lane that ended without its tally
    ::close(lane.fd);
    int status = 0;
    ::waitpid(lane.pid, &status, 0);
    sum.kills += t.kills;
    sum.lost += t.lost;
    sum.failed_writes += t.failed_writes;
    sum.temporaries_left += t.temporaries_left;
  }
  return sum;
}

} // namespace

int main(int argc, char** argv) {
  const int kills = argc > 1 ? std::atoi(argv[1]) : 1000;
  const int lanes = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;

  int bad = 0;
  for (size_t size : {size_t(4096), size_t(8) * 1024 * 1024}) {
    const auto start = std::chrono::steady_clock::now();
    const auto t = run_lanes(size, kills, lanes);
    const double secs =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("config.txt of %zu bytes: %d lost, %d failed writes, %d temporaries left in %d "
                "kills (goal: 0), %.1f s in %d lanes\n",
                size, t.lost, t.failed_writes, t.temporaries_left, t.kills, secs, lanes);
    bad += t.lost + t.failed_writes + t.temporaries_left;
    if (t.kills != kills)
      ++bad;
  }
  return bad ? 1 : 0;
}
