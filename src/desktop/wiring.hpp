#pragma once
// Where the other areas of the program join the desktop application: their
// application state, the start-up check, the background threads and the
// commands (command_table, in dispatcher.hpp). Each joins with one line in
// wiring.cpp.
#include <functional>
#include <vector>

#include "desktop/dispatcher.hpp"
#include "platform/app.hpp"

namespace aurvik {

// DiagState, registered before Prefs.
void register_area_states(const platform::AppHandle& app);
// startup_crash_check, run by the setup step after the tray exists.
void run_startup_crash_check(const platform::AppHandle& app);

using ThreadEntry = std::function<void(platform::AppHandle)>;
// The setup step's five threads in start order (an empty entry would not be
// started).
std::vector<ThreadEntry> background_threads();

} // namespace aurvik
