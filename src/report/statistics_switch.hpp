#pragma once
// The statistics switch, as the producers of report events and beacons read
// it. The page sets it (diag_stats, diag_run), and the diagnostics' state in
// memory (DiagState) keeps it: src/diag/diag_state.cpp answers this. It is
// declared here, below the diagnostics, so that the report and ping areas read
// it without including them.
#include "platform/app.hpp"

namespace aurvik {

// The desktop start-up registers the diagnostics' state before anything can
// ask; a handle without it reads as off.
bool statistics_on(const platform::AppHandle& app);

} // namespace aurvik
