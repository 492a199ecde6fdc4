// One diagnostic child run of all the checks, from the spawn to its "end" line,
// beside the same checks run in this process: the median of many runs on a
// machine made from a scenario of tests/fixtures/scenarios (default: the one
// with five faults). Goal: the child run's median at most 150 ms.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "diag/check_fixture.hpp"
#include "diag/check_table.hpp"
#include "diag/diag_child.hpp"
#include "diag/diag_runner.hpp"
#include "platform/process.hpp"

namespace {

double median_ms(int runs, const std::function<void()>& fn) {
  std::vector<double> ms;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    fn();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                     .count());
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
  const std::string scenario = argc > 1 ? argv[1] : "five_faults.json";
  checktest::ScenarioMachine machine(scenario);
  if (!machine.created()) {
    std::fprintf(stderr, "cannot create the machine %s (is aurvik-machine built?)\n",
                 scenario.c_str());
    return 1;
  }
  const std::string exe = (testsupport::bin_dir() / "aurvik").string();

  int failures = 0;
  const double child = median_ms(40, [&] {
    platform::ProcessOptions options;
    options.program = exe;
    options.args = aurvik::diag_child_args(false, 0, {}, checktest::PROGRAM_RESOURCES);
    options.below_normal_priority = true;
    options.pipe_stdout = true;
    auto started = platform::start_process(options);
    if (!started) {
      ++failures;
      return;
    }
    int lines = 0;
    for (std::string line;;) {
      if (started->read_line(line, 10000) != platform::ReadStatus::Line) {
        ++failures;
        break;
      }
      ++lines;
      if (line == "end")
        break;
    }
    if (lines != 58)
      ++failures;
    (void)started->wait(10000);
  });

  const aurvik::CheckContext ctx =
      aurvik::build_child_context({false, 0, {}, checktest::PROGRAM_RESOURCES});
  const double in_process = median_ms(40, [&] {
    if (aurvik::run_checks_in_process(ctx, {}).size() != aurvik::CHECK_TABLE.size())
      ++failures;
  });

  std::printf("machine: %s\n", scenario.c_str());
  std::printf("child run, spawn to \"end\" (%zu checks): median %.2f ms (goal: at most 150 ms)\n",
              aurvik::CHECK_TABLE.size(), child);
  std::printf("the same checks in process:             median %.2f ms\n", in_process);
  if (failures)
    std::printf("failures: %d\n", failures);
  return failures ? 1 : 0;
}
