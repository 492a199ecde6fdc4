#pragma once
// The diagnostics' state in memory for one run of the desktop application.
// Registered once as application state; never saved.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/app.hpp"

namespace aurvik {

// A value behind its own lock. Users hold one member's lock at a time, and
// only while they read or write it.
template <class T> class Guarded {
public:
  Guarded() = default;
  explicit Guarded(T initial) : value_(std::move(initial)) {}

  T get() const {
    std::lock_guard g(mutex_);
    return value_;
  }
  void set(T value) {
    std::lock_guard g(mutex_);
    value_ = std::move(value);
  }
  // Runs fn(value) under the lock and returns its result.
  template <class F> auto with(F&& fn) {
    std::lock_guard g(mutex_);
    return fn(value_);
  }

private:
  mutable std::mutex mutex_;
  T value_{};
};

struct DiagState {
  // Codes already counted as shown in this run of the program.
  Guarded<std::vector<std::string>> counted;
  // Runs in a row in which each check had a finding.
  Guarded<std::unordered_map<std::string, uint8_t>> seen;
  // Monotonic milliseconds at the end of the last diagnostic run.
  Guarded<std::optional<uint64_t>> last_run;
  // The previous run of the program ended without a clean exit.
  Guarded<bool> unclean_exit{false};
};

} // namespace aurvik
