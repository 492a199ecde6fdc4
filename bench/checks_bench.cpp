// All the self-checks in process, in table order, on the machine with five
// faults at once (the scenario the diagnostics view is shown with).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "diag/check_fixture.hpp"

int main() {
  using Clock = std::chrono::steady_clock;
  checktest::ScenarioMachine machine("five_faults.json");
  if (!machine.created()) {
    std::fprintf(stderr, "cannot create the five-fault machine (is aurvik-machine built?)\n");
    return 1;
  }
  const auto ctx =
      machine.context({"{0.0.0.00000000}.{6f4c1e32-9a5d-4b73-88ea-2db03f415c61}"}, "1.4.2");
  constexpr int RUNS = 200;
  std::vector<double> whole;
  std::vector<std::vector<double>> each(aurvik::CHECK_TABLE.size());
  size_t findings = 0;
  for (int run = 0; run < RUNS; ++run) {
    findings = 0;
    const auto start = Clock::now();
    for (size_t i = 0; i < aurvik::CHECK_TABLE.size(); ++i) {
      const auto t0 = Clock::now();
      findings += aurvik::CHECK_TABLE[i].check(ctx).has_value();
      each[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
    }
    whole.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  };
  std::printf("%zu checks in process, five-fault machine, %d runs, %zu findings a run\n",
              aurvik::CHECK_TABLE.size(), RUNS, findings);
  std::printf("  whole run (median): %8.3f ms  (goal <= 30 ms)\n", median(whole));
  for (size_t i = 0; i < each.size(); ++i)
    std::printf("    %.*s %8.3f ms\n", int(aurvik::CHECK_TABLE[i].code.size()),
                aurvik::CHECK_TABLE[i].code.data(), median(each[i]));
  return findings == 5 ? 0 : 1;
}
