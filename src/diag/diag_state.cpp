#include "diag/diag_state.hpp"

namespace aurvik {

bool statistics_on(const platform::AppHandle& app) {
  if (!app)
    return false;
  auto* state = app->try_state<DiagState>();
  return state && state->stats.get();
}

} // namespace aurvik
