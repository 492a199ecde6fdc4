#pragma once
// The statistics switch: whether usage events, reports and beacons may go
// out. The page sets it (diag_stats, diag_run); the producers of report events
// and beacons read it. It lives here, with the reports it governs, so that the
// report and ping areas read it and the diagnostics set it without either
// needing the other.
#include <atomic>

#include "platform/app.hpp"

namespace aurvik {

// The switch as application state, registered on first set.
struct StatisticsSwitch {
  std::atomic<bool> on{false};
};

// A handle that never had the switch set reads as off, as does a null one.
bool statistics_on(const platform::AppHandle& app);
// Sets the switch, registering it when it is not yet; a null handle is ignored.
void set_statistics(const platform::AppHandle& app, bool on);

} // namespace aurvik
