#pragma once
// The median wall time of one operation over a number of runs, in
// microseconds: what the registry benchmarks of both backends report.
#include <algorithm>
#include <chrono>
#include <functional>
#include <vector>

namespace bench {

inline double median_us(int runs, const std::function<void()>& op) {
  using Clock = std::chrono::steady_clock;
  std::vector<double> t;
  t.reserve(size_t(runs));
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    op();
    t.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(t.begin(), t.end());
  return t[t.size() / 2];
}

} // namespace bench
