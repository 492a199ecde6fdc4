#include "diag/diag_run.hpp"

#include "diag/diag_runner.hpp"
#include "diag/diag_state.hpp"
#include "platform/time.hpp"
#include "report/statistics_switch.hpp"

namespace aurvik {

nlohmann::ordered_json diag_run(const platform::AppHandle& app, bool force, bool stats) {
  DiagState& state = app->state<DiagState>();
  set_statistics(app, stats);
  if (!force) {
    const auto last = state.last_run.get();
    const uint64_t now = platform::monotonic_ms();
    // A clock that reads before the last run counts as too soon.
    if (last && (now < *last || (now - *last) / 1000 < RUN_COOLDOWN_SECS))
      return diag_result_value(DiagResult{});
  }
  return diag_result_value(run_diagnostics(app));
}

} // namespace aurvik
