// A whole "--setup-engine" run of the real executable on a fresh machine with
// four playback devices: installer, repair task, four attaches with backups,
// audio restart and probes. The machine's clock runs so fast that the fixed
// waits (probe tries, service polls, installer passes) cost next to nothing,
// so what is left is the program's own work. Reports the wall time of the
// run and the set-up process's own CPU time (without the stand-in tools and
// the installer it starts). Part of that CPU time is only the executable's
// start on this platform (the loader binding the web view's libraries), so
// the same executable is also timed doing next to nothing ("--neutral" on a
// machine without the engine), and the set-up's own work is the difference.
// Goal: own work at most 300 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <signal.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "machine_fixture.hpp"
#include "sim_machine.hpp"
#include "standin_support.hpp"

extern char** environ;
namespace fs = std::filesystem;

namespace {

constexpr double GOAL_OWN_MS = 300;

sim::Scenario four_devices() {
  sim::Scenario s;
  s.time_scale = 200;
  s.devices = sim::default_devices();
  s.devices.pop_back(); // no hands-free headset: four regular devices
  for (int i = 0; i < 2; ++i) {
    sim::DeviceSpec d = s.devices[1];
    d.id = "{0.0.0.00000000}.{00000000-0000-4000-8000-00000000000" + std::to_string(i) + "}";
    d.description = "Line " + std::to_string(i + 1);
    s.devices.push_back(d);
  }
  return s;
}

// utime + stime of a finished (not yet reaped) process, in ms.
double own_cpu_ms(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::istringstream fields(text.substr(text.rfind(')') + 2));
  std::vector<std::string> f;
  for (std::string w; fields >> w;)
    f.push_back(w);
  if (f.size() < 13)
    return -1;
  const double ticks = double(::sysconf(_SC_CLK_TCK));
  return (std::stod(f[11]) + std::stod(f[12])) * 1000.0 / ticks; // fields 14 and 15
}

struct Run {
  double wall_ms = 0, own_ms = 0;
  int exit = -1;
};

Run one_run(const std::string& mode, const sim::Scenario& scenario) {
  testsupport::TempMachine machine(scenario);
  const fs::path dir = testsupport::make_temp_dir("aurvik-setup-bench");
  const fs::path program = testsupport::place_program(dir);
  ::setenv("AURVIK_TOKEN", "admin", 1);
  std::vector<std::string> argv_text = {program.string(), mode};
  std::vector<char*> argv;
  argv.reserve(argv_text.size() + 1);
  for (auto& a : argv_text)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  Run r;
  const fs::path log = machine.c("ProgramData/Aurvik/setup.log");
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = -1;
  if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0) {
    siginfo_t info{};
    ::waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT);
    r.wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    r.own_ms = own_cpu_ms(pid);
    int status = 0;
    ::waitpid(pid, &status, 0);
    r.exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  if (r.exit != 0) // what went wrong, before the machine goes
    std::fprintf(stderr, "%s", testsupport::read_text(log).c_str());
  ::unsetenv("AURVIK_TOKEN");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return r;
}

} // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  std::vector<Run> all, idle;
  sim::Scenario bare;
  bare.time_scale = four_devices().time_scale;
  for (int i = 0; i < runs; ++i) {
    all.push_back(one_run("--setup-engine", four_devices()));
    idle.push_back(one_run("--neutral", bare));
    if (all.back().exit != 0 || idle.back().exit != 0) {
      std::fprintf(stderr, "run %d exited %d / %d\n", i, all.back().exit, idle.back().exit);
      return 1;
    }
  }
  auto median = [](const std::vector<Run>& runs_of, double Run::*field) {
    std::vector<double> v;
    v.reserve(runs_of.size());
    for (const Run& r : runs_of)
      v.push_back(r.*field);
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  const double wall = median(all, &Run::wall_ms), cpu = median(all, &Run::own_ms);
  const double start = median(idle, &Run::own_ms);
  const double own = std::max(0.0, cpu - start);
  std::printf("set-up run on 4 devices, median of %d: wall %.1f ms, process CPU %.1f ms, of it "
              "the executable's start %.1f ms; own work %.1f ms (goal: at most %.0f ms) %s\n",
              runs, wall, cpu, start, own, GOAL_OWN_MS, own <= GOAL_OWN_MS ? "ok" : "OVER");
  return own <= GOAL_OWN_MS ? 0 : 2;
}
