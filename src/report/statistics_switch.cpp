#include "report/statistics_switch.hpp"

namespace aurvik {

bool statistics_on(const platform::AppHandle& app) {
  if (!app)
    return false;
  auto* state = app->try_state<StatisticsSwitch>();
  return state && state->on.load();
}

void set_statistics(const platform::AppHandle& app, bool on) {
  if (!app)
    return;
  app->manage(std::make_shared<StatisticsSwitch>());
  app->state<StatisticsSwitch>().on.store(on);
}

} // namespace aurvik
