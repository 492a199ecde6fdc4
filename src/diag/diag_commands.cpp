#include "diag/diag_commands.hpp"

#include "diag/check_table.hpp"
#include "diag/day_counts.hpp"
#include "diag/diag_state.hpp"
#include "diag/diag_store.hpp"
#include "report/report_queue.hpp"
#include "report/statistics_switch.hpp"

namespace aurvik {

nlohmann::json diag_stats(const platform::AppHandle& app, bool on) {
  set_statistics(app, on);
  return nullptr;
}

nlohmann::json diag_mark(const platform::AppHandle& app, const std::string& id,
                         const std::string& what) {
  if (!is_check_code(id))
    return nullptr;
  const bool fixed = what == "fixed";
  with_diag_store(app, [&](Stored& stored) {
    bump_day_count(stored, id, fixed ? DayCounter::Fixed : DayCounter::Dismissed);
  });
  if (fixed && statistics_on(app)) {
    update_report_queue(app, [&](Queue& queue) {
      push_report_event(queue, nlohmann::json{{"k", "fix"}, {"id", id}});
    });
  }
  return nullptr;
}

} // namespace aurvik
