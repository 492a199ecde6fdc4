#pragma once
// A value that tests of this process may put in place of a build setting
// (a local peer's address, a test key). Made once and never destroyed, since
// background threads may read it while the process ends.
#include <mutex>
#include <optional>

namespace common {

template <class T> class OverrideSlot {
public:
  std::optional<T> get() const {
    std::lock_guard g(mutex_);
    return value_;
  }
  void set(std::optional<T> value) {
    std::lock_guard g(mutex_);
    value_ = std::move(value);
  }

private:
  mutable std::mutex mutex_;
  std::optional<T> value_;
};

} // namespace common
