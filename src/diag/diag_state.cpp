#include "diag/diag_state.hpp"

namespace aurvik {

bool diag_state_flag(const platform::AppHandle& app) {
  if (!app)
    return false;
  auto* state = app->try_state<DiagState>();
  return state && state->stats.get();
}

} // namespace aurvik
