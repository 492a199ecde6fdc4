#include "engine_setup/setup_mutex.hpp"

namespace aurvik {

std::optional<common::MachineLock> setup_mutex() {
  auto lock = common::MachineLock::take(SETUP_MUTEX_NAME, SETUP_MUTEX_WAIT_MS);
  if (!lock)
    return std::nullopt;
  return std::move(*lock);
}

} // namespace aurvik
